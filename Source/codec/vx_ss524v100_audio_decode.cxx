/*
 * Decodes AAC frames and plays them on two outputs at the same time. Init registers the AAC
 * decoder and creates the decoder channel, start brings up each output and binds it to that
 * channel, and from then on a frame sent to the decoder is played by the SDK without further
 * calls. Before each frame the fill of the decoder and of the HDMI output is measured, and too
 * large a backlog is dropped. Stop and uninit undo the two stages in reverse, so the outputs are
 * released before the channel that feeds them.
 */
#include "vx_ss524v100_audio_decode.h"

#include "vx_log.h"
#include "vx_soc_build.h"
#include "vx_ss524v100_adec.h"
#include "vx_ss524v100_ao.h"

#include "ss_mpi_adec.h"
#include "ss_mpi_ao.h"

#include <securec.h>
#include <stdio.h>

static const char* const kLogger = "core.audio_dec";

// Setup, bindings, fill queries and clearing all work on this channel, whereas
// vx_plat_decode_recv_audio sends to the channel its caller names.
static const int32_t kAdecChn = 0;

// Set as the last step of init and cleared only after the channel has stopped, so an uninit that
// failed can be called again.
static uint8_t s_u8Init = 0;
// A copy, so the caller's block need not outlive init. It is all zero until the first init.
static vx_adec_info s_stADecInfo;

int vx_plat_decode_audio_init(uint32_t u32Chnl, const vx_adec_info* pstADecInfo)
{
    if (u32Chnl >= VX_SOC_SLOT_COUNT) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter, %d!", u32Chnl);
        return -1;
    }
    // A repeated init returns before it looks at the information block, so the block stored first
    // stays in force.
    if (s_u8Init) {
        VX_LOG(kLogger, VX_LOG_WARN, "already inited");
        return 0;
    }
    if (pstADecInfo == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter");
        return -1;
    }
    memcpy_s(&s_stADecInfo, sizeof(s_stADecInfo), pstADecInfo, sizeof(*pstADecInfo));
    // The registration comes first because the channel below is created for the AAC payload type.
    if (ss_mpi_adec_aac_init() != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_adec_aac_init error");
        return -1;
    }
    if (vx_adec_start(kAdecChn, SS_PT_AAC) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "adec_start error");
        return -1;
    }
    s_u8Init = 1;
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat_decode_audio_init success.");
    return 0;
}

int vx_plat_decode_audio_uninit(uint32_t u32Chnl)
{
    (void)u32Chnl;
    // A decoder never brought up has nothing to release (the facade undoes a failed init so).
    if (!s_u8Init)
        return 0;
    if (vx_adec_stop(kAdecChn) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "adec_stop error");
        return -1;
    }
    s_u8Init = 0;
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat_decode_audio_uninit success.");
    return 0;
}

