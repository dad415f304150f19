// PROVISIONAL stand-in of the video encode pipeline (see vx_video_encode_provisional.h).
#include "vx_video_encode_provisional.h"

// The parameters are unnamed because none is read, so a null encoder record gives 0 as well.
int vx_plat_encode_video_init(uint32_t, const _vx_venc_info*)
{
    return 0;
}

// The callback is neither stored nor called, so no stream data arrives through it.
int vx_plat_encode_video_start(uint32_t, EM_STREAM_TYPE_T, vx_data_callback, void*)
{
    return 0;
}

int vx_plat_encode_video_stop(uint32_t, EM_STREAM_TYPE_T)
{
    return 0;
}

int vx_plat_encode_video_uninit(uint32_t)
{
    return 0;
}

int vx_plat_encode_request_idr(uint32_t, EM_STREAM_TYPE_T)
{
    return 0;
}

int vx_plat_encode_set_bitrate(uint32_t, uint32_t, uint32_t)
{
    return 0;
}
