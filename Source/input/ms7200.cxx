// The HDMI receiver chip's feature layer.
#include "ms7200.h"

#include "ms7200_hal.h"
#include "vx_log.h"

#include <utility>

namespace {

const char* const kLogger = "root";

// Register addresses of one interrupt group. Status bits outside statusMask are dropped on
// reading, so they are neither reported nor cleared.
struct InterruptGroup {
    uint16_t status, clear, enable;
    uint32_t statusMask;
};
// The group number is the index, so callers check it is below 4 first. The second group's mask
// 0xFE6F hides bits 4, 7 and 8 and the upper sixteen.
const InterruptGroup kGroups[4] = {{0x2F80, 0x2F88, 0x2F7C, 0xFFFFFFFF},
                                   {0x2FC8, 0x2FD0, 0x2FC4, 0xFE6F},
                                   {0x2FE0, 0x2FE8, 0x2FDC, 0xFFFFFFFF},
                                   {0x2FB0, 0x2FB8, 0x2FAC, 0xFFFFFFFF}};

}  // namespace

int ms7200_chip_connect_detect(uint8_t)
{
    // Bits 2-3 of 0x00A3 must read 1 before the chip id is checked at all; both tests have to
    // pass.
    if (((ms7200_HAL_ReadByte(0x00A3) >> 2) & 3) == 1 && ms7200drv_misc_chipisvalid()) {
        VX_LOG(kLogger, 5, "==== read chip id(i:%d) ok =====", 0);
        return 1;
    }
    VX_LOG(kLogger, 5, "==== read chip id false =====");
    return 0;
}

void ms7200_hdmirx_init(void)
{
    ms7200drv_hdmi_rx_core_reset(5);
    ms7200drv_hdmi_rx_init();
    ms7200drv_hdmi_rx_pi_phy_init();
}

void ms7200_hdmirx_hdcp_init(const uint8_t* pu8Ksv, const uint8_t* pu8Keys)
{
    // The keys are loaded before bit 0 of 0x20C0 is set.
    ms7200drv_hdmi_rx_hdcp_load_keys(pu8Ksv, pu8Keys);
    ms7200_HAL_SetBits_Ex(0x20C0, 0x01);
}

void ms7200_hdmirx_hpd_config(uint8_t bLevel, const uint8_t* pu8Edid)
{
    // Hot plug is held low while the EDID is rewritten, so a source is not invited to read a
    // half-written table. pu8Edid must point to 256 bytes.
    if (pu8Edid != nullptr) {
        ms7200drv_hdmi_rx_set_hpd(0);
        ms7200drv_hdmi_rx_write_edid(pu8Edid, 256);
    }
    uint8_t bWanted = bLevel ? 1 : 0;
    // After an EDID write the level is low, so a wanted high goes through the delay and the source
    // sees a low pulse of at least 200 ms, its cue to read the EDID again. Without a new EDID, an
    // unchanged level returns at once.
    if (ms7200drv_hdmi_rx_get_hpd() == bWanted)
        return;
    if (bWanted)
        ms7200drv_delay_us(200 * 1000);
    ms7200drv_hdmi_rx_set_hpd(bWanted);
}

void ms7200_hdmirx_interrupt_pin_set(uint8_t u8Source, uint32_t u32Value, uint8_t bEnable)
{
    if (u8Source < 4) {
        const InterruptGroup& group = kGroups[u8Source];
        // The register that disables sits four below the one that enables: for group 0, 0x2F7C
        // enables and 0x2F78 disables the bits given.
        ms7200_HAL_WriteDWord_Ex(bEnable ? group.enable : static_cast<uint16_t>(group.enable - 4),
                                 u32Value);
    } else if (u8Source == 4) {
        VX_LOG(kLogger, 5, "ms7200_init interrupt 5V HPD OK");
        ms7200_HAL_WriteByte(0x00A7, 1);
    }
}

uint32_t ms7200_hdmirx_interrupt_get_and_clear(uint8_t u8Group, uint32_t u32Mask, uint8_t bClear)
{
    if (u8Group >= 4) {
        // The +5 V events: read 0, cleared through their own bit.
        if (bClear && (ms7200_HAL_ReadByte(0x0015) & 0x0C & u32Mask) != 0)
            ms7200_HAL_SetBits(0x0015, 0x02);
        return 0;
    }
    const InterruptGroup& group = kGroups[u8Group];
    // Only the bits about to be returned are written to the clear register, so pending events the
    // caller's mask left out remain for a later call.
    uint32_t u32Status = ms7200_HAL_ReadDWord_Ex(group.status) & group.statusMask & u32Mask;
    if (bClear && u32Status != 0)
        ms7200_HAL_WriteDWord_Ex(group.clear, u32Status);
    return u32Status;
}

