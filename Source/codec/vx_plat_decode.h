#ifndef VX_PLAT_DECODE_H
#define VX_PLAT_DECODE_H

// The audio decoder's pipeline entry points that the codec facade calls. This build has no
// audio decoder: every init, start and feed fails, every uninit and stop succeeds, every state
// query reads 0. The video decoder's are in vx_ss524v100_video_decode.h.

#include "vx_codec_info.h"

#include <stdint.h>

int vx_plat_decode_audio_init(uint32_t u32Chnl, const _vx_audio_info* pstADecInfo);
int vx_plat_decode_audio_uninit(uint32_t u32Chnl);
int vx_plat_decode_audio_start(uint32_t u32Chnl, EM_STREAM_TYPE_T enType,
                               vx_data_callback pCallBack, void* pContext);
int vx_plat_decode_audio_stop(uint32_t u32Chnl, EM_STREAM_TYPE_T enType);
int vx_plat_decode_send_adata(uint32_t u32Chnl, const uint8_t* pu8Data, uint32_t u32Len,
                              uint64_t u64Pts);
int vx_plat_decode_audio_query_state(uint32_t u32Chnl, EM_STREAM_TYPE_T enType);

#endif
