#ifndef VX_SS524V100_VIDEO_ENCODE_H
#define VX_SS524V100_VIDEO_ENCODE_H

// The video encode pipeline: the media system, the video input, the two processing groups and
// the PTS clock, brought up at init; one encoder channel per started video stream type (main
// stream: channel 0 on group 0, sub-stream: channel 1 on group 1); IDR requests and bit-rate
// commands routed to the channels. Driven by the SoC codec facade, from one thread at a time.
// Each call returns 0 or -1.

#include "vx_frame_info.h"
#include "vx_codec_info.h"

#include <stdint.h>

// Brings up the pipeline for the main stream's picture size (slot 0 or 1).
int vx_plat_encode_video_init(uint32_t u32Slot, const _vx_venc_info* pstVEncInfo);
// Creates and starts the encoder channel of a video stream type; its frames are handed to the
// callback with (slot, stream type of the channel, header, context).
int vx_plat_encode_video_start(uint32_t u32Slot, EM_STREAM_TYPE_T enType,
                               vx_data_callback pfnCallback, void* pvContext);
// Stops and destroys the encoder channel of a video stream type.
int vx_plat_encode_video_stop(uint32_t u32Slot, EM_STREAM_TYPE_T enType);
// Asks the started channel of a video stream type for an IDR frame.
int vx_plat_encode_request_idr(uint32_t u32Slot, EM_STREAM_TYPE_T enType);
// Changes the bit rate (kbit/s) of an encoder channel (bCbr: see vx_venc_set_bitrate).
int vx_plat_encode_set_bitrate(uint32_t u32VencChn, uint32_t u32BitRate, int bCbr);
// Video-function command: 6 sets the bit rate of channel 0 to the 32-bit value in pData.
int vx_plat_encode_set_videofunc(int s32Cmd, const void* pData, int s32Len, int bCbr);
// Tears the pipeline down (every step, also after a failed one; -1 when any failed).
int vx_plat_encode_video_uninit(uint32_t u32Slot);

// Frame delivery of the encoder channels: maps the channel to its stream type and calls the
// callback registered for it.
int vx_plat_encode_video_stream_cb(uint32_t u32VencChn, _vx_frame_info* pstFrameInfo,
                                   void* pvContext);

// Video-function command that sets the main stream's bit rate.
#define VX_VIDEOFUNC_SET_BITRATE 6

#endif