uint8_t ms7200_hdmirx_source_connect_detect(void)
{
    return ms7200_HAL_ReadByte(0x0015) & 0x01;
}

uint16_t ms7200_hdmirx_input_clk_get(void)
{
    return ms7200drv_hdmi_rx_get_tmds_clk();
}

uint8_t ms7200_hdmirx_input_timing_get(ms7200_timing_t* pstTiming)
{
    return ms7200drv_hdmi_rx_get_input_timing(pstTiming) ? 1 : 0;
}

void ms7200_hdmirx_input_infoframe_get(ms7200_infoframe_t* pstConfig)
{
    ms7200drv_hdmi_rx_controller_get_input_config(pstConfig);
}

uint8_t ms7200_hdmirx_audio_fifo_status_get(void)
{
    return static_cast<uint8_t>(ms7200_HAL_ReadDWord_Ex(0x227C) & 0x1F);
}

// Returns 0 when the clock is too low to configure, otherwise 0x80 with the configuration's
// success in bit 0: 0x81 for success, 0x80 for failure. pu16Clk may be null; otherwise it receives
// the last clock used or measured.
uint8_t ms7200_hdmirx_rxphy_config(uint16_t* pu16Clk, uint8_t u8Flag)
{
    uint16_t u16Clk = ms7200drv_hdmi_rx_get_tmds_clk();
    if (pu16Clk != nullptr)
        *pu16Clk = u16Clk;
    // A clock of 500 or less leaves before HDCP detection is switched off, so this path has
    // nothing to switch back on.
    if (u16Clk < 501) {
        ms7200drv_hdmi_rx_core_reset(4);
        ms7200drv_hdmi_rx_pi_phy_power(0);
        ms7200drv_hdmi_rx_pll_release(0);
        return 0;
    }
    // Detection stays off while the PHY is being configured; every way out of the loop passes the
    // call that turns it on again.
    ms7200drv_hdmi_rx_hdcp_detect(0);
    uint8_t u8Result = 0;
    uint8_t u8Why = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        u8Result = ms7200drv_hdmi_rx_pi_phy_config_with_28eq(u16Clk, 0xFF);
        uint16_t u16Now = ms7200drv_hdmi_rx_get_tmds_clk();
        if (u16Now < 500) {
            // The clock was lost during configuration. The caller sees this in pu16Clk, as the
            // result still carries 0x80.
            u8Why = 8;
            u16Clk = u16Now;
            break;
        }
        // A clock that moved by 500 or more makes the configuration stale, so the next attempt
        // uses the new reading: 14850 falling to 7425 is configured again at 7425. The reason 4
        // stays in the log even if that attempt succeeds.
        if (u16Now >= u16Clk + 500 || u16Clk >= u16Now + 500) {
            u8Why = 4;
            u16Clk = u16Now;
            continue;
        }
        if (u8Result & 1)
            break;
    }
    if (pu16Clk != nullptr)
        *pu16Clk = u16Clk;
    VX_LOG(kLogger, 5, "rxphy config: clk %u result %u flag %u (%u)", u16Clk, u8Result, u8Why,
           u8Flag);
    ms7200drv_hdmi_rx_hdcp_detect(1);
    return static_cast<uint8_t>(0x80 | (u8Result & 1));
}

void ms7200_hdmirx_core_reset(uint32_t u32Bits)
{
    ms7200drv_hdmi_rx_core_reset(u32Bits);
}

void ms7200_hdmirx_video_config(const ms7200_infoframe_t* pstConfig)
{
    if (pstConfig == nullptr)
        return;
    uint8_t u8Depth = pstConfig->u8_color_depth & 3;
    ms7200_HAL_ToggleBits(0x102D, 0x10, pstConfig->u8_color_depth != 0);
    ms7200_HAL_ModBits(0x0003, 0x30, static_cast<uint8_t>(u8Depth << 4));
    // One pair of values per colour space code, for 0x20B0 and 0x20B4; masking the code with 3
    // keeps the index inside the table.
    static const uint16_t kMute[4][2] = {{0, 0}, {0, 0x8000}, {0x8000, 0x8000}, {0x8000, 0}};
    const uint16_t* mute = kMute[pstConfig->u8_color_space & 3];
    ms7200_HAL_ModBits_Ex(0x20B0, 0xFFFF, mute[0]);
    ms7200_HAL_ModBits_Ex(0x20B4, 0xFFFF, mute[1]);
    // Bit 3 of 0x0016 is pulsed for 100 us once the depth and the pair above are written.
    ms7200_HAL_SetBits(0x0016, 0x08);
    ms7200drv_delay_us(100);
    ms7200_HAL_ClrBits(0x0016, 0x08);
    // The input select uses the same codes with 1 and 2 exchanged.
    static const uint8_t kInput[4] = {0, 2, 1, 3};
    ms7200_HAL_ModBits(0x00F0, 0x03, kInput[pstConfig->u8_color_space & 3]);
    uint8_t u8Repeat = pstConfig->u8_pixel_repeat & 0x0F;
    ms7200_HAL_ModBits(0x00C0, 0xF0, static_cast<uint8_t>(u8Repeat << 4));
    // The field holds the total factor minus one. Without repetition, a clock of 5000 or less
    // gives 2 * 1 - 1 = 1 and a faster one gives 0; a repeat of 1 on a slow clock gives 3.
    uint8_t u8Factor = pstConfig->u16_tmds_clk < 5001 ? 2 : 1;
    ms7200_HAL_ModBits(0x00C1, 0x0F, static_cast<uint8_t>(u8Factor * (u8Repeat + 1) - 1));
    VX_LOG(kLogger, 5, "----set u16_pixclk:%d", pstConfig->u16_tmds_clk);
}

