/*
 * Builds, starts, stops and destroys decoder channels through the SDK. vx_vdec_init turns a
 * picture size and payload into channel attributes, creates the channel, lays the display settings
 * over the parameters the SDK reports for it, and sets the preview display mode. Reception is a
 * separate step: vx_vdec_start comes after a successful init, and vx_vdec_stop before
 * vx_vdec_uninit. No state is kept here between calls; the channel number alone names the channel.
 */
#include "vx_ss524v100_vdec.h"

#include "vx_log.h"

#include <stdio.h>

static const char* const kLogger = "core.vdec";

enum {
    VX_VDEC_FRAME_BUFS = 4,
    VX_VDEC_REF_FRAMES = 2,
    VX_VDEC_MAX_VIDEO_SIDE = 4096,
    VX_VDEC_MAX_PICTURE_SIDE = 16384,
};

// An unknown payload is not refused here: its 0 goes into the channel attributes, where it gets
// neither the video fields nor a tmv buffer, and on to the create call.
int32_t vx_vdec_payload_type(uint32_t u32PayLoad)
{
    switch (u32PayLoad) {
        case VX_VDEC_PAYLOAD_H264:
            return SS_PT_H264;
        case VX_VDEC_PAYLOAD_H265:
            return SS_PT_H265;
        case VX_VDEC_PAYLOAD_JPEG:
            return SS_PT_JPEG;
        default:
            return 0;
    }
}

static bool is_video(int32_t enType)
{
    return enType == SS_PT_H264 || enType == SS_PT_H265;
}

bool vx_vdec_size_supported(int32_t enType, uint32_t u32Width, uint32_t u32Height)
{
    if (is_video(enType))
        return u32Width <= VX_VDEC_MAX_VIDEO_SIDE && u32Height <= VX_VDEC_MAX_VIDEO_SIDE;
    if (enType == SS_PT_JPEG || enType == SS_PT_MJPEG)
        return u32Width <= VX_VDEC_MAX_PICTURE_SIDE && u32Height <= VX_VDEC_MAX_PICTURE_SIDE;
    return false;
}

// Division rather than masking, so the alignment need not be a power of two, only non-zero: 1921
// at 64 gives 1984 / 64 * 64 = 31 * 64 = 1984.
static uint32_t vx_align_up(uint32_t u32Value, uint32_t u32Align)
{
    return (u32Value + u32Align - 1) / u32Align * u32Align;
}

ss_vdec_chn_attr vx_vdec_chn_attr_of(const ss_size* pstSize, uint32_t u32PayLoad)
{
    ss_vdec_chn_attr stAttr = {};
    stAttr.type = vx_vdec_payload_type(u32PayLoad);
    stAttr.mode = SS_VDEC_SEND_MODE_FRAME;
    stAttr.pic_width = pstSize->width;
    stAttr.pic_height = pstSize->height;
    // Both sizes follow from the pixel count: 1920 x 1080 gives a stream_buf_size of 3110400 and a
    // frame_buf_size of 6220800. The product comes before the halving, so an odd count loses no
    // more than the fraction.
    stAttr.stream_buf_size = pstSize->width * pstSize->height * 3 / 2;
    stAttr.frame_buf_size = pstSize->width * pstSize->height * 3;
    stAttr.frame_buf_cnt = VX_VDEC_FRAME_BUFS;
    if (is_video(stAttr.type)) {
        stAttr.ref_frame_num = VX_VDEC_REF_FRAMES;
        stAttr.temporal_mvp_en = stAttr.type == SS_PT_H265 ? 1 : 0;
    }
    // Rows of 64 lines times four times the aligned width: 1920 x 1080 gives 17 * 4 * 1920 =
    // 130560. Above 4096 on a side, and for the other payloads, the size stays 0.
    if (stAttr.type == SS_PT_H265 &&
        vx_vdec_size_supported(stAttr.type, pstSize->width, pstSize->height))
        stAttr.tmv_buf_size = (pstSize->height + 63) / 64 * 4 * vx_align_up(pstSize->width, 64);
    return stAttr;
}

