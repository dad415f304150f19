#ifndef MS7200_DRV_H
#define MS7200_DRV_H

// The HDMI receiver chip's block layer: one function per chip feature, over ms7200_hal.h.
// Register meanings that the chip's documentation leaves to this driver: hot-plug is 0x0017
// bit 0, the chip id 0x0000/0x0001 (0x00, 0x72), PHY power 0x0003 bit 0, RX PLL release 0x100F
// bit 4, HDCP detection 0x20C0 bit 1, audio FIFO reset 0x0016 bit 2, video FIFO reset 0x0016
// bit 3, the S/PDIF and MCLK pads 0x00C2 bits 3 and 5, clock and data drivers 0x00C3 and 0x00C4.

#include <stdint.h>

// The timing measurement: 22 bytes, as the HDMI service keeps it.
struct ms7200_timing_t {
    uint8_t u8_polarity;  // bit 0 progressive, bits 1-2 sync polarities
    uint8_t u8_pad;
    uint16_t u16_htotal;
    uint16_t u16_vtotal;
    uint16_t u16_hactive;
    uint16_t u16_vactive;
    uint16_t u16_pixclk;  // 10 kHz; 0: no timing
    uint16_t u16_vfreq;   // 1/100 Hz, the field rate when interlaced
    uint16_t u16_hoffset;
    uint16_t u16_voffset;
    uint16_t u16_hsyncwidth;
    uint16_t u16_vsyncwidth;
};
static_assert(sizeof(ms7200_timing_t) == 22, "the timing record is 22 bytes");

// The input configuration from the packet decoder: 20 bytes.
struct ms7200_infoframe_t {
    uint8_t u8_hdmi_flag;
    uint8_t u8_vic;
    uint16_t u16_tmds_clk;
    uint8_t u8_pixel_repeat;
    uint8_t u8_scan_info;
    uint8_t u8_aspect_ratio;
    uint8_t u8_color_space;
    uint8_t u8_color_depth;
    uint8_t u8_colorimetry;
    uint8_t u8_quant_range;
    uint8_t au8_vendor[3];
    uint8_t u8_audio_mode;
    uint8_t u8_audio_rate;
    uint8_t u8_audio_bits;
    uint8_t u8_audio_channels;
    uint8_t u8_speaker_alloc;
    uint8_t u8_reserved;
};
static_assert(sizeof(ms7200_infoframe_t) == 20, "the configuration record is 20 bytes");

// The output configuration: format, variant, data rate, bus mapping.
struct ms7200_dvout_config_t {
    uint8_t u8_format;
    uint8_t u8_variant;
    uint8_t u8_data_rate;
    uint8_t u8_bus_map;
};

enum { MS7200_EQ_LEVELS = 28, MS7200_EQ_NO_LOCK_LEVEL = 13 };

int ms7200drv_misc_chipisvalid(void);
void ms7200drv_hdmi_rx_core_reset(uint32_t u32Bits);
void ms7200drv_hdmi_rx_init(void);
void ms7200drv_hdmi_rx_pi_phy_init(void);
// Offset calibration of one channel (0-2): 1 when the comparator flipped.
int ms7200drv_hdmi_rx_offset_calibration(uint8_t u8Channel);
// The TMDS clock in 10 kHz, 0 without a clock.
uint16_t ms7200drv_hdmi_rx_get_tmds_clk(void);
void ms7200drv_hdmi_rx_pi_phy_power(uint8_t bOn);
void ms7200drv_hdmi_rx_pll_release(uint8_t bOn);
void ms7200drv_hdmi_rx_hdcp_detect(uint8_t bOn);
// The two stage bytes of an equaliser level on one channel.
void ms7200drv_hdmi_rx_set_eq_level(uint8_t u8Channel, uint8_t u8Level);
// The 28-level search: 2, or 0 when a channel found no level with few errors (or the chip is in
// reset). pu8Gains receives each channel's chosen level.
uint8_t ms7200drv_hdmi_rx_28eq_search(uint8_t* pu8Gains);
// PHY set-up and search at a clock: 1 + the search result with lock, 0 without lock.
uint8_t ms7200drv_hdmi_rx_pi_phy_config_with_28eq(uint16_t u16Clk, uint8_t u8Search);
// 1 when the RX PLL reports lock.
int ms7200drv_hdmi_rx_pll_locked(void);
// Timing measurement: 1 valid, 0 not ("mdt error." or "mdt error1.").
int ms7200drv_hdmi_rx_get_input_timing(ms7200_timing_t* pstTiming);
void ms7200drv_hdmi_rx_controller_get_input_config(ms7200_infoframe_t* pstConfig);
uint8_t ms7200drv_hdmi_rx_controller_get_gcp_avmute(void);
// Audio clock set-up: the audio rate in 100 Hz (480 for 48 kHz), 0 when N or CTS is missing.
uint16_t ms7200drv_hdmi_rx_audio_config(uint8_t u8Mode, uint16_t u16Clk);
void ms7200drv_hdmi_audio_pll_config(uint8_t u8Mode, uint16_t u16Clk, uint32_t u32N,
                                     uint32_t u32Cts);
void ms7200drv_hdmi_rx_hdcp_load_keys(const uint8_t* pu8Ksv, const uint8_t* pu8Keys);
uint8_t ms7200drv_hdmi_rx_get_hpd(void);
void ms7200drv_hdmi_rx_set_hpd(uint8_t bHigh);
void ms7200drv_hdmi_rx_write_edid(const uint8_t* pu8Edid, uint16_t u16Size);
void ms7200drv_dvout_mode_config(const ms7200_dvout_config_t* pstConfig);

// Waits the time on the process clock (vx_clock.h).
void ms7200drv_delay_us(uint32_t u32Us);

#endif
