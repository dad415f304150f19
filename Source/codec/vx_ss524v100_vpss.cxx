/*
 * Wraps the SDK's video processing calls so that a caller can build a picture path from plain
 * numbers. A group is created and started first, then its channels are configured and enabled, and
 * the bind calls connect a video input or decoder in front of it or a video output behind it. No
 * state is kept here, so the caller has to give the same numbers again to unbind, stop and
 * destroy. The receiver build switch selects the group's input format, the channel's frame queue
 * setting and whether quick send is compiled in.
 */
#include "vx_ss524v100_vpss.h"

#include "ss_mpi_sys.h"
#include "vx_log.h"
#include "vx_soc_build.h"

static const char* const kLogger = "codec.vpss";

#if VX_RECEIVER_BUILD
// The receiver's display chain runs on 4:2:0 pictures that its channels hand straight on.
static const int32_t kGroupPixelFormat = SS_PIXEL_FORMAT_YUV_SP_420;
static const int32_t kChannelFrameQueue = 0;

// Quick send on the channel, no backup frame in the group; 0 or -1.
static int vx_vpss_set_quick_send(int32_t s32Grp, int32_t s32Chn)
{
    // Quick send is set for one channel, but the backup frame is switched off for the whole group,
    // so the second call also affects the group's other channels.
    int32_t s32Ret = ss_mpi_vpss_enable_quick_send(s32Grp, s32Chn);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vpss_enable_quick_send failed with %#x", s32Ret);
        return -1;
    }
    s32Ret = ss_mpi_vpss_disable_backup_frame(s32Grp);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vpss_disable_backup_frame failed with %#x", s32Ret);
        return -1;
    }
    return 0;
}
#else
// The transmitter's groups take the captured 4:2:2 pictures; its channels keep the latest ones
// for the encoder.
static const int32_t kGroupPixelFormat = SS_PIXEL_FORMAT_YUV_SP_422;
static const int32_t kChannelFrameQueue = 1;
#endif

int vx_vpss_create_grp(int32_t s32Grp, const ss_size* pstSize)
{
    if (pstSize == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter");
        return -1;
    }
    // Zeroed first, so that fields not set below reach the SDK as 0 and not as stack contents.
    ss_vpss_grp_attr stGrpAttr = {};
    stGrpAttr.max_width = pstSize->width;
    stGrpAttr.max_height = pstSize->height;
    stGrpAttr.pixel_format = kGroupPixelFormat;
    stGrpAttr.frame_rate = ss_frame_rate_ctrl{-1, -1};
    int32_t s32Ret = ot_mpi_vpss_create_grp(s32Grp, &stGrpAttr);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR,
               "ot_mpi_vpss_create_grp failed with %#x! max_width = %d, max_height =%d", s32Ret,
               stGrpAttr.max_width, stGrpAttr.max_height);
        return -1;
    }
    s32Ret = ot_mpi_vpss_start_grp(s32Grp);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vpss_start_grp failed with %#x", s32Ret);
        // The group already exists at this point. The caller sees only -1 and cannot tell which
        // step failed, so the group has to be removed here or it would be left behind.
        ot_mpi_vpss_destroy_grp(s32Grp);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_vpss_create_grp succcess.");
    return 0;
}

int vx_vpss_start_chn(int32_t s32Grp, int32_t s32Chn, const ss_size* pstSize,
                      int32_t s32SrcFrameRate, int32_t s32DstFrameRate, uint8_t u8QuickSend)
{
    if (pstSize == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter");
        return -1;
    }
#if VX_RECEIVER_BUILD
    // Done before the channel is enabled, so its first picture already goes out this way. Only the
    // value 1 counts; 0 or 2 leaves both settings alone.
    if (u8QuickSend == 1 && vx_vpss_set_quick_send(s32Grp, s32Chn) != 0)
        return -1;
#else
    (void)u8QuickSend;
#endif
    ss_vpss_chn_attr stChnAttr = {};
    // The current attributes are read first and then changed, so fields not assigned below keep
    // the values the SDK reports.
    int32_t s32Ret = ot_mpi_vpss_get_chn_attr(s32Grp, s32Chn, &stChnAttr);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vpss_get_chn_attr failed with %#x", s32Ret);
        return -1;
    }
    stChnAttr.mirror_en = 0;
    stChnAttr.flip_en = 0;
    stChnAttr.chn_mode = SS_VPSS_CHN_MODE_USER;
    stChnAttr.width = pstSize->width;
    stChnAttr.height = pstSize->height;
    stChnAttr.video_format = 0;
    stChnAttr.frame_queue_en = kChannelFrameQueue;
    stChnAttr.pixel_format = SS_PIXEL_FORMAT_YUV_SP_420;
    stChnAttr.compress_mode = 0;
    stChnAttr.dynamic_range = 0;
    // The rates work as a pair: 60 and 30, for example, let half of the pictures through.
    stChnAttr.frame_rate = ss_frame_rate_ctrl{s32SrcFrameRate, s32DstFrameRate};
    s32Ret = ot_mpi_vpss_set_chn_attr(s32Grp, s32Chn, &stChnAttr);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vpss_set_chn_attr failed with %#x", s32Ret);
        return -1;
    }
    // Enabling comes last, so the channel never runs with half of its settings; a failure in an
    // earlier step returns with the channel not enabled by this call.
    s32Ret = ot_mpi_vpss_enable_chn(s32Grp, s32Chn);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vpss_enable_chn failed with %#x", s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_vpss_start_chn [%d]successed", s32Chn);
    return 0;
}

