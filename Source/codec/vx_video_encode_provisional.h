#ifndef VX_VIDEO_ENCODE_PROVISIONAL_H
#define VX_VIDEO_ENCODE_PROVISIONAL_H

// PROVISIONAL: the video encode pipeline's entry points that the codec facade calls, until the
// video encode module lands; its header (vx_ss524v100_video_encode.h) replaces this file at the
// merge. Until then every call succeeds without encoding anything.

#include "vx_codec_info.h"

#include <stdint.h>

int vx_plat_encode_video_init(uint32_t u32Chnl, const _vx_venc_info* pstVEncInfo);
int vx_plat_encode_video_start(uint32_t u32Chnl, EM_STREAM_TYPE_T enType,
                               vx_data_callback pCallBack, void* pContext);
int vx_plat_encode_video_stop(uint32_t u32Chnl, EM_STREAM_TYPE_T enType);
int vx_plat_encode_video_uninit(uint32_t u32Chnl);
int vx_plat_encode_request_idr(uint32_t u32Chnl, EM_STREAM_TYPE_T enType);
int vx_plat_encode_set_bitrate(uint32_t u32VencChn, uint32_t u32BitRate, uint32_t u32Cbr);

#endif
