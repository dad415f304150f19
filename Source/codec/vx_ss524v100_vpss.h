#ifndef VX_SS524V100_VPSS_H
#define VX_SS524V100_VPSS_H

// Video processing: groups, their channels and the bindings that feed and drain them. Each
// call returns 0, or -1 after logging the failing SDK call with its code.

#include "ss_mpi_vpss.h"

#include <stdint.h>

// Creates and starts a group for pictures up to the size (a group that cannot be started is
// destroyed again). The group takes 4:2:2 pictures in the transmitter, 4:2:0 in the receiver.
int vx_vpss_create_grp(int32_t s32Grp, const ss_size* pstSize);
// Enables a channel that makes 4:2:0 pictures of the size, with frame-rate control from the
// source to the destination rate (-1 and -1 for none). The transmitter keeps the latest pictures
// for the encoder to take and ignores u8QuickSend; the receiver keeps none, and with
// u8QuickSend 1 first switches the channel to quick send and the group's backup frame off.
int vx_vpss_start_chn(int32_t s32Grp, int32_t s32Chn, const ss_size* pstSize,
                      int32_t s32SrcFrameRate, int32_t s32DstFrameRate, uint8_t u8QuickSend = 0);
int vx_vpss_stop_chn(int32_t s32Grp, int32_t s32Chn);
// Stops and destroys a group; both steps are tried, -1 when either failed.
int vx_vpss_destroy_grp(int32_t s32Grp);

// Video input (device, channel) -> processing (group, channel).
int vx_vpss_bindvi(int32_t s32Grp, int32_t s32Chn, int32_t s32ViDev, int32_t s32ViChn);
int vx_vpss_unbindvi(int32_t s32Grp, int32_t s32Chn, int32_t s32ViDev, int32_t s32ViChn);
// Video decoder channel -> processing group (channel 0).
int vx_vpss_bind_vdec(int32_t s32VdecChn, int32_t s32Grp);
int vx_vpss_unbind_vdec(int32_t s32VdecChn, int32_t s32Grp);
// Processing (group, channel) -> video output (layer, channel).
int vx_vpss_bind_vo(int32_t s32Grp, int32_t s32Chn, int32_t s32VoLayer, int32_t s32VoChn);
int vx_vpss_unbind_vo(int32_t s32Grp, int32_t s32Chn, int32_t s32VoLayer, int32_t s32VoChn);

#endif
