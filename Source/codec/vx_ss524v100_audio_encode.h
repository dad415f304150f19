#ifndef VX_SS524V100_AUDIO_ENCODE_H
#define VX_SS524V100_AUDIO_ENCODE_H

// The audio encode pipeline of an encoder slot: the audio input, the AAC registration and the
// encoder channel, driven by the codec facade. Init starts the input; start creates the encoder
// channel and its thread; stop ends and destroys them; uninit stops the input. Every call
// returns 0 or -1.

#include "vx_codec_info.h"

#include <stdint.h>

int vx_plat_encode_audio_init(uint32_t u32Chnl, const _vx_aenc_info* pstAEncInfo);
// Starts stream type 0, 1 or 2 (all on audio encoder channel 0); the callback receives every
// frame as (slot 0, stream type 2, header, context).
int vx_plat_encode_audio_start(uint32_t u32Chnl, EM_STREAM_TYPE_T enType,
                               vx_data_callback pCallBack, void* pContext);
int vx_plat_encode_audio_stop(uint32_t u32Chnl, EM_STREAM_TYPE_T enType);
int vx_plat_encode_audio_uninit(uint32_t u32Chnl);
// The encoder thread's callback: maps audio encoder channel 0 to stream type 2 (another to
// type 0) and hands the frame to the callback given at start.
int vx_plat_encode_audio_stream_cb(int32_t s32AencChn, _vx_frame_info* pstFrameInfo,
                                   void* pContext);

#endif