int vx_plat_decode_start_audio(uint32_t u32Chnl)
{
    (void)u32Chnl;
    // The output is started before it is bound, so its channel is already enabled when the decoder
    // is connected. The same decoder channel is bound again to the I2S output below, which is how
    // both play the same sound.
    if (vx_ao_start(VX_AO_DEV_HDMI, &s_stADecInfo) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ao_1_start error");
        return -1;
    }
    if (vx_ao_bindadec(VX_AO_DEV_HDMI, vx_ao_chn_of(VX_AO_DEV_HDMI), kAdecChn) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ao_1_bindadec error");
        return -1;
    }
    if (vx_ao_start(VX_AO_DEV_I2S, &s_stADecInfo) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ao_0_start error");
        return -1;
    }
    if (vx_ao_bindadec(VX_AO_DEV_I2S, vx_ao_chn_of(VX_AO_DEV_I2S), kAdecChn) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ao_0_bindadec error");
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat_decode_start_audio success.");
    return 0;
}

int vx_plat_decode_stop_audio(uint32_t u32Chnl)
{
    (void)u32Chnl;
    if (vx_ao_stop(VX_AO_DEV_HDMI) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ao_1_stop error");
        return -1;
    }
    if (vx_ao_unbindadec(VX_AO_DEV_HDMI, vx_ao_chn_of(VX_AO_DEV_HDMI), kAdecChn) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ao_1_unbindadec error");
        return -1;
    }
    if (vx_ao_stop(VX_AO_DEV_I2S) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ao_0_stop error");
        return -1;
    }
    if (vx_ao_unbindadec(VX_AO_DEV_I2S, vx_ao_chn_of(VX_AO_DEV_I2S), kAdecChn) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ao_0_unbindadec error");
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat_decode_stop_audio success.");
    return 0;
}

// Where a failed query is reported: the log (feeding) or standard output (the fill state).
typedef void (*vx_query_report)(const char* pszFormat, int32_t s32Ret);

// The busy buffers of the decoder and of the HDMI output's channel; false (reported through
// pfnReport) when a query fails.
static bool vx_audio_busy(uint32_t* pu32AdecBusy, uint32_t* pu32AoBusy, vx_query_report pfnReport)
{
    // Only the HDMI output is asked. The I2S output plays from the same decoder channel, but its
    // own queue does not count.
    ss_ao_chn_state stAoState = {};
    int32_t s32Ret =
        ss_mpi_ao_query_chn_status(VX_AO_DEV_HDMI, vx_ao_chn_of(VX_AO_DEV_HDMI), &stAoState);
    if (s32Ret != 0) {
        pfnReport("------ss_mpi_ao_query_chn_status error[0x%x]\n", s32Ret);
        return false;
    }
    // Both counts are written only after both queries have succeeded, so on failure the caller's
    // values are unchanged.
    ss_adec_chn_state stAdecState = {};
    s32Ret = ss_mpi_adec_query_chn_status(kAdecChn, &stAdecState);
    if (s32Ret != 0) {
        pfnReport("------ss_mpi_adec_query_chn_status error[0x%x]\n", s32Ret);
        return false;
    }
    *pu32AdecBusy = stAdecState.buf_busy_num;
    *pu32AoBusy = stAoState.chn_busy_num;
    return true;
}

// The format is handed on as it is, so it must contain exactly one integer conversion, as the two
// in vx_audio_busy do. The same holds for vx_report_to_stdout.
static void vx_report_to_log(const char* pszFormat, int32_t s32Ret)
{
    VX_LOG(kLogger, VX_LOG_ERROR, pszFormat, s32Ret);
}

static void vx_report_to_stdout(const char* pszFormat, int32_t s32Ret)
{
    printf(pszFormat, s32Ret);
}

// Drops what waits in the decoder and on the HDMI output's channel.
static void vx_audio_clear_backlog(void)
{
    int32_t s32AdecRet = ss_mpi_adec_clr_chn_buf(kAdecChn);
    if (s32AdecRet != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to ss_mpi_adec_clr_chn_buf, ret:%#x", s32AdecRet);
    // The output is cleared even when clearing the decoder failed. Sound left queued here would
    // still play late.
    int32_t s32AoRet = ss_mpi_ao_clr_chn_buf(VX_AO_DEV_HDMI, vx_ao_chn_of(VX_AO_DEV_HDMI));
    if (s32AoRet != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "Failed to ss_mpi_ao_clr_chn_buf, ret:%#x", s32AoRet);
    if (s32AdecRet == 0 && s32AoRet == 0)
        VX_LOG(kLogger, VX_LOG_DEBUG, "Success to clear audio buffer");
}

int vx_plat_decode_recv_audio(uint32_t u32Chnl, uint32_t u32AdecChn, const uint8_t* pu8Data,
                              uint32_t u32Len)
{
    (void)u32Chnl;
    uint32_t u32AdecBusy = 0, u32AoBusy = 0;
    if (!vx_audio_busy(&u32AdecBusy, &u32AoBusy, vx_report_to_log))
        return -1;
    // With 4 buffers busy in the decoder and 2 on the output the sum is 6 and nothing is dropped;
    // with 4 and 3 it is 7 and both are cleared. This happens before the send, so the new frame
    // itself survives.
    if (u32AdecBusy + u32AoBusy > VX_AUDIO_DECODE_MAX_BUSY)
        vx_audio_clear_backlog();
    ss_audio_stream stStream = {};
    // The SDK's structure holds a non-const pointer; the cast only satisfies its type, and nothing
    // here writes to the data.
    stStream.stream = const_cast<uint8_t*>(pu8Data);
    stStream.len = u32Len;
    // An AAC-LC frame lasts 1024 / 48000 = 21.3 ms, so two last 42.7 ms, which rounds up to the 43
    // ms waited at most.
    int32_t s32Ret =
        ss_mpi_adec_send_stream(int32_t(u32AdecChn), &stStream, VX_AUDIO_DECODE_SEND_TIMEOUT_MS);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_adec_send_stream failed with %#x", s32Ret);
        return -1;
    }
    return 0;
}

int vx_plat_decode_audio_query_state(uint32_t u32Chnl, uint32_t u32Index)
{
    (void)u32Chnl;
    (void)u32Index;
    uint32_t u32AdecBusy = 0, u32AoBusy = 0;
    // Measures as the feeding path does but never clears anything, so a query does not disturb
    // playback.
    if (!vx_audio_busy(&u32AdecBusy, &u32AoBusy, vx_report_to_stdout))
        return -1;
    if (u32AdecBusy + u32AoBusy > VX_AUDIO_DECODE_MAX_BUSY)
        printf("------[ADEC] buff query : %d, [AO] buff query : %d\n", u32AdecBusy, u32AoBusy);
    return int(u32AdecBusy + u32AoBusy);
}
