#ifndef VX_PLAT_DECODE_H
#define VX_PLAT_DECODE_H

// The decoder side's video and OSD region entry points that the codec facade calls (the audio
// decoder's are in vx_ss524v100_audio_decode.h). Until the video decoder is built here, every
// init, start and feed fails, every uninit and stop succeeds, every state query reads 0.

#include "vx_codec_info.h"

#include <stdint.h>

int vx_plat_decode_video_init(uint32_t u32Chnl, const vx_vdec_info* pstVDecInfo);
int vx_plat_decode_video_uninit(uint32_t u32Chnl);
int vx_plat_decode_video_start(uint32_t u32Chnl, EM_STREAM_TYPE_T enType,
                               vx_data_callback pCallBack, void* pContext);
int vx_plat_decode_video_stop(uint32_t u32Chnl, EM_STREAM_TYPE_T enType);
int vx_plat_decode_send_vdata(uint32_t u32Chnl, const uint8_t* pu8Data, uint32_t u32Len,
                              uint64_t u64Pts);
int vx_plat_decode_query_state(uint32_t u32Chnl, EM_STREAM_TYPE_T enType);
int vx_plat_decode_set_videofunc(uint32_t u32Cmd, void* pData, int32_t s32Len);

int vx_plat_decode_rgn_start(uint32_t u32LogoType);
int vx_plat_decode_rgn_stop(void);
// Shows the status-screen text on the OSD regions while they run; 0.
int vx_plat_decode_refresh_rgn(const _VX_RGN_INFO_S* pstRgnInfo);

#endif
