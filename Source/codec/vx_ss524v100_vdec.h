#ifndef VX_SS524V100_VDEC_H
#define VX_SS524V100_VDEC_H

// The video decoder's channels: created for one picture size and payload with the attributes
// and parameters of the display chain, started, stopped and destroyed. Each call returns 0, or
// -1 after logging the failing SDK call with its code ("core.vdec").

#include "ss_mpi_vdec.h"

#include <stdint.h>

// Payloads of the decode information (enPayLoad).
enum {
    VX_VDEC_PAYLOAD_H264 = 0,
    VX_VDEC_PAYLOAD_H265 = 1,
    VX_VDEC_PAYLOAD_JPEG = 2,
};

// The SDK payload type of a decode payload (96, 265, 26); 0 for an unknown one.
int32_t vx_vdec_payload_type(uint32_t u32PayLoad);
// Whether the decoder takes pictures of that size for the SDK payload type: H.264 and H.265 up
// to 4096 x 4096, JPEG and MJPEG up to 16384 x 16384, nothing else.
bool vx_vdec_size_supported(int32_t enType, uint32_t u32Width, uint32_t u32Height);
// The channel attributes for the picture size and decode payload.
ss_vdec_chn_attr vx_vdec_chn_attr_of(const ss_size* pstSize, uint32_t u32PayLoad);

// Creates the channel: with u8LowLatency 1 the decoder takes its pictures from its module pools
// and holds one display frame, else two. The channel is destroyed again when its parameters or
// display mode cannot be set.
int vx_vdec_init(int32_t s32Chn, const ss_size* pstSize, uint32_t u32PayLoad, uint8_t u8LowLatency);
int vx_vdec_start(int32_t s32Chn);
int vx_vdec_stop(int32_t s32Chn);
// Destroys the channel.
int vx_vdec_uninit(int32_t s32Chn);

#endif
