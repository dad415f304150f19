/*
 * Brings a BT.1120 capture device and its channel up and down through the SDK's video input calls.
 * Creation chooses the buffer source, sets the device attributes and enables the device; a channel
 * is then bound to that device, described and enabled. Teardown runs the other way, channel before
 * device. No state is kept between calls, so the caller holds the device and channel numbers and
 * keeps to this order.
 */
#include "vx_ss524v100_vi.h"

#include "vx_log.h"

static const char* const kLogger = "codec.vi";

const ss_vi_dev_attr g_sample_vi_dev_attr_bt1120 = {
    SS_VI_INTF_MODE_BT1120,
    0,                 // one stream on the bus
    {0xFF0, 0xFF000},  // luma and chroma bits
    0,                 // rising clock edge
    1,                 // component order
    {0, 0, 0, 0},      // embedded sync
    1,                 // YUV
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

int vx_vi_create(int32_t s32ViDev)
{
    // The module parameters are read first and written back whole, so only the buffer source
    // changes and the other settings stay as found.
    ss_vi_mod_param stModParam = {};
    int32_t s32Ret = ot_mpi_vi_get_mod_param(&stModParam);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vi_get_mod_param failed with %#x!", s32Ret);
        return -1;
    }
    stModParam.vb_source = SS_VI_VB_SOURCE_COMMON;
    s32Ret = ot_mpi_vi_set_mod_param(&stModParam);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vi_set_mod_param failed with %#x!", s32Ret);
        return -1;
    }
    s32Ret = ot_mpi_vi_set_dev_attr(s32ViDev, &g_sample_vi_dev_attr_bt1120);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vi_set_dev_attr failed with %#x!", s32Ret);
        return -1;
    }
    s32Ret = ot_mpi_vi_enable_dev(s32ViDev);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vi_enable_dev failed with %#x!", s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_vi_create Dev[%d] successed.", s32ViDev);
    return 0;
}

int vx_vi_start_chnl(int32_t s32ViDev, int32_t s32ViChn, uint32_t u32Width, uint32_t u32Height,
                     uint32_t u32Interlaced)
{
    int32_t s32Ret = ss_mpi_vi_bind_chn(s32ViDev, s32ViChn);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "hi_mpi_vi_bind_chn failed with %#x!", s32Ret);
        return -1;
    }
    ss_vi_chn_attr stChnAttr = {};
    // The capture rectangle and the output size are equal, so the picture is taken uncropped and
    // unscaled: 1920 x 1080 gives a rectangle at 0,0 of that size and the same output size.
    stChnAttr.capture_rect = ss_rect{0, 0, u32Width, u32Height};
    stChnAttr.dst_size = ss_size{u32Width, u32Height};
    stChnAttr.capture_sel = SS_VI_CAPTURE_BOTH;
    // Exactly 1 selects interlaced; 0 and other values give progressive.
    stChnAttr.scan_mode = u32Interlaced == 1 ? SS_VI_SCAN_INTERLACED : SS_VI_SCAN_PROGRESSIVE;
    stChnAttr.pixel_format = SS_PIXEL_FORMAT_YUV_SP_422;
    stChnAttr.mirror_en = 0;
    stChnAttr.flip_en = 0;
    stChnAttr.frame_rate = ss_frame_rate_ctrl{-1, -1};
    s32Ret = ot_mpi_vi_set_chn_attr(s32ViDev, s32ViChn, &stChnAttr);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vi_set_chn_attr failed with %#x!", s32Ret);
        // The bind has already succeeded here, so it is taken back and the caller has no channel
        // to stop after a -1.
        ot_mpi_vi_unbind_chn(s32ViDev, s32ViChn);
        return -1;
    }
    s32Ret = ot_mpi_vi_enable_chn(s32ViDev, s32ViChn);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vi_enable_chn failed with %#x!", s32Ret);
        ot_mpi_vi_unbind_chn(s32ViDev, s32ViChn);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "[%d]success", s32ViChn);
    return 0;
}

int vx_vi_stop_chnl(int32_t s32ViDev, int32_t s32ViChn)
{
    // Disabled before it is unbound, the reverse of the start. If disabling fails the channel
    // stays bound, and the call returns at once.
    int32_t s32Ret = ot_mpi_vi_disable_chn(s32ViDev, s32ViChn);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vi_disable_chn failed with %#x!", s32Ret);
        return -1;
    }
    s32Ret = ot_mpi_vi_unbind_chn(s32ViDev, s32ViChn);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vi_unbind_chn failed with %#x!", s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "[%d]success", s32ViChn);
    return 0;
}

int vx_vi_destroy(int32_t s32ViDev)
{
    int32_t s32Ret = ot_mpi_vi_disable_dev(s32ViDev);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vi_disable_dev failed with %#x!", s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "Dev[%d]success", s32ViDev);
    return 0;
}
