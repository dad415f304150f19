/*
 * Runs AAC encoder channels that are fed by a bound audio input and delivers their frames through
 * a callback. The order is create, start, stop, destroy: start binds the input to the encoder and
 * launches one thread per channel, and stop joins that thread before it removes the binding. The
 * thread waits on the encoder's descriptor, gets a frame, describes it in the channel's header,
 * calls the callback and releases the frame. Start, stop and the thread share the channel's
 * context, whose running flag is cleared by a stop or by the thread itself.
 */
#include "vx_ss524v100_aenc.h"

#include "vx_log.h"
#include "vx_ss524v100_ai.h"
#include "vx_wait.h"

#include "ss_mpi_aenc.h"
#include "ss_mpi_sys.h"

#include <securec.h>
#include <sys/prctl.h>

static const char* const kLogger = "core.audio_aenc";

static const uint32_t kAacBitRate = 96000;
static const uint32_t kAencBufFrames = 30;

// One context per encoder channel, static because the channel's thread works through a pointer to
// it.
static vx_aenc_stream_ctx s_stAencCtx[VX_AENC_MAX_CHN];

static vx_aenc_stream_ctx* aenc_ctx(int32_t s32AencChn)
{
    return s32AencChn >= 0 && s32AencChn < VX_AENC_MAX_CHN ? &s_stAencCtx[s32AencChn] : nullptr;
}

int vx_aenc_create_chn(int32_t s32AencChn, const _vx_audio_info* pstAudioInfo)
{
    ss_aenc_attr_aac stAac = {};
    ss_aenc_chn_attr stAttr = {};
    stAttr.type = SS_PT_AAC;
    stAttr.point_num_per_frame = pstAudioInfo->u32PtNumPerFrm;
    stAttr.buf_size = kAencBufFrames;
    if (pstAudioInfo->enType == VX_AUDIO_TYPE_AAC) {
        stAac.aac_type = SS_AAC_TYPE_AACLC;
        stAac.bit_rate = kAacBitRate;
        stAac.sample_rate = VX_AI_SAMPLE_RATE;  // the rate the input delivers
        stAac.bit_width = SS_AUDIO_BIT_WIDTH_16;
        stAac.snd_mode = pstAudioInfo->u16SoundMode;
        stAac.trans_type = SS_AAC_TRANS_TYPE_ADTS;
        stAac.band_width = 0;
        // stAac is declared outside this block because the create call below receives the pointer
        // after the block has ended.
        stAttr.value = &stAac;
    }
    int32_t s32Ret = ot_mpi_aenc_create_chn(s32AencChn, &stAttr);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_aenc_create_chn failed with %#x!", s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_aenc_create_chn successed.");
    return 0;
}

int vx_aenc_start_chn(int32_t s32AiDev, int32_t s32AiChn, int32_t s32AencChn,
                      vx_aenc_stream_cb pCallBack, void* pContext)
{
    vx_aenc_stream_ctx* pstCtx = aenc_ctx(s32AencChn);
    // A thread that ended on an error stays joinable, so such a channel is refused here until
    // vx_aenc_stop_chn has joined it.
    if (pstCtx == nullptr || pstCtx->thread.joinable()) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_aenc_start_chnn error");
        return -1;
    }
    // The callback and its context are in place before the thread starts, so the first frame
    // already finds them.
    pstCtx->pCallBack = pCallBack;
    pstCtx->pContext = pContext;
    if (vx_aenc_bindai(s32AiDev, s32AiChn, s32AencChn) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_aenc_start_chnn error");
        return -1;
    }
    pstCtx->s32AencChn = s32AencChn;
    pstCtx->pDumpFile = nullptr;
    memset_s(&pstCtx->stFrameInfo, sizeof(pstCtx->stFrameInfo), 0, sizeof(pstCtx->stFrameInfo));
    // Set before the thread is created: the thread's loop tests it, and setting it afterwards
    // could overwrite the 0 of a thread that failed at once.
    pstCtx->u8Running = 1;
    pstCtx->thread = std::thread(vx_aenc_get_onestreamproc, pstCtx);
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_aenc_start_chn successed.");
    return 0;
}

int vx_aenc_stop_chn(int32_t s32AiDev, int32_t s32AiChn, int32_t s32AencChn)
{
    vx_aenc_stream_ctx* pstCtx = aenc_ctx(s32AencChn);
    if (pstCtx != nullptr) {
        // Once the join below returns, the callback is not called again and its context may go.
        // Stop must therefore not be called from the callback, where the thread would be joining
        // itself.
        pstCtx->u8Running = 0;
        // A thread that ended on an error is joined here as well.
        if (pstCtx->thread.joinable())
            pstCtx->thread.join();
    }
    // Done for a channel without a running thread too; a failure is logged in aenc_link and does
    // not change the result.
    vx_aenc_unbindai(s32AiDev, s32AiChn, s32AencChn);
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_aenc_stop_chn successed.");
    return 0;
}

