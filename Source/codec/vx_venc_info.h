#ifndef VX_VENC_INFO_H
#define VX_VENC_INFO_H

// The video encoder information of the codec information record: one record per video stream
// and the resolution index that names its picture size.

#include <stdint.h>

// Resolution index (enSize): 0 640 x 480 ... 7 1920 x 1080 ... 17 3840 x 2160, 18 4096 x 2160.
#define VX_RESOLUTION_COUNT 19
#define VX_RESOLUTION_3840X2160 17
#define VX_RESOLUTION_NOT_SET 19  // no resolution yet; not a valid index

// enPayLoad
enum {
    VX_PAYLOAD_H264 = 0,
    VX_PAYLOAD_H265 = 1,
};

// Rate-control mode of a video stream.
enum {
    VX_RC_MODE_CBR = 0,   // constant bit rate
    VX_RC_MODE_CVBR = 1,  // constrained variable bit rate (3 as well)
    VX_RC_MODE_AVBR = 2,  // adaptive variable bit rate
    VX_RC_MODE_CVBR2 = 3,
};

// One video stream (stVideoInfo element).
struct _vx_video_stream_info {
    uint32_t u32Reserved[2];
    uint32_t enPayLoad;   // VX_PAYLOAD_*
    uint32_t enSize;      // resolution index
    uint32_t enRcMode;    // VX_RC_MODE_*
    uint32_t u32BitRate;  // kbit/s
    uint32_t u32SrcFps;
    uint32_t u32DstFps;
    uint32_t u32Gop;              // frames from one key frame to the next
    uint32_t u32VideoInterlaced;  // 1 interlaced input
};

// The video encoder information (stVEncInfo).
struct _vx_venc_info {
    uint8_t u8InputType;                          // 1 HDMI input, 2 SDI input
    struct _vx_video_stream_info stVideoInfo[2];  // 0 main stream, 1 sub-stream
};

// Width and height of a resolution index; an index outside 0 to 18 logs "not support
// resolution!" and returns -1 with the outputs untouched.
int vx_interface_codec_resolution2size(uint32_t enSize, uint32_t* pu32Width, uint32_t* pu32Height);

#endif
