/*
 * Captures sound, encodes it as AAC and hands each encoded frame to a callback. Init stores the
 * settings, picks the input device and starts it; start creates the encoder channel and binds it
 * to that input. Frames then arrive on the encoder's own thread in vx_plat_encode_audio_stream_cb,
 * which looks up the receiver by channel number and passes them on. Stop ends that thread before
 * uninit takes the input away. The control calls and the thread share s_stAencChn, where the
 * atomic started flag guards the callback and its context.
 */
#include "vx_ss524v100_audio_encode.h"

#include "vx_log.h"
#include "vx_ss524v100_aenc.h"
#include "vx_ss524v100_ai.h"
#include "vx_soc_build.h"

#include "ss_mpi_aenc.h"

#include <securec.h>

#include <atomic>

static const char* const kLogger = "core.audio_enc";

static const uint32_t kSlotCount = VX_SOC_SLOT_COUNT;
static const int32_t kAiChn = 0;
static const int32_t kAencChn = 0;

// The module's callback area of one audio encoder channel.
struct vx_audio_encode_chn {
    // Written by the control path and read by the encoder thread. It is set after the callback and
    // context, so a thread that sees it set also sees those two.
    std::atomic<uint8_t> u8Started{0};
    vx_data_callback pCallBack = nullptr;
    void* pContext = nullptr;
};

// Chosen by init and used by start, stop and uninit, so it must not change while the input runs.
// An input type other than SDI or HDMI keeps the device chosen before, which is 0 at first.
static int32_t s_s32AiDev = 0;
// A copy, because start reads the audio settings from it long after init has returned.
static _vx_aenc_info s_stAEncInfo;
// Start fills only the entry of kAencChn. Another entry stays unstarted, and frames for its
// channel are dropped.
static vx_audio_encode_chn s_stAencChn[VX_AENC_MAX_CHN];

// The input attributes: the board's I2S input at its fixed rate, buffering from the stream.
static ss_aio_attr audio_input_attr(const _vx_audio_info* pstInfo)
{
    ss_aio_attr stAttr = {};
    stAttr.sample_rate = VX_AI_SAMPLE_RATE;
    stAttr.bit_width = SS_AUDIO_BIT_WIDTH_16;
    // As an I2S slave the input follows the clock of the chip that delivers the sound.
    stAttr.work_mode = SS_AIO_MODE_I2S_SLAVE;
    stAttr.snd_mode = SS_AUDIO_SOUND_MODE_STEREO;
    stAttr.expand_flag = pstInfo->u32ExpandFlag;
    stAttr.frame_num = pstInfo->u32FrmNum;
    stAttr.point_num_per_frame = pstInfo->u32PtNumPerFrm;
    stAttr.chn_cnt = 2;
    stAttr.clk_sel = pstInfo->u32ClkSel;
    stAttr.i2s_type = SS_AIO_I2S_TYPE_EXTERN;
    return stAttr;
}

