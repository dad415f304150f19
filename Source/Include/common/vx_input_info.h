#ifndef VX_INPUT_INFO_H
#define VX_INPUT_INFO_H

#include <stdint.h>

// The video mode of an input: the number of its row in the input manager's mode table (13 to
// 62 name a picture size, frame rate and scan; 0 is no input).
typedef int32_t VX_VI_MODE_E;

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
