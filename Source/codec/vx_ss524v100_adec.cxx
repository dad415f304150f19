/*
 * Creates and destroys a decoder channel through the SDK and hands the SDK's own code back, so
 * callers compare with 0 and not with -1. Nothing is remembered between the calls: the caller
 * pairs each successful start with a stop.
 */
#include "vx_ss524v100_adec.h"

#include "vx_log.h"

#include "ss_mpi_adec.h"

static const char* const kLogger = "core.decode_adec";

int vx_adec_start(int32_t s32AdecChn, int32_t enPayloadType)
{
    ss_adec_attr_aac stAac = {};
    stAac.trans_type = SS_AAC_TRANS_TYPE_ADTS;
    ss_adec_chn_attr stAttr = {};
    stAttr.type = enPayloadType;
    stAttr.buf_size = VX_ADEC_BUF_FRAMES;
    stAttr.mode = SS_ADEC_MODE_STREAM;
    // Only AAC comes with codec attributes; any other payload type passes null here.
    stAttr.value = enPayloadType == SS_PT_AAC ? &stAac : nullptr;
    int32_t s32Ret = ot_mpi_adec_create_chn(s32AdecChn, &stAttr);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_adec_create_chn(%d) failed with %#x!", s32AdecChn,
               s32Ret);
        return s32Ret;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_adec_start success");
    return 0;
}

int vx_adec_stop(int32_t s32AdecChn)
{
    int32_t s32Ret = ot_mpi_adec_destroy_chn(s32AdecChn);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_adec_destroy_chn(%d) failed with %#x", s32AdecChn,
               s32Ret);
        return s32Ret;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_adec_stop success");
    return 0;
}