static int audio_input_start(int32_t s32AiDev, const _vx_audio_info* pstInfo)
{
    ss_aio_attr stAttr = audio_input_attr(pstInfo);
    if (vx_ai_create(s32AiDev, &stAttr) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_ai_create error");
        return -1;
    }
    if (vx_ai_start_chn(s32AiDev, &stAttr) != 0) {
        // The device is already enabled at this point, so it is disabled again and a failed start
        // leaves no input running.
        vx_ai_destroy(s32AiDev);
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_ai_start_chn error");
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat3521d_ai_start successed!");
    return 0;
}

int vx_plat_encode_audio_init(uint32_t u32Chnl, const _vx_aenc_info* pstAEncInfo)
{
    if (u32Chnl >= kSlotCount) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter, %d!", u32Chnl);
        return -1;
    }
    if (pstAEncInfo == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter");
        return -1;
    }
    memcpy_s(&s_stAEncInfo, sizeof(s_stAEncInfo), pstAEncInfo, sizeof(*pstAEncInfo));
    if (pstAEncInfo->u8InputType == VX_CODEC_INPUT_SDI)
        s_s32AiDev = 1;
    else if (pstAEncInfo->u8InputType == VX_CODEC_INPUT_HDMI)
        s_s32AiDev = 0;
    if (ss_mpi_aenc_aac_init() != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "AAC Init failed!");
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_hisi3521d_aacinit success!");
    if (audio_input_start(s_s32AiDev, &s_stAEncInfo.stAudioInfo) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_plat3521d_ai_start error");
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat_encode_audio_init successed.");
    return 0;
}

int vx_plat_encode_audio_start(uint32_t u32Chnl, EM_STREAM_TYPE_T enType,
                               vx_data_callback pCallBack, void* pContext)
{
    (void)u32Chnl;
    // The type is only checked: all three accepted types run on the same encoder channel and are
    // delivered as the audio type.
    if (enType != EM_STREAM_TYPE_MAIN && enType != EM_STREAM_TYPE_SUB &&
        enType != EM_STREAM_TYPE_AUDIO) {
        VX_LOG(kLogger, VX_LOG_ERROR, "EM_STREAM_TYPE_T->error :%d", enType);
        return -1;
    }
    vx_audio_encode_chn& stChn = s_stAencChn[kAencChn];
    stChn.pCallBack = pCallBack;
    stChn.pContext = pContext;
    // Set before the encoder starts, because its thread may deliver the first frame before
    // vx_aenc_start_chn returns, and a frame that finds the flag clear is dropped.
    stChn.u8Started = 1;
    int s32Ret = -1;
    if (vx_aenc_create_chn(kAencChn, &s_stAEncInfo.stAudioInfo) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_aenc_create_chn error");
    } else if (vx_aenc_start_chn(s_s32AiDev, kAiChn, kAencChn, vx_plat_encode_audio_stream_cb,
                                 &s_stAencChn) != 0) {
        // The channel was created by the step before, so it is destroyed here; otherwise the next
        // start would find it still in place.
        vx_aenc_destroy_chn(kAencChn);
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_aenc_start_chn error");
    } else {
        s32Ret = 0;
    }
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_plat3521d_venc_start: error!!!");
        stChn.u8Started = 0;
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat_encode_audio_start successed.");
    return 0;
}

int vx_plat_encode_audio_stop(uint32_t u32Chnl, EM_STREAM_TYPE_T enType)
{
    (void)enType;
    if (u32Chnl > 1) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    // This joins the thread and unbinds the input, so nothing is taking frames from the channel
    // when it is destroyed below.
    vx_aenc_stop_chn(s_s32AiDev, kAiChn, kAencChn);
    if (vx_aenc_destroy_chn(kAencChn) != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_aenc_destroy_chn error");
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat3521d_aenc_stop successed.");
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat_encode_audio_stop successed.");
    return 0;
}

static int audio_input_stop(int32_t s32AiDev)
{
    // Both steps are tried even if the first one fails, and a failure in either gives -1.
    int s32Ret = 0;
    if (vx_ai_stop_chn(s32AiDev, kAiChn) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_ai_stop_chn 0 error");
        s32Ret = -1;
    }
    if (vx_ai_destroy(s32AiDev) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_ai_destroy error");
        s32Ret = -1;
    }
    if (s32Ret == 0)
        VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat3521_ai_stop successed.");
    return s32Ret;
}

int vx_plat_encode_audio_uninit(uint32_t u32Chnl)
{
    (void)u32Chnl;
    // The input goes first; if it cannot be stopped, the AAC encoder stays registered.
    if (audio_input_stop(s_s32AiDev) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_hisi3521d_aacdeinit error");
        return -1;
    }
    if (ss_mpi_aenc_aac_deinit() != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "AAC DeInit failed!");
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_hisi3521d_aacdeinit success!");
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_plat_encode_audio_uninit end.");
    return 0;
}

int vx_plat_encode_audio_stream_cb(int32_t s32AencChn, _vx_frame_info* pstFrameInfo, void* pContext)
{
    (void)pContext;
    // The channel number is the index into s_stAencChn, so it is checked before use. The context
    // is not needed for the lookup.
    if (s32AencChn < 0 || s32AencChn >= VX_AENC_MAX_CHN)
        return 0;
    const vx_audio_encode_chn& stChn = s_stAencChn[s32AencChn];
    EM_STREAM_TYPE_T enType = s32AencChn == kAencChn ? EM_STREAM_TYPE_AUDIO : EM_STREAM_TYPE_MAIN;
    // Runs on the encoder thread, so a slow receiver delays the next frame. Its return value is
    // ignored, and the frame is valid only until it returns.
    if (stChn.u8Started && stChn.pCallBack != nullptr)
        stChn.pCallBack(0, enType, pstFrameInfo, stChn.pContext);
    return 0;
}
