#ifndef VX_SS524V100_VENC_H
#define VX_SS524V100_VENC_H

// The video encoder: encoder channels with their rate control, bound to the processing group of
// the same number, and one stream thread per started channel that hands every encoded frame,
// described by the channel's frame header, to a callback. Each call returns 0, or -1 (or the
// SDK's code where stated) after logging the failing SDK call with its code.

#include "ss_mpi_venc.h"
#include "vx_frame_info.h"
#include "vx_codec_info.h"

#include <pthread.h>
#include <stdint.h>

#include <atomic>

// Frame hand-over of a channel: (encoder channel, its frame header, context). The header and the
// pack addresses in it are valid only during the call.
typedef int (*vx_venc_stream_cb)(uint32_t u32VencChn, _vx_frame_info* pstFrameInfo,
                                 void* pvContext);

// One encoder channel's stream context, cleared when the channel is created.
struct vx_venc_stream_ctx {
    std::atomic<uint8_t> u8Running;  // the stream thread loops while set
    uint32_t u32VencChn;
    _vx_frame_info stFrameInfo;  // reused from frame to frame: its counters carry over
    pthread_t thread;
    vx_venc_stream_cb pfnCallback;
    void* pvContext;
};

// Creates the channel from one stream's information (profile: SS_H264_PROFILE_* or
// SS_H265_PROFILE_*) with its rate control, binds processing group chn, channel 0 to it and
// starts it receiving pictures. A failure after the creation destroys the channel again.
int vx_venc_create_chn(uint32_t u32VencChn, const _vx_video_stream_info* pstVideoInfo,
                       uint32_t u32Profile);
// Starts the channel's stream thread, which hands each frame to the callback.
int vx_venc_start_chn(uint32_t u32VencChn, vx_venc_stream_cb pfnCallback, void* pvContext);
// Ends and joins the channel's stream thread, if it runs.
int vx_venc_stop_chn(uint32_t u32VencChn);
// Stops the channel receiving pictures, unbinds it from its processing group and destroys it.
int vx_venc_destroy_chn(uint32_t u32VencChn);

// Processing (group, channel) -> encoder channel.
int vx_venc_bindvpss(uint32_t u32VencChn, int32_t s32VpssGrp, int32_t s32VpssChn);
int vx_venc_unbindvpss(uint32_t u32VencChn, int32_t s32VpssGrp, int32_t s32VpssChn);

// Changes the bit rate (kbit/s) from the next frame on. With bCbr 0 the long-term limits of
// constrained variable bit rate follow (maximum the rate, minimum 3000 below it, at least 3000).
// The SDK's code on failure.
int vx_venc_set_bitrate(uint32_t u32VencChn, uint32_t u32BitRate, int bCbr);
// Asks for an IDR frame from the next picture on.
int vx_venc_request_idr(uint32_t u32VencChn);

// The decimal value at the start of a small file (up to 32 bytes read), else the default: a
// missing, unreadable or empty file keeps the default. Returns 0.
int vx_venc_read_param_file(const char* pszPath, uint32_t* pu32Value, uint32_t u32Default);

// Body of a channel's stream thread (the context of that channel).
void* vx_venc_get_stream_proc(void* pvContext);
// Fills the context's frame header from one stream of the encoder and hands it to the callback.
int vx_venc_fill_frame_info(vx_venc_stream_ctx* pstCtx, const ss_venc_stream* pstStream);

// The stream context of a channel (0 or 1), for the stream thread and for tests.
vx_venc_stream_ctx* vx_venc_stream_context(uint32_t u32VencChn);

#endif
