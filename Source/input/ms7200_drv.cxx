// The HDMI receiver chip's block layer.
#include "ms7200_drv.h"

#include "I2cInterface.h"
#include "ms7200_hal.h"
#include "vx_clock.h"
#include "vx_log.h"

#include <securec.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>

namespace {

const char* const kLogger = "root";
// Bits 0-15 hold the clock count, bit 17 marks that count as usable and bit 16 is one half of the
// RX PLL lock test.
constexpr uint16_t kClkReg = 0x209C;
constexpr uint16_t kHdmiStatus = 0x2FE0;
constexpr uint16_t kHdmiClear = 0x2FE8;
// The largest 15-bit value, so an invalid counter loses each minimum comparison in the equaliser
// search and fails its error limit.
constexpr uint16_t kCounterInvalid = 0x7FFF;

// The cast comes before the multiplication so that the product is formed in 64 bits whatever the
// width of tv_sec.
int64_t NowUs()
{
    struct timespec now = vx_clock_monotonic();
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The product is 32 bits wide, which is ample for the waits of 1 to 3 ms used here.
void DelayMs(uint32_t u32Ms)
{
    ms7200drv_delay_us(u32Ms * 1000);
}

// The 28 levels: four 3-bit stages from 7, lowered one step per level, stage by stage.
void EqStages(uint8_t u8Level, uint8_t au8Stage[4])
{
    // Level 13 takes 7 steps from the first stage and 6 from the second, giving 0, 1, 7, 7. Level
    // 0 leaves 7, 7, 7, 7 and level 27 ends at 0, 0, 0, 1.
    int remaining = u8Level;
    for (int stage = 0; stage < 4; ++stage) {
        int step = std::min(remaining, 7);
        au8Stage[stage] = static_cast<uint8_t>(7 - step);
        remaining -= step;
    }
}

// Restarts the receive path after equaliser gains change. Both EqMeasure and the final step of the
// PHY set-up call it once the gains are written. It leaves 0x0200 at 7, the same low bits that
// PhyBandwidth sets.
void PhyResetPulse()
{
    ms7200_HAL_WriteByte(0x0200, 0);
    ms7200_HAL_WriteByte(0x0200, 7);
    DelayMs(2);
    ms7200_HAL_WriteByte(0x0215, 1);
    ms7200_HAL_WriteByte(0x0215, 0);
    ms7200drv_delay_us(100);
    ms7200_HAL_SetBits_Ex(0x2800, 1u << 15);
    ms7200_HAL_ClrBits_Ex(0x2800, 1u << 15);
}

// One measurement at a level: the three channels' counts, 0x7FFF for an invalid counter.
void EqMeasure(uint8_t u8Level, uint16_t au16Count[3])
{
    // The three channels get the same level, so one reset and one wait measure them together.
    for (uint8_t channel = 0; channel < 3; ++channel)
        ms7200drv_hdmi_rx_set_eq_level(channel, u8Level);
    PhyResetPulse();
    // The counters need time to gather errors after the reset; reading them at once would make a
    // poor level look good.
    DelayMs(3);
    // Channel 0 is in the upper half of the first register; channels 1 and 2 are the lower and
    // upper halves of the second.
    uint32_t u32Ch0 = ms7200_HAL_ReadDWord_Ex(0x2824);
    uint32_t u32Ch12 = ms7200_HAL_ReadDWord_Ex(0x2828);
    const uint16_t au16Raw[3] = {static_cast<uint16_t>(u32Ch0 >> 16),
                                 static_cast<uint16_t>(u32Ch12 & 0xFFFF),
                                 static_cast<uint16_t>(u32Ch12 >> 16)};
    // Bit 15 marks a valid count: 0x8012 gives 18, while 0x0012 gives 0x7FFF.
    for (int channel = 0; channel < 3; ++channel)
        au16Count[channel] =
            (au16Raw[channel] & 0x8000) ? (au16Raw[channel] & 0x7FFF) : kCounterInvalid;
}

// RX PLL start in mode 0 for a clock.
void RxPllStart(uint16_t u16Clk)
{
    // Clocks are in 10 kHz throughout, so 5000 is 50 MHz.
    ms7200_HAL_ToggleBits(0x1005, 0x04, u16Clk > 5000);
    // The PLL is held (bit 4 low) while its band and settings change, and released further down
    // once they are in place.
    ms7200_HAL_ClrBits(0x100F, 0x10);
    ms7200_HAL_WriteByte(0x1010, 1);
    DelayMs(1);
    ms7200_HAL_WriteByte(0x1003, 0x14);
    // The band read back from the chip counts only above 150 MHz. Up to 50 MHz it is replaced by 3
    // and up to 150 MHz by 1, so 14850 uses 1.
    uint8_t u8Band = static_cast<uint8_t>((ms7200_HAL_ReadByte(0x101D) >> 1) & 3);
    if (u16Clk < 5001)
        u8Band = 3;
    else if (u16Clk < 15001)
        u8Band = 1;
    ms7200_HAL_ModBits(0x1004, 0x03, u8Band);
    // Copies the low four bits that the chip reports in 0x101C into the upper four bits of 0x1000,
    // leaving the lower bits alone.
    ms7200_HAL_ModBits(0x1000, 0xF0,
                       static_cast<uint8_t>((ms7200_HAL_ReadByte(0x101C) & 0x0F) << 4));
    ms7200_HAL_WriteByte(0x0204, 2);
    ms7200_HAL_SetBits(0x100F, 0x10);
    ms7200_HAL_WriteByte(0x1010, 1);
    DelayMs(1);
}

void PhyBandwidth(uint16_t u16Clk)
{
    struct Set {
        uint8_t a, b, c, d, e, f;
    };
    static const Set kSets[] = {
        {0x20, 3, 2, 0x10, 4, 4}, {0x10, 3, 4, 0, 4, 0x0C}, {0, 3, 9, 0, 0, 0x0C}};
    // Whole MHz, rounded down: 7599 is 75 and takes the first row, 14850 is 148 and takes the
    // second, and 15100 is 151 and takes the third.
    unsigned mhz = u16Clk / 100;
    const Set& set = mhz < 76 ? kSets[0] : mhz <= 150 ? kSets[1] : kSets[2];
    // This register and the low bits of 0x0200 are off while the four settings change; the last
    // two writes turn them on again, so the settings must stay between.
    ms7200_HAL_WriteByte(0x1024, 0);
    ms7200_HAL_ClrBits(0x0200, 0x07);
    ms7200_HAL_ModBits(0x1020, 0x37, static_cast<uint8_t>(set.a | set.b));
    ms7200_HAL_ModBits(0x1021, 0x0F, set.c);
    ms7200_HAL_ModBits(0x1022, 0x37, static_cast<uint8_t>(set.d | set.e));
    ms7200_HAL_ModBits(0x1023, 0x0F, set.f);
    ms7200_HAL_WriteByte(0x1024, 0x70);
    ms7200_HAL_SetBits(0x0200, 0x07);
}

}  // namespace

void ms7200drv_delay_us(uint32_t u32Us)
{
    // The end is fixed once, so time lost between sleeps does not add up. A wait of 0 returns
    // without sleeping.
    const int64_t end = NowUs() + u32Us;
    for (int64_t left = end - NowUs(); left > 0; left = end - NowUs()) {
        // Sleeps at most 1 ms at a time and then reads the clock again. The wait thus ends by that
        // clock, and a sleep cut short by a signal simply leads to another pass.
        struct timespec step = {0, static_cast<long>(std::min<int64_t>(left, 1000)) * 1000};
        nanosleep(&step, nullptr);
    }
}

int ms7200drv_misc_chipisvalid(void)
{
    // The second byte is read only when the first one matches.
    return ms7200_HAL_ReadByte(0x0000) == 0x00 && ms7200_HAL_ReadByte(0x0001) == 0x72;
}

void ms7200drv_hdmi_rx_core_reset(uint32_t u32Bits)
{
    // Writes the whole register, so bits absent from u32Bits are written as 0 and not kept.
    ms7200_HAL_WriteDWord_Ex(0x2FF0, u32Bits);
}

void ms7200drv_hdmi_rx_init(void)
{
    ms7200_HAL_ClrBits(0x0077, 0x03);
    ms7200_HAL_WriteByte(0x0060, 0x81);
    ms7200_HAL_WriteByte(0x0061, 0x3B);
    ms7200_HAL_ModBits(0x1029, 0x0F, 5);
    ms7200_HAL_ModBits(0x0204, 0x03, 1);
    ms7200_HAL_ModBits(0x0205, 0x07, 0);
    for (uint16_t index = 0x041C; index <= 0x041E; ++index)
        ms7200_HAL_WriteByte(index, 1);
    ms7200_HAL_WriteByte(0x041F, 0);
    ms7200_HAL_WriteByte(0x0420, 0);
    for (uint16_t index = 0x0421; index <= 0x0423; ++index)
        ms7200_HAL_WriteByte(index, 1);
    ms7200_HAL_WriteWord(0x040B, 0x0300);
    ms7200_HAL_WriteByte(0x040A, 10);
    ms7200_HAL_SetBits(0x0004, 0x01);
    ms7200_HAL_SetBits(0x0009, 0x80);
    ms7200_HAL_WriteDWord_Ex(0x2094, 0x0112FFF0);
    ms7200_HAL_WriteDWord_Ex(0x2098, 0xFFFF0800);
    ms7200_HAL_WriteDWord_Ex(0x2080, 0x30110000);
    ms7200_HAL_ModBits_Ex(0x2174, 0xFF000000, 0x11000000);
    ms7200_HAL_WriteDWord_Ex(0x2144, 0x223A);
    ms7200_HAL_WriteDWord_Ex(0x216C, 0x0A92);
    ms7200_HAL_ModBits_Ex(0x2330, 0x1C, 0x14);
    ms7200_HAL_WriteDWord_Ex(0x2244, 0x0300C060);
    ms7200_HAL_ClrBits_Ex(0x2258, 0x60);
    ms7200_HAL_ClrBits_Ex(0x2260, 0x7FE);
    // The field starts at bit 2, so the value 8 is shifted to fit the mask and goes in as 0x20.
    ms7200_HAL_ModBits_Ex(0x20A8, 0x3C, 8 << 2);
    ms7200_HAL_SetBits_Ex(0x233C, 0xFFF);
    ms7200_HAL_SetBits(0x0018, 0x30);
}

// Sweeps the channel's offset in one direction and then the other until bit 4 of 0x102A is set,
// and leaves the register at the value that did it. With 1 ms per try, a channel that never
// responds costs at least 33 ms.
int ms7200drv_hdmi_rx_offset_calibration(uint8_t u8Channel)
{
    // Each channel has its own offset byte, 0x1026 to 0x1028: the upper four bits serve the first
    // sweep and the lower four the second.
    const uint16_t u16Offset = static_cast<uint16_t>(0x1026 + u8Channel);
    // One bit per channel selects whose result shows in bit 4 of this same register, so channels
    // must be calibrated one after another.
    ms7200_HAL_ModBits(0x102A, 0x07, static_cast<uint8_t>(1 << u8Channel));
    bool bOffsetDone = false;
    // An int despite its prefix: the sweep ends by counting below zero, which an unsigned type
    // would turn into a large value.
    int u8OffsetDec = 15;
    int u8OffsetInc = 0;
    for (; u8OffsetDec >= 0 && !bOffsetDone; --u8OffsetDec) {
        ms7200_HAL_WriteByte(u16Offset, static_cast<uint8_t>(u8OffsetDec << 4));
        DelayMs(1);
        bOffsetDone = (ms7200_HAL_ReadByte(0x102A) & 0x10) != 0;
        // Leaves before the decrement, so the logged value is the one in the register.
        if (bOffsetDone)
            break;
    }
    // A sweep without success ends at -1, which is brought back to 0 for the log.
    u8OffsetDec = std::max(u8OffsetDec, 0);
    for (; !bOffsetDone && u8OffsetInc <= 15; ++u8OffsetInc) {
        ms7200_HAL_WriteByte(u16Offset, static_cast<uint8_t>(u8OffsetInc));
        DelayMs(1);
        bOffsetDone = (ms7200_HAL_ReadByte(0x102A) & 0x10) != 0;
        if (bOffsetDone)
            break;
    }
    // Neither direction worked: the offset goes back to 0 and one last reading decides the result.
    if (!bOffsetDone) {
        u8OffsetInc = 0;
        ms7200_HAL_WriteByte(u16Offset, 0);
        DelayMs(1);
        bOffsetDone = (ms7200_HAL_ReadByte(0x102A) & 0x10) != 0;
    }
    u8OffsetInc = std::min(u8OffsetInc, 15);
    VX_LOG(kLogger, 5, "%s %d%s %d%s %d%s %d", "u8Channel = ", u8Channel,
           "  bOffsetDone = ", bOffsetDone ? 1 : 0, "    u8OffsetDec = ", u8OffsetDec,
           "    u8OffsetInc = ", u8OffsetInc);
    return bOffsetDone ? 1 : 0;
}

void ms7200drv_hdmi_rx_pi_phy_init(void)
{
    ms7200_HAL_SetBits(0x0009, 0x04);
    ms7200_HAL_ClrBits(0x102E, 0x01);
    ms7200_HAL_SetBits(0x1025, 0x80);
    ms7200_HAL_SetBits(0x102D, 0x01);
    // The results are not used here: a channel that fails keeps offset 0 and the set-up goes on.
    for (uint8_t channel = 0; channel < 3; ++channel)
        ms7200drv_hdmi_rx_offset_calibration(channel);
    // Deselects the last calibrated channel.
    ms7200_HAL_ClrBits(0x102A, 0x07);
    ms7200_HAL_WriteByte(0x1000, 0x20);
    ms7200_HAL_ModBits(0x100F, 0x07, 0);
    ms7200_HAL_SetBits(0x0003, 0x40);
    ms7200_HAL_ClrBits(0x100F, 0x80);
    ms7200_HAL_SetBits(0x103B, 0x02);
    ms7200_HAL_SetBits_Ex(0x2808, 0x01);
    ms7200_HAL_SetBits_Ex(0x2800, 0x1F00);
    ms7200_HAL_SetBits_Ex(0x2800, 1u << 14);
}

uint16_t ms7200drv_hdmi_rx_get_tmds_clk(void)
{
    uint32_t u32Reg = ms7200_HAL_ReadDWord_Ex(kClkReg);
    if ((u32Reg & (1u << 17)) == 0)
        return 0;
    // A count of 4095 stands for 27 MHz, so 22523 gives 14850 (148.5 MHz). The largest count gives
    // 43209, so neither the 32-bit product nor the 16-bit result overflows.
    return static_cast<uint16_t>((u32Reg & 0xFFFF) * 2700u / 4095u);
}

void ms7200drv_hdmi_rx_pi_phy_power(uint8_t bOn)
{
    ms7200_HAL_ToggleBits(0x0003, 0x01, bOn);
}

void ms7200drv_hdmi_rx_pll_release(uint8_t bOn)
{
    ms7200_HAL_ToggleBits(0x100F, 0x10, bOn);
}

void ms7200drv_hdmi_rx_hdcp_detect(uint8_t bOn)
{
    ms7200_HAL_ToggleBits_Ex(0x20C0, 0x02, bOn);
}

void ms7200drv_hdmi_rx_set_eq_level(uint8_t u8Channel, uint8_t u8Level)
{
    // A channel or level out of range is ignored and the registers keep their last setting.
    if (u8Channel > 2 || u8Level >= MS7200_EQ_LEVELS)
        return;
    uint8_t au8Stage[4];
    EqStages(u8Level, au8Stage);
    // Two bytes per channel, so channels 0-2 use 0x1033 to 0x1038. Level 13 (stages 0, 1, 7, 7) is
    // written as 0x10 and then 0x77.
    const uint16_t u16Index = static_cast<uint16_t>(0x1033 + 2 * u8Channel);
    ms7200_HAL_WriteByte(u16Index, static_cast<uint8_t>(au8Stage[1] << 4 | au8Stage[0]));
    ms7200_HAL_WriteByte(static_cast<uint16_t>(u16Index + 1),
                         static_cast<uint8_t>(au8Stage[3] << 4 | au8Stage[2]));
}

// Finds the usable window of levels from both ends, measures each level inside it, then picks for
// each channel the middle of its best levels. It leaves the last measured level in the chip, so
// the caller must write the chosen gains itself.
uint8_t ms7200drv_hdmi_rx_28eq_search(uint8_t* pu8Gains)
{
    // pu8Gains is left untouched on this path, so the caller has to fill in defaults first.
    if (!ms7200_chip_usable())
        return 0;
    // Not initialised: the choice below may read only levels from u8Low to u8End, which the third
    // pass has measured.
    uint16_t au16Count[MS7200_EQ_LEVELS][3];
    uint8_t u8Low = 10;
    for (uint8_t level = 0; level <= 9; ++level) {
        EqMeasure(level, au16Count[level]);
        // The smallest of the three counts is enough here: one channel with a valid counter makes
        // the level the window's lower end. If levels 0-9 have none, the window starts at 10.
        if (*std::min_element(au16Count[level], au16Count[level] + 3) < kCounterInvalid) {
            u8Low = level;
            break;
        }
    }
    uint8_t u8High = 17;
    // The same test from the top down, with 17 as the fallback, so the window always contains
    // levels 10 to 17.
    for (int level = 27; level >= 18; --level) {
        EqMeasure(static_cast<uint8_t>(level), au16Count[level]);
        if (*std::min_element(au16Count[level], au16Count[level] + 3) < kCounterInvalid) {
            u8High = static_cast<uint8_t>(level);
            break;
        }
    }
    uint8_t u8End = u8High;
    bool bEndMoved = false;
    for (uint8_t level = u8Low; level <= u8End; ++level) {
        EqMeasure(level, au16Count[level]);
        // The first level where the three channels each count under 32 errors limits the search to
        // nine more levels. With a window of 4 to 25 and a good level 8, measuring stops at 17.
        // The flag keeps later good levels from moving the end again.
        if (!bEndMoved && *std::max_element(au16Count[level], au16Count[level] + 3) < 0x20) {
            u8End = std::min<uint8_t>(static_cast<uint8_t>(level + 9), u8High);
            bEndMoved = true;
        }
    }
    bool bFailed = false;
    for (int channel = 0; channel < 3; ++channel) {
        uint16_t u16Min = kCounterInvalid;
        for (int level = u8Low; level <= u8End; ++level)
            u16Min = std::min(u16Min, au16Count[level][channel]);
        uint8_t au8Levels[MS7200_EQ_LEVELS] = {};
        int count = 0;
        for (int level = u8Low; level <= u8End; ++level) {
            if (au16Count[level][channel] == u16Min)
                au8Levels[count++] = static_cast<uint8_t>(level);
        }
        // Takes the middle of the levels that share the lowest count, the lower one of two: 8 to
        // 12 gives 10, and 8 to 11 gives 9. This keeps the choice away from the edges of a good
        // range.
        pu8Gains[channel] = count > 0 ? au8Levels[(count - 1) / 2] : u8Low;
        VX_LOG(kLogger, 5, "%s%d%s%d%s%d%s%d", "u8Channel = ", channel, "  min err = ", u16Min,
               "  number of min err gain = ", count, "  select eq gain = ", pu8Gains[channel]);
        // One channel above 1280 errors fails the whole search, but the remaining channels are
        // still evaluated and their gains written.
        if (u16Min > 0x500)
            bFailed = true;
    }
    return bFailed ? 0 : 2;
}

int ms7200drv_hdmi_rx_pll_locked(void)
{
    // Lock needs both signs: neither error bit set in the status register, and bit 16 set in the
    // clock register.
    if ((ms7200_HAL_ReadDWord_Ex(kHdmiStatus) & 0x30) == 0 &&
        (ms7200_HAL_ReadDWord_Ex(kClkReg) & (1u << 16)) != 0)
        return 1;
    // A failed test clears the two status bits, so the next call judges what happened since. The
    // call therefore changes chip state, and a 0 can be followed by a 1.
    ms7200_HAL_WriteDWord_Ex(kHdmiClear, 0x30);
    return 0;
}

uint8_t ms7200drv_hdmi_rx_pi_phy_config_with_28eq(uint16_t u16Clk, uint8_t u8Search)
{
    ms7200_HAL_ClrBits(0x103A, 0x01);
    ms7200_HAL_ClrBits(0x1000, 0x07);
    // Sets bits 7 and 1 and clears bit 0, the PHY power, which stays off until the PLL and
    // bandwidth settings are written.
    ms7200_HAL_ModBits(0x0003, 0x83, 0x82);
    ms7200_HAL_SetBits(0x0009, 0x20);
    ms7200drv_delay_us(1);
    // The boundary is 200 MHz.
    bool bLow = u16Clk < 20000;
    ms7200_HAL_ModBits(0x1039, 0x3F, bLow ? 0x20 : 0);
    ms7200_HAL_WriteByte(0x1031, bLow ? 0x55 : 0x11);
    ms7200_HAL_WriteByte(0x1032, bLow ? 0x55 : 0x11);
    ms7200_HAL_SetBits(0x102D, 0xC0);
    RxPllStart(u16Clk);
    ms7200_HAL_ModBits(0x0205, 0x70, 0x10);
    ms7200_HAL_SetBits(0x0219, 0x80);
    PhyBandwidth(u16Clk);
    ms7200_HAL_SetBits(0x0003, 0x01);
    DelayMs(1);
    // Drops status bits raised during the start-up, which would otherwise count against lock
    // below.
    ms7200_HAL_WriteDWord_Ex(kHdmiClear, 0x30);
    // These defaults stand when no search is asked for or when the search returns early.
    uint8_t au8Gains[3] = {MS7200_EQ_NO_LOCK_LEVEL, MS7200_EQ_NO_LOCK_LEVEL,
                           MS7200_EQ_NO_LOCK_LEVEL};
    // 0xFF is the one value that starts the search. With lock the result is 3 after a good search,
    // and 1 after a failed or skipped one.
    uint8_t u8Found = u8Search == 0xFF ? ms7200drv_hdmi_rx_28eq_search(au8Gains) : 0;
    uint8_t u8Result = 0;
    if (ms7200drv_hdmi_rx_pll_locked()) {
        for (uint8_t channel = 0; channel < 3; ++channel)
            ms7200drv_hdmi_rx_set_eq_level(channel, au8Gains[channel]);
        u8Result = static_cast<uint8_t>(1 + u8Found);
    } else {
        // Replaces whatever level the search measured last.
        for (uint8_t channel = 0; channel < 3; ++channel)
            ms7200drv_hdmi_rx_set_eq_level(channel, MS7200_EQ_NO_LOCK_LEVEL);
    }
    // The new gains are followed by a reset here as in each measurement, so this must stay after
    // the writes above.
    PhyResetPulse();
    return u8Result;
}

// Reads the raw counts, rejects implausible ones, turns interlaced fields into whole frames and
// derives the rate. A late failure has already changed u8_polarity and u16_pixclk, so the record
// counts only when the result is 1.
int ms7200drv_hdmi_rx_get_input_timing(ms7200_timing_t* pstTiming)
{
    if (pstTiming == nullptr)
        return 0;
    uint32_t u32Sync = ms7200_HAL_ReadDWord_Ex(0x2180);
    // Bits 0, 1, 2, 8 and 12 must be set together; otherwise the record is not touched.
    if ((u32Sync & 0x1107) != 0x1107)
        return 0;
    uint32_t u32Pol = ms7200_HAL_ReadDWord_Ex(0x20BC);
    // Bit 3 of the sync register means interlaced and is stored inverted. A progressive signal
    // with both polarity bits set gives 7.
    pstTiming->u8_polarity =
        static_cast<uint8_t>(((u32Sync & 0x08) ? 0 : 1) | ((u32Pol >> 8) & 3) << 1);
    uint32_t u32H = ms7200_HAL_ReadDWord_Ex(0x214C);
    uint64_t u64HTotal = u32H >> 16;
    uint64_t u64VTotal = ms7200_HAL_ReadDWord_Ex(0x2170) & 0xFFFF;
    uint64_t u64HActive = ms7200_HAL_ReadDWord_Ex(0x2150) & 0xFFFF;
    uint64_t u64VActive = ms7200_HAL_ReadDWord_Ex(0x2168) & 0xFFFF;
    pstTiming->u16_pixclk = ms7200drv_hdmi_rx_get_tmds_clk();
    bool bInterlaced = (pstTiming->u8_polarity & 1) == 0;
    // The lower limit of 50 also keeps the division by the vertical total below from dividing by
    // zero.
    if (u64HTotal < 50 || u64VTotal < 50 || u64HActive < 50 || u64VActive < 50 ||
        u64HActive > u64HTotal || u64VActive > u64VTotal) {
        VX_LOG(kLogger, 5, "mdt error.");
        return 0;
    }
    if (bInterlaced) {
        // Rebuilds the odd frame total from a field count rounded either way: 562 and 563 both
        // give 1125, 312 and 313 both give 625. A field of 625 lines is the exception and becomes
        // 1250.
        if (u64VTotal % 2 == 0)
            u64VTotal = 2 * u64VTotal + 1;
        else if (u64VTotal == 625)
            u64VTotal = 2 * u64VTotal;
        else
            u64VTotal = 2 * u64VTotal - 1;
        u64VActive *= 2;
    }
    uint64_t u64LinePeriod = ms7200_HAL_ReadDWord_Ex(0x2148);
    // For 1080p at 60 Hz a period of 6400 gives 67500 lines per second, and over 1125 lines that
    // is 6000. A period of 0 gives rate 0, which the check below rejects.
    uint64_t u64LineRate = u64LinePeriod == 0 ? 0 : 432000000ull / u64LinePeriod;
    uint64_t u64VFreq = u64LineRate * 100 / u64VTotal;
    // The total is now that of a frame, so the quotient is the frame rate and is doubled to the
    // field rate: 33750 lines per second over 1125 gives 3000, stored as 6000.
    if (bInterlaced)
        u64VFreq *= 2;
    // Doubling may have passed 16 bits, so this must come before the casts below.
    if (u64VTotal > 0xFFFF || u64VActive > 0xFFFF) {
        VX_LOG(kLogger, 5, "mdt error.");
        return 0;
    }
    // Accepts 5 Hz up to 655.35 Hz, the most the 16-bit field can hold.
    if (u64VFreq < 500 || u64VFreq > 0xFFFF) {
        VX_LOG(kLogger, 5, "mdt error1.");
        return 0;
    }
    pstTiming->u16_htotal = static_cast<uint16_t>(u64HTotal);
    pstTiming->u16_vtotal = static_cast<uint16_t>(u64VTotal);
    pstTiming->u16_hactive = static_cast<uint16_t>(u64HActive);
    pstTiming->u16_vactive = static_cast<uint16_t>(u64VActive);
    pstTiming->u16_vfreq = static_cast<uint16_t>(u64VFreq);
    pstTiming->u16_hoffset = static_cast<uint16_t>(u32H & 0xFFFF);
    pstTiming->u16_hsyncwidth = ms7200_HAL_ReadWord(0x0036);
    pstTiming->u16_vsyncwidth = ms7200_HAL_ReadWord(0x003E);
    // The register value does not include the sync width, so it is added here; the horizontal
    // offset is stored as read.
    pstTiming->u16_voffset =
        static_cast<uint16_t>(ms7200_HAL_ReadWord(0x0040) + pstTiming->u16_vsyncwidth);
    return 1;
}

// Unpacks the AVI and audio infoframe registers and fills audio fields that the infoframe leaves
// open from other registers. au8_vendor and u8_reserved are not written, so they keep what the
// caller put there.
void ms7200drv_hdmi_rx_controller_get_input_config(ms7200_infoframe_t* pstConfig)
{
    if (pstConfig == nullptr)
        return;
    uint32_t u32Avi = ms7200_HAL_ReadDWord_Ex(0x23A4);
    uint32_t u32Avi2 = ms7200_HAL_ReadDWord_Ex(0x23A0);
    uint32_t u32Audio = ms7200_HAL_ReadDWord_Ex(0x23C8);
    // The bit is inverted: set means the flag is 0.
    pstConfig->u8_hdmi_flag = (ms7200_HAL_ReadDWord_Ex(0x2360) & (1u << 28)) ? 0 : 1;
    pstConfig->u8_vic = static_cast<uint8_t>((u32Avi >> 24) & 0x7F);
    pstConfig->u16_tmds_clk = ms7200drv_hdmi_rx_get_tmds_clk();
    pstConfig->u8_pixel_repeat = static_cast<uint8_t>((u32Avi2 >> 24) & 0x0F);
    pstConfig->u8_scan_info = static_cast<uint8_t>(u32Avi & 3);
    pstConfig->u8_aspect_ratio = static_cast<uint8_t>((u32Avi >> 12) & 3);
    pstConfig->u8_color_space = static_cast<uint8_t>((u32Avi >> 5) & 3);
    // The depth code sits beside the sync polarities (bits 8-9), which are not part of it.
    uint8_t u8Depth = static_cast<uint8_t>((ms7200_HAL_ReadDWord_Ex(0x20BC) >> 4) & 0x0F);
    // In HDMI the codes 4 to 7 mean 24, 30, 36 and 48 bits per pixel, stored as 0 to 3. Lower
    // codes, including 0 for no indication, count as 24 bits.
    pstConfig->u8_color_depth = u8Depth < 4 ? 0 : static_cast<uint8_t>(u8Depth - 4);
    switch ((u32Avi >> 14) & 3) {
        case 2:
            pstConfig->u8_colorimetry = 1;
            break;
        case 3:
            // Value 3 means that the extended colorimetry field applies: 0 there gives 5, and each
            // other value gives 6.
            pstConfig->u8_colorimetry = ((u32Avi >> 20) & 7) == 0 ? 5 : 6;
            break;
        default:
            pstConfig->u8_colorimetry = 0;
            break;
    }
    // RGB codes are 0 default, 1 limited, 2 full, while YCC codes are 0 limited, 1 full. Adding 1
    // to the YCC code puts both on the RGB scale.
    pstConfig->u8_quant_range = pstConfig->u8_color_space == 0
                                    ? static_cast<uint8_t>((u32Avi >> 18) & 3)
                                    : static_cast<uint8_t>(((u32Avi2 >> 30) & 3) + 1);
    pstConfig->u8_audio_mode = 0;
    // Translates the infoframe's frequency code into the IEC 60958 channel status code: 1 (32 kHz)
    // becomes 3, 2 (44.1 kHz) becomes 0 and 3 (48 kHz) becomes 2. The entry for code 0 is replaced
    // below.
    static const uint8_t kRate[8] = {2, 3, 0, 2, 8, 10, 12, 14};
    pstConfig->u8_audio_rate = kRate[(u32Audio >> 10) & 7];
    // The sample size is the infoframe's second byte (bits 8-9), beside the frequency.
    uint32_t u32Size = (u32Audio >> 8) & 3;
    pstConfig->u8_audio_bits = u32Size == 2 ? 1 : u32Size == 3 ? 2 : 0;
    pstConfig->u8_audio_channels = static_cast<uint8_t>(u32Audio & 7);
    pstConfig->u8_speaker_alloc = static_cast<uint8_t>(u32Audio >> 24);
    // Code 0 means that the infoframe refers to the stream itself, so the rate comes from the
    // channel status instead. Size and channel count follow the same rule below.
    if (((u32Audio >> 10) & 7) == 0)
        pstConfig->u8_audio_rate = ms7200_HAL_ReadByte(0x0053) & 0x0F;
    if (u32Size == 0) {
        uint8_t u8Length = ms7200_HAL_ReadByte(0x0054) & 0x0F;
        // Word length codes 3 and 10 both mean 20 bits and 11 means 24 bits; others count as 16,
        // matching the scale used for the infoframe's size.
        pstConfig->u8_audio_bits = (u8Length == 3 || u8Length == 10) ? 1 : u8Length == 11 ? 2 : 0;
    }
    if (pstConfig->u8_audio_channels == 0)
        pstConfig->u8_audio_channels = ms7200_HAL_ReadByte(0x0052) & 0x0F;
}

uint8_t ms7200drv_hdmi_rx_controller_get_gcp_avmute(void)
{
    return (ms7200_HAL_ReadDWord_Ex(0x2380) & 0x02) ? 1 : 0;
}

// Sets the reference, the divider range and the N/CTS ratio while the PLL is off, then turns it on
// in two steps. The order matters: the ratio must be complete before 0x0400 is set.
void ms7200drv_hdmi_audio_pll_config(uint8_t u8Mode, uint16_t u16Clk, uint32_t u32N,
                                     uint32_t u32Cts)
{
    ms7200_HAL_WriteByte(0x0400, 0);
    // Reference: the TMDS clock (modes 1 and 2) or the crystal with the default N/CTS (3).
    ms7200_HAL_ModBits(0x000C, 0x2C, u8Mode == 3 ? 0x20 : static_cast<uint8_t>(u8Mode << 2));
    ms7200_HAL_ToggleBits(0x0406, 0x10, u8Mode == 3);
    ms7200_HAL_ToggleBits(0x0009, 0x40, u8Mode != 3);
    // The ranges end at 50, 100 and 200 MHz and give dividers 1, 2, 4 and 8; 148.5 MHz falls in
    // range 2, divider 4.
    uint8_t u8Range = u16Clk < 5001 ? 0 : u16Clk < 10001 ? 1 : u16Clk < 20001 ? 2 : 3;
    ms7200_HAL_ModBits(0x0406, 0x03, u8Range);
    // The PLL runs at 128 x fs x divider from f_tmds x N / CTS: the ratio is
    // 128 x fs / (f_tmds / divider) = N x divider / CTS, as an integer and a 20-bit fraction.
    const uint32_t u32Divider = 1u << u8Range;
    ms7200_HAL_WriteByte(0x0407, static_cast<uint8_t>(u32Divider));
    // With N 6144, CTS 148500 and divider 4 the ratio is 0x2A5DE: integer 0, then fraction bytes
    // 0xDE and 0xA5 and the top four bits 2. The 64-bit product is needed for the 20-bit shift,
    // and a CTS of 0 gives ratio 0.
    uint64_t u64Ratio = u32Cts == 0 ? 0 : (uint64_t(u32N) * u32Divider << 20) / u32Cts;
    ms7200_HAL_WriteByte(0x0401, static_cast<uint8_t>(u64Ratio >> 20));
    ms7200_HAL_WriteByte(0x0402, static_cast<uint8_t>(u64Ratio & 0xFF));
    ms7200_HAL_WriteByte(0x0403, static_cast<uint8_t>((u64Ratio >> 8) & 0xFF));
    ms7200_HAL_ModBits(0x0404, 0x0F, static_cast<uint8_t>((u64Ratio >> 16) & 0x0F));
    ms7200_HAL_SetBits(0x0405, 0x80);
    ms7200_HAL_SetBits(0x0400, 0x01);
    ms7200drv_delay_us(100);
    ms7200_HAL_SetBits(0x0400, 0x02);
}

uint16_t ms7200drv_hdmi_rx_audio_config(uint8_t u8Mode, uint16_t u16Clk)
{
    (void)u8Mode;  // the service always asks for mode 1: the rate from N and CTS
    // N and CTS are 20-bit values, so the upper register bits are masked off.
    uint32_t u32Cts = ms7200_HAL_ReadDWord_Ex(0x2390) & 0xFFFFF;
    uint32_t u32N = ms7200_HAL_ReadDWord_Ex(0x2394) & 0xFFFFF;
    uint64_t u64Clk100Hz = uint64_t(u16Clk) * 100;
    if (u32Cts == 0 || u32N == 0) {
        u32N = 6144;
        // CTS = f_tmds x N / (128 x fs) with fs 960, that is 96 kHz: a clock of 14850 gives 74246.
        // Clocks of 0 and 1 give 0, which the next test replaces.
        u32Cts = static_cast<uint32_t>((u64Clk100Hz >> 7) * 6144 / 960);
        if (u32Cts == 0)
            u32Cts = 74250;
        ms7200drv_hdmi_audio_pll_config(3, u16Clk, u32N, u32Cts);
        return 0;
    }
    // fs = f_tmds x N / (128 x CTS), in 100 Hz, rounded: 48 kHz at 148.5 MHz is 480.
    uint64_t u64Div = 128ull * u32Cts;
    // Adding half the divisor first rounds to the nearest 100 Hz instead of down.
    uint64_t u64Rate = (u64Clk100Hz * u32N + u64Div / 2) / u64Div;
    // Mode 2 is for a CTS up to about twice N, with one percent of margin: for N 6144 the limit is
    // 12410, so a CTS of 148500 takes mode 1.
    uint8_t u8PllMode = u32Cts <= 2 * (u32N + u32N / 100) ? 2 : 1;
    ms7200drv_hdmi_audio_pll_config(u8PllMode, u16Clk, u32N, u32Cts);
    return static_cast<uint16_t>(std::min<uint64_t>(u64Rate, 0xFFFF));
}

void ms7200drv_hdmi_rx_hdcp_load_keys(const uint8_t* pu8Ksv, const uint8_t* pu8Keys)
{
    if (pu8Ksv == nullptr || pu8Keys == nullptr)
        return;
    // The first KSV byte goes alone into one register and the other four into the next, highest
    // byte first.
    ms7200_HAL_WriteDWord_Ex(0x20CC, pu8Ksv[0]);
    ms7200_HAL_WriteDWord_Ex(0x20D0, static_cast<uint32_t>(pu8Ksv[1]) << 24 | pu8Ksv[2] << 16 |
                                         pu8Ksv[3] << 8 | pu8Ksv[4]);
    // The caller must supply 280 bytes: 40 keys of 7, the last one starting at byte 273. Each key
    // passes through the same two registers, top three bytes and then the lower four, so the write
    // order is what tells the keys apart.
    for (int key = 0; key < 40; ++key) {
        const uint8_t* k = pu8Keys + 7 * key;
        ms7200_HAL_WriteDWord_Ex(0x20D8, static_cast<uint32_t>(k[0]) << 16 | k[1] << 8 | k[2]);
        ms7200_HAL_WriteDWord_Ex(0x20DC,
                                 static_cast<uint32_t>(k[3]) << 24 | k[4] << 16 | k[5] << 8 | k[6]);
    }
}

uint8_t ms7200drv_hdmi_rx_get_hpd(void)
{
    return ms7200_HAL_ReadByte(0x0017) & 0x01;
}

void ms7200drv_hdmi_rx_set_hpd(uint8_t bHigh)
{
    ms7200_HAL_ToggleBits(0x0017, 0x01, bHigh);
}

void ms7200drv_hdmi_rx_write_edid(const uint8_t* pu8Edid, uint16_t u16Size)
{
    // The pointer and size go on unchecked, and hot-plug is not touched here; lowering it first is
    // up to the caller.
    ms7200_HAL_WriteBytes(0x0D00, u16Size, pu8Edid);
}

void ms7200drv_dvout_mode_config(const ms7200_dvout_config_t* pstConfig)
{
    if (pstConfig == nullptr)
        return;
    // Gathers bits 2 and 3 for 0x00C0, which are written together once format, variant and data
    // rate are known.
    uint8_t u8ClkRatio = 0;
    ms7200_HAL_ToggleBits(0x00E1, 0x10, pstConfig->u8_format != 0);
    ms7200_HAL_ClrBits(0x00E1, 0x20);
    // The default for formats 0 and 1; the higher formats overwrite it below. The clears around it
    // remove what an earlier mode may have set.
    ms7200_HAL_WriteByte(0x00E3, 6);
    ms7200_HAL_ClrBits(0x00E4, 0x10);
    ms7200_HAL_ClrBits(0x00E5, 0x02);
    if (pstConfig->u8_format < 2) {
        ms7200_HAL_ClrBits(0x00E2, 0x06);
        if (pstConfig->u8_variant == 1) {
            ms7200_HAL_SetBits(0x00E5, 0x02);
            u8ClkRatio |= 0x04;
        }
    } else if (pstConfig->u8_variant == 0) {
        ms7200_HAL_ModBits(0x00E2, 0x06, 2);
        ms7200_HAL_WriteByte(0x00E3, 0x26);
    } else {
        ms7200_HAL_ModBits(0x00E2, 0x06, 4);
        ms7200_HAL_WriteByte(0x00E3, 0x2A);
        ms7200_HAL_SetBits(0x00E4, 0x10);
        u8ClkRatio |= 0x04;
    }
    // Independent of the variant's bit: format 2 with variant 1 and data rate 1 gives 0x0C.
    if (pstConfig->u8_data_rate == 1)
        u8ClkRatio |= 0x08;
    ms7200_HAL_ModBits(0x00C0, 0x0C, u8ClkRatio);
    // Mappings 0 and 3 share the value 0 here and are told apart by bit 0 of 0x00E5. The mask
    // keeps the index inside the table.
    static const uint8_t kMap[4] = {0, 8, 0x10, 0};
    ms7200_HAL_ModBits(0x00E2, 0x18, kMap[pstConfig->u8_bus_map & 3]);
    ms7200_HAL_ToggleBits(0x00E5, 0x01, pstConfig->u8_bus_map == 3);
}
