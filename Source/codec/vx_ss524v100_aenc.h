#ifndef VX_SS524V100_AENC_H
#define VX_SS524V100_AENC_H

// Audio encoder: the AAC-LC encoder channel, its binding to the audio input and the thread that
// takes the encoded frames and hands each over as one frame header. Each call returns 0, or -1
// after logging the failing SDK call with its code.

#include "vx_codec_info.h"

#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <thread>

#define VX_AENC_MAX_CHN 2

// Receives one encoded audio frame: (audio encoder channel, header, context), on the encoder
// thread. The header and the frame bytes it points to are valid only during the call.
typedef int (*vx_aenc_stream_cb)(int32_t s32AencChn, _vx_frame_info* pstFrameInfo, void* pContext);

// The state of one audio encoder channel's thread.
struct vx_aenc_stream_ctx {
    std::atomic<uint8_t> u8Running{0};  // the thread loops while set
    FILE* pDumpFile = nullptr;          // when open, every frame is appended (debugging only)
    int32_t s32AencChn = 0;
    _vx_frame_info stFrameInfo = {};
    std::thread thread;  // joinable from the start of the thread until it is joined
    vx_aenc_stream_cb pCallBack = nullptr;
    void* pContext = nullptr;
};

// Creates the channel: AAC-LC at 96 kbit/s with ADTS framing for encode type 2 (at the audio
// input's rate), no codec attributes for another type (which the SDK refuses).
int vx_aenc_create_chn(int32_t s32AencChn, const _vx_audio_info* pstAudioInfo);
// Binds the input channel to the encoder channel and starts the channel's thread, which hands
// every frame to the callback.
int vx_aenc_start_chn(int32_t s32AiDev, int32_t s32AiChn, int32_t s32AencChn,
                      vx_aenc_stream_cb pCallBack, void* pContext);
// Ends and joins the channel's thread (also one that ended by itself) and unbinds the input.
int vx_aenc_stop_chn(int32_t s32AiDev, int32_t s32AiChn, int32_t s32AencChn);
int vx_aenc_destroy_chn(int32_t s32AencChn);
int vx_aenc_bindai(int32_t s32AiDev, int32_t s32AiChn, int32_t s32AencChn);
int vx_aenc_unbindai(int32_t s32AiDev, int32_t s32AiChn, int32_t s32AencChn);
// The body of a channel's thread.
void vx_aenc_get_onestreamproc(vx_aenc_stream_ctx* pstCtx);

#endif