uint16_t ms7200_hdmirx_audio_config(uint8_t bOn, uint16_t u16Clk)
{
    // Bit 2 of 0x0016 stays set during the audio setup and for 1 ms after it. Switching off goes
    // through the same pulse and returns 0.
    ms7200_HAL_SetBits(0x0016, 0x04);
    uint16_t u16Rate = bOn ? ms7200drv_hdmi_rx_audio_config(1, u16Clk) : 0;
    ms7200drv_delay_us(1000);
    ms7200_HAL_ClrBits(0x0016, 0x04);
    return u16Rate;
}

void ms7200_dvout_init(const ms7200_dvout_config_t* pstConfig, uint8_t bSpdif)
{
    if (pstConfig == nullptr)
        return;
    if (pstConfig->u8_format == 2)
        ms7200_HAL_SetBits(0x00E1, 0x80);
    // The format goes into bits 2-3 and bit 4 is set along with it: format 2 writes 0x18.
    ms7200_HAL_ModBits(0x00F0, 0x1C, static_cast<uint8_t>((pstConfig->u8_format << 2) | 0x10));
    ms7200drv_dvout_mode_config(pstConfig);
    ms7200_HAL_ToggleBits(0x00C2, 0x08, bSpdif);
    ms7200_HAL_SetBits(0x00C2, 0x20);
    ms7200_HAL_WriteByte(0x00C3, 0);
    ms7200_HAL_WriteByte(0x00C4, 0x2A);
}

void ms7200_dvout_set_csc_rgb2yuv(uint8_t bHd, uint8_t bFullRange)
{
    ms7200_HAL_ModBits(0x00F1, 0x03, static_cast<uint8_t>((bFullRange ? 1 : 0) | (bHd ? 2 : 0)));
}

void ms7200_dvout_data_swap(uint8_t u8Swap)
{
    // Swap 0 flips the current bit instead of setting a level, so a second call undoes the first.
    // The channel swaps also work on the current map and undo themselves when repeated.
    if (u8Swap == 0) {
        ms7200_HAL_ToggleBits(0x00E2, 0x80, (ms7200_HAL_ReadByte(0x00E2) & 0x80) == 0);
    } else if (u8Swap == 1 || u8Swap == 2) {
        // 0x00E3 holds three 2-bit field selects: R/Cr (bits 4-5), G/Y (2-3), B/Cb (0-1).
        uint8_t u8Map = ms7200_HAL_ReadByte(0x00E3);
        // With the map at 0x24 (R 2, G 1, B 0), swap 1 writes 0x06 and swap 2 writes 0x21; bits
        // 6-7 are kept.
        uint8_t u8R = (u8Map >> 4) & 3, u8G = (u8Map >> 2) & 3, u8B = u8Map & 3;
        if (u8Swap == 1)
            std::swap(u8R, u8B);
        else
            std::swap(u8G, u8B);
        ms7200_HAL_WriteByte(0x00E3,
                             static_cast<uint8_t>((u8Map & 0xC0) | u8R << 4 | u8G << 2 | u8B));
    }
}

void ms7200_dvout_phase_adjust(uint8_t u8Invert, uint8_t u8Delay)
{
    // u8Invert lands in bit 2 and must be 0 or 1, since a 2 would be shifted out of the mask.
    // Inverted with delay 3 gives 7.
    ms7200_HAL_ModBits(0x1281, 0x07, static_cast<uint8_t>(((u8Invert << 2) | (u8Delay & 3)) & 7));
}

void ms7200_dvout_video_config(uint8_t bOn)
{
    ms7200_HAL_ToggleBits(0x0009, 0x02, bOn);
    ms7200_HAL_ToggleBits(0x0016, 0x02, bOn);
    ms7200_HAL_ToggleBits(0x00E2, 0x01, bOn);
}

void ms7200_dvout_audio_config(uint8_t bOn)
{
    ms7200_HAL_ToggleBits(0x00C2, 0x04, bOn);
}
