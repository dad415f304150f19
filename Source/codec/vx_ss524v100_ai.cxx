/*
 * Brings an audio capture device up and down through the SDK and logs the result of the steps. No
 * state is kept between the calls, so the caller keeps the order: create the device, start its
 * channel, later stop the channel and destroy the device.
 */
#include "vx_ss524v100_ai.h"

#include "vx_log.h"

static const char* const kLogger = "core.audio_ai";

int vx_ai_create(int32_t s32AiDev, const ss_aio_attr* pstAttr)
{
    if (pstAttr == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_ai_create bad param");
        return -1;
    }
    // The attributes go in before the enable, because the device starts running with what is set
    // at that moment.
    int32_t s32Ret = ot_mpi_ai_set_pub_attr(s32AiDev, pstAttr);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_ai_set_pub_attr failed with %#x!", s32Ret);
        return -1;
    }
    s32Ret = ot_mpi_ai_enable(s32AiDev);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_ai_enable failed with %#x!", s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_ai_create successed.");
    return 0;
}

int vx_ai_start_chn(int32_t s32AiDev, const ss_aio_attr* pstAttr)
{
    if (pstAttr == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_ai_create bad param");
        return -1;
    }
    const int32_t s32AiChn = 0;
    // A failure here leaves the device enabled, so a caller that gives up must undo vx_ai_create
    // with vx_ai_destroy.
    if (ot_mpi_ai_enable_chn(s32AiDev, s32AiChn) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_ai_enable_chn error chn[%d]", s32AiChn);
        return -1;
    }
    return 0;
}

int vx_ai_stop_chn(int32_t s32AiDev, int32_t s32AiChn)
{
    int32_t s32Ret = ot_mpi_ai_disable_chn(s32AiDev, s32AiChn);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_ai_disable_chn failed with %#x!", s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_ai_stop_chn successed.");
    return 0;
}

int vx_ai_destroy(int32_t s32AiDev)
{
    int32_t s32Ret = ot_mpi_ai_disable(s32AiDev);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_ai_disable failed with %#x!", s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_ai_destroy success\n");
    return 0;
}
