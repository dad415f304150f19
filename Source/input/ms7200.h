#ifndef MS7200_H
#define MS7200_H

// The HDMI receiver chip's feature layer: the operations that the HDMI receiver service calls,
// over the block layer (ms7200_drv.h).

#include "ms7200_drv.h"

#include <stdint.h>

// The EDID presented to sources (256 bytes) and the HDCP receiver keys (a build setting:
// VX_HDCP_KEY_FILE, else a dummy set). The keys are never logged.
extern const uint8_t g_u8_ms7200_edid[256];
extern const uint8_t g_au8_hdcp_ksv[5];
extern const uint8_t g_au8_hdcp_keys[280];

// 1 when the package-select bits read 1 and the chip id is the receiver's; else 0.
int ms7200_chip_connect_detect(uint8_t u8Ignored);
void ms7200_hdmirx_init(void);
// Loads the KSV and the 40 keys, then enables HDCP decryption.
void ms7200_hdmirx_hdcp_init(const uint8_t* pu8Ksv, const uint8_t* pu8Keys);
// With an EDID: hot-plug low and the EDID written. Then a differing level is set, a rise
// after 200 ms.
void ms7200_hdmirx_hpd_config(uint8_t bLevel, const uint8_t* pu8Edid);
// Sources 0-3: the interrupt enable of group 0-3 (set with enable 1, cleared with 0); source 4:
// the +5 V interrupt routed to the pin.
void ms7200_hdmirx_interrupt_pin_set(uint8_t u8Source, uint32_t u32Value, uint8_t bEnable);
// A group's status under the mask, cleared when asked; group 4 (+5 V) reads 0.
uint32_t ms7200_hdmirx_interrupt_get_and_clear(uint8_t u8Group, uint32_t u32Mask, uint8_t bClear);
uint8_t ms7200_hdmirx_source_connect_detect(void);
uint16_t ms7200_hdmirx_input_clk_get(void);
uint8_t ms7200_hdmirx_input_timing_get(ms7200_timing_t* pstTiming);
void ms7200_hdmirx_input_infoframe_get(ms7200_infoframe_t* pstConfig);
uint8_t ms7200_hdmirx_audio_fifo_status_get(void);
// Measures the clock into *pu16Clk; without a clock powers the PHY down and gives 0, else sets
// up PHY and equaliser and gives 0x80 plus the lock bit.
uint8_t ms7200_hdmirx_rxphy_config(uint16_t* pu16Clk, uint8_t u8Flag);
void ms7200_hdmirx_core_reset(uint32_t u32Bits);
void ms7200_hdmirx_video_config(const ms7200_infoframe_t* pstConfig);
uint16_t ms7200_hdmirx_audio_config(uint8_t bOn, uint16_t u16Clk);
void ms7200_dvout_init(const ms7200_dvout_config_t* pstConfig, uint8_t bSpdif);
void ms7200_dvout_set_csc_rgb2yuv(uint8_t bHd, uint8_t bFullRange);
void ms7200_dvout_data_swap(uint8_t u8Swap);
void ms7200_dvout_phase_adjust(uint8_t u8Invert, uint8_t u8Delay);
void ms7200_dvout_video_config(uint8_t bOn);
void ms7200_dvout_audio_config(uint8_t bOn);

#endif
