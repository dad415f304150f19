#ifndef VX_INPUT_INFO_H
#define VX_INPUT_INFO_H

#include <stdint.h>

// The video mode of an input: the number of its row in the input manager's mode table (13 to
// 62 name a picture size, frame rate and scan; 0 is no input, 70 an input no row names).
typedef int32_t VX_VI_MODE_E;

// One video input as its receiver describes it: the HDMI receiver service from the timing it
// measured, the SDI link from what the FPGA reports.
typedef struct _vx_inputinfo {
    uint32_t u32Width;       // active pixels per line
    uint32_t u32Height;      // active lines per frame (SDI: per field when interlaced)
    uint32_t u32Refresh;     // HDMI: vertical rate in 1/100 Hz (field rate when interlaced);
                             // SDI: the picture-rate code
    uint32_t u32Interlaced;  // HDMI: 1 interlaced, 0 progressive; SDI: the scan code 0, 1 or 3
    uint32_t u32Status;      // 1 HDMI input present, 2 SDI input present, 0 none
    uint32_t u32Trigger;     // SDI: the camera's record trigger; HDMI: 0
    uint32_t u32Restart;     // HDMI: 0 none, 1 timing lost or unstable, 2 stable again
} vx_inputinfo;
static_assert(sizeof(_vx_inputinfo) == 28, "the input record is seven 32-bit words");

// Video source types of the input description.
enum {
    VX_VIDEO_SOURCE_NONE = 0,
    VX_VIDEO_SOURCE_HDMI = 1,  // through the HDMI receiver chip
    VX_VIDEO_SOURCE_SDI = 2,
};

// The input description that the video input manager hands to the codec manager.
typedef struct _vx_sysmnginput_info {
    uint32_t u32Width;       // pixels
    uint32_t u32Height;      // pixels
    uint32_t u32FrameRate;   // for interlaced input the field rate
    uint32_t u32Interlaced;  // 1 interlaced, otherwise progressive
    uint32_t u32VideoType;   // VX_VIDEO_SOURCE_*
    uint8_t au8Reserved[32];
} vx_sysmnginput_info_t;
static_assert(sizeof(_vx_sysmnginput_info) == 52, "the input description is 52 bytes");

// The HDMI vendor-specific infoframe as the input's receiver chip captured it; it travels
// unchanged to the receivers, whose HDMI output sends it on.
typedef struct _vx_vendor_specific_infoframe {
    uint8_t u8Header;
    uint8_t au8Oui[3];  // IEEE OUI, least significant byte first
    uint8_t au8Payload[20];
} vx_vendor_specific_infoframe_t;
static_assert(sizeof(_vx_vendor_specific_infoframe) == 24,
              "the vendor-specific infoframe record is 24 bytes");

#endif