// Disables just this channel. The group and its bindings are not touched and need their own calls.
int vx_vpss_stop_chn(int32_t s32Grp, int32_t s32Chn)
{
    int32_t s32Ret = ot_mpi_vpss_disable_chn(s32Grp, s32Chn);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vpss_disable_chn failed with %#x", s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_vpss_stop_chn [%d]successed", s32Chn);
    return 0;
}

int vx_vpss_destroy_grp(int32_t s32Grp)
{
    // Kept apart from s32Ret, which the second call overwrites: a failed stop followed by a
    // successful destroy still returns -1.
    int s32Result = 0;
    int32_t s32Ret = ot_mpi_vpss_stop_grp(s32Grp);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vpss_stop_grp failed with %#x", s32Ret);
        s32Result = -1;
    }
    s32Ret = ot_mpi_vpss_destroy_grp(s32Grp);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vpss_destroy_grp failed with %#x", s32Ret);
        s32Result = -1;
    }
    if (s32Result == 0)
        VX_LOG(kLogger, VX_LOG_TRACE, "vx_vpss_destroy_grp succcess.");
    return s32Result;
}

// Binds or unbinds src -> dst. A failure names the SDK call, prefixed with the caller's name
// when one is given.
static int vx_vpss_link(bool bBind, ss_mpp_chn stSrc, ss_mpp_chn stDst, const char* pszCaller)
{
    // Both ends are this function's own copies, so their addresses can be passed on even though
    // the callers build them as temporaries.
    int32_t s32Ret = bBind ? ot_mpi_sys_bind(&stSrc, &stDst) : ot_mpi_sys_unbind(&stSrc, &stDst);
    if (s32Ret == 0)
        return 0;
    if (pszCaller != nullptr)
        VX_LOG(kLogger, VX_LOG_ERROR,
               bBind ? "[%s] ot_mpi_sys_bind:failed with %#x!"
                     : "[%s] ot_mpi_sys_unbind:failed with %#x!",
               pszCaller, s32Ret);
    else
        VX_LOG(kLogger, VX_LOG_ERROR,
               bBind ? "ot_mpi_sys_bind failed with %#x!" : "ot_mpi_sys_unbind failed with %#x!",
               s32Ret);
    return -1;
}

// An end is given as module, device, channel, and for processing the group takes the device place.
// The arguments start with the destination: (0, 1, 2, 3) links input device 2, channel 3 to group
// 0, channel 1.
int vx_vpss_bindvi(int32_t s32Grp, int32_t s32Chn, int32_t s32ViDev, int32_t s32ViChn)
{
    return vx_vpss_link(true, {SS_ID_VI, s32ViDev, s32ViChn}, {SS_ID_VPSS, s32Grp, s32Chn},
                        nullptr);
}

int vx_vpss_unbindvi(int32_t s32Grp, int32_t s32Chn, int32_t s32ViDev, int32_t s32ViChn)
{
    return vx_vpss_link(false, {SS_ID_VI, s32ViDev, s32ViChn}, {SS_ID_VPSS, s32Grp, s32Chn},
                        nullptr);
}

// Here the source comes first: (3, 5) links decoder channel 3 to group 5. The decoder's device and
// the group's channel are fixed at 0.
int vx_vpss_bind_vdec(int32_t s32VdecChn, int32_t s32Grp)
{
    return vx_vpss_link(true, {SS_ID_VDEC, 0, s32VdecChn}, {SS_ID_VPSS, s32Grp, 0}, nullptr);
}

int vx_vpss_unbind_vdec(int32_t s32VdecChn, int32_t s32Grp)
{
    return vx_vpss_link(false, {SS_ID_VDEC, 0, s32VdecChn}, {SS_ID_VPSS, s32Grp, 0}, nullptr);
}

// Processing is the source this time, and the video layer takes the device place of the
// destination.
int vx_vpss_bind_vo(int32_t s32Grp, int32_t s32Chn, int32_t s32VoLayer, int32_t s32VoChn)
{
    return vx_vpss_link(true, {SS_ID_VPSS, s32Grp, s32Chn}, {SS_ID_VO, s32VoLayer, s32VoChn},
                        "vx_vpss_bind_vo");
}

int vx_vpss_unbind_vo(int32_t s32Grp, int32_t s32Chn, int32_t s32VoLayer, int32_t s32VoChn)
{
    return vx_vpss_link(false, {SS_ID_VPSS, s32Grp, s32Chn}, {SS_ID_VO, s32VoLayer, s32VoChn},
                        "vx_vpss_unbind_vo");
}