int vx_aenc_destroy_chn(int32_t s32AencChn)
{
    int32_t s32Ret = ot_mpi_aenc_destroy_chn(s32AencChn);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_aenc_destroy_chn Aenc_chn[%d] failed with %#x!",
               s32AencChn, s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_aenc_destroy_chn successed.");
    return 0;
}

// Binds (or unbinds) audio input (device, channel) to the audio encoder channel.
static int aenc_link(bool bBind, int32_t s32AiDev, int32_t s32AiChn, int32_t s32AencChn)
{
    // Both directions build the same pair, so an unbind has to be given the device and channel
    // numbers that were used for the bind.
    const ss_mpp_chn stSrc = {SS_ID_AI, s32AiDev, s32AiChn};
    const ss_mpp_chn stDst = {SS_ID_AENC, 0, s32AencChn};
    int32_t s32Ret = bBind ? ss_mpi_sys_bind(&stSrc, &stDst) : ot_mpi_sys_unbind(&stSrc, &stDst);
    if (s32Ret < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "%s failed with %#x!",
               bBind ? "ss_mpi_sys_bind" : "ot_mpi_sys_unbind", s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "%s successed.", bBind ? "vx_aenc_bindai" : "vx_aenc_unbindai");
    return 0;
}

int vx_aenc_bindai(int32_t s32AiDev, int32_t s32AiChn, int32_t s32AencChn)
{
    return aenc_link(true, s32AiDev, s32AiChn, s32AencChn);
}

int vx_aenc_unbindai(int32_t s32AiDev, int32_t s32AiChn, int32_t s32AencChn)
{
    return aenc_link(false, s32AiDev, s32AiChn, s32AencChn);
}

// Fills the channel's header for one encoded frame.
static void aenc_fill_frame_info(_vx_frame_info* pstInfo, const ss_audio_stream* pstStream)
{
    vx_frame_info_fill_audio(pstInfo, uint32_t(uintptr_t(pstStream->stream)), pstStream->len,
                             pstStream->time_stamp, pstStream->seq);
}

void vx_aenc_get_onestreamproc(vx_aenc_stream_ctx* pstCtx)
{
    prctl(PR_SET_NAME, "hi_AencProc");
    const int32_t s32AencChn = pstCtx->s32AencChn;
    const int32_t s32Fd = ot_mpi_aenc_get_fd(s32AencChn);
    // Ending here leaves the thread joinable and the input bound, so the channel still needs its
    // stop.
    if (s32Fd < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_aenc_get_fd(%d) failed with %#x", s32AencChn, s32Fd);
        pstCtx->u8Running = 0;
        return;
    }
    while (pstCtx->u8Running) {
        // Bounded to 1 s, so that a cleared running flag is seen within a second.
        int s32Ready = vx_wait_fd(s32Fd, VX_WAIT_READ, 1000);
        if (s32Ready < 0)
            break;
        // Nothing arrived within the wait: go back and test the running flag again.
        if (s32Ready == 0)
            continue;
        ss_audio_stream stStream = {};
        // The descriptor has just been reported readable, so the call is given 0 and not a time to
        // wait.
        int32_t s32Ret = ot_mpi_aenc_get_stream(s32AencChn, &stStream, 0);
        if (s32Ret != 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, "--- ot_mpi_aenc_get_stream(%d), failed with %#x",
                   s32AencChn, s32Ret);
            // No frame was obtained, so there is nothing to release before leaving.
            pstCtx->u8Running = 0;
            return;
        }
        if (pstCtx->pDumpFile != nullptr)
            fwrite(stStream.stream, 1, stStream.len, pstCtx->pDumpFile);
        aenc_fill_frame_info(&pstCtx->stFrameInfo, &stStream);
        // The header holds the address of the encoder's data, not a copy. The data goes back to
        // the encoder in the release below and the next frame overwrites the header, so a callback
        // has to copy what it wants to keep before it returns.
        if (pstCtx->pCallBack != nullptr)
            pstCtx->pCallBack(s32AencChn, &pstCtx->stFrameInfo, pstCtx->pContext);
        s32Ret = ot_mpi_aenc_release_stream(s32AencChn, &stStream);
        if (s32Ret != 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, "--- ot_mpi_aenc_release_stream(%d), failed with %#x",
                   s32AencChn, s32Ret);
            pstCtx->u8Running = 0;
            return;
        }
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "--- AUDIO Aenc Proc exit");
    // Also covers the exit through a failed wait, which leaves the loop with the flag still set.
    pstCtx->u8Running = 0;
}