// The parameters of the display chain over those the channel was created with.
static void vx_vdec_adjust_param(ss_vdec_chn_param* pstParam, uint8_t u8LowLatency)
{
    // The type tested is the one in the SDK's own parameter record, so this has to run on a record
    // read back from the channel.
    if (is_video(pstParam->type)) {
        pstParam->display_frame_num = u8LowLatency == 1 ? 1 : 2;
        pstParam->err_threshold = 60;
        pstParam->dec_mode = 1;
        pstParam->out_order = 1;
        pstParam->compress_mode = 0;
        pstParam->video_format = 1;
        if (u8LowLatency == 1)
            pstParam->quick_mode = 1;
    } else if (pstParam->type == SS_PT_JPEG || pstParam->type == SS_PT_MJPEG) {
        pstParam->pixel_format = SS_PIXEL_FORMAT_YUV_SP_420;
        pstParam->alpha = 255;
    }
}

// The decoder's pictures come from its module pools.
static int vx_vdec_use_module_pools(void)
{
    // Read first, so that the write changes vb_source alone; a failed read skips the write and is
    // reported by the same check.
    ss_vdec_mod_param stModParam = {};
    int32_t s32Ret = ss_mpi_vdec_get_mod_param(&stModParam);
    if (s32Ret == 0) {
        stModParam.vb_source = SS_VB_SOURCE_MODULE;
        s32Ret = ss_mpi_vdec_set_mod_param(&stModParam);
    }
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vdec_get_mod_param failed! %#x!", s32Ret);
        return -1;
    }
    return 0;
}

int vx_vdec_init(int32_t s32Chn, const ss_size* pstSize, uint32_t u32PayLoad, uint8_t u8LowLatency)
{
    if (pstSize == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter");
        return -1;
    }
    ss_vdec_chn_attr stAttr = vx_vdec_chn_attr_of(pstSize, u32PayLoad);
    // Done before the channel exists, so a failure here has nothing to undo.
    if (u8LowLatency == 1 && vx_vdec_use_module_pools() != 0)
        return -1;
    int32_t s32Ret = ot_mpi_vdec_create_chn(s32Chn, &stAttr);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vdec_create_chn error: %#x!", s32Ret);
        return -1;
    }
    ss_vdec_chn_param stParam = {};
    s32Ret = ot_mpi_vdec_get_chn_param(s32Chn, &stParam);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vdec_get_chn_param error: %#x!", s32Ret);
        ss_mpi_vdec_destroy_chn(s32Chn);
        return -1;
    }
    vx_vdec_adjust_param(&stParam, u8LowLatency);
    s32Ret = ot_mpi_vdec_set_chn_param(s32Chn, &stParam);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vdec_set_chn_param error: %#x!", s32Ret);
        ss_mpi_vdec_destroy_chn(s32Chn);
        return -1;
    }
    s32Ret = ss_mpi_vdec_set_display_mode(s32Chn, SS_VDEC_DISPLAY_MODE_PREVIEW);
    if (s32Ret != 0) {
        ss_mpi_vdec_destroy_chn(s32Chn);
        printf("ss_mpi_vdec_destroy_chn error: %#x!\n", unsigned(s32Ret));
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "success!");
    return 0;
}

int vx_vdec_start(int32_t s32Chn)
{
    int32_t s32Ret = ss_mpi_vdec_start_recv_stream(s32Chn);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vdec_start_recv_stream error: %#x!", s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "success!");
    return 0;
}

int vx_vdec_stop(int32_t s32Chn)
{
    int32_t s32Ret = ss_mpi_vdec_stop_recv_stream(s32Chn);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vdec_stop_recv_stream error: %#x!", s32Ret);
        return -1;
    }
    return 0;
}

int vx_vdec_uninit(int32_t s32Chn)
{
    int32_t s32Ret = ss_mpi_vdec_destroy_chn(s32Chn);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vdec_destroy_chn error: %#x!", s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "success!");
    return 0;
}
