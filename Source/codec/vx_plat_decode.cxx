// The decoder side of a build without a decoder (see vx_plat_decode.h).
#include "vx_plat_decode.h"

// Calls that would need a decoder fail with -1, while stopping and uninitialising succeed, as
// there is nothing to release.
int vx_plat_decode_video_init(uint32_t, const vx_vdec_info*)
{
    return -1;
}

int vx_plat_decode_video_uninit(uint32_t)
{
    return 0;
}

int vx_plat_decode_video_start(uint32_t, EM_STREAM_TYPE_T, vx_data_callback, void*)
{
    return -1;
}

int vx_plat_decode_video_stop(uint32_t, EM_STREAM_TYPE_T)
{
    return 0;
}

int vx_plat_decode_send_vdata(uint32_t, const uint8_t*, uint32_t, uint64_t)
{
    return -1;
}

// The state is 0 for every channel and stream.
int vx_plat_decode_query_state(uint32_t, EM_STREAM_TYPE_T)
{
    return 0;
}

int vx_plat_decode_set_videofunc(uint32_t, void*, int32_t)
{
    return -1;
}

int vx_plat_decode_rgn_start(uint32_t)
{
    return -1;
}

int vx_plat_decode_rgn_stop(void)
{
    return 0;
}

// Succeeds without reading the text, unlike vx_plat_decode_rgn_start, which fails.
int vx_plat_decode_refresh_rgn(const _VX_RGN_INFO_S*)
{
    return 0;
}
