/*
 * Holds the codec configuration and takes a channel from none through inited to started and back.
 * Init opens the AV buffer and starts a checker thread; Start hands m_stCodecInfo to the codec and
 * launches the decode thread for H.264 or H.265. The checker compares the transmitter's video mode
 * with the last one applied, and a difference goes through _setCodecInfo to _restart. Setters save
 * a parameter first and then update the same configuration. m_mutex guards this state, and since
 * locked methods call each other, it must allow its owner to lock it again.
 */
#include "VXCodecMng.h"

#include "FrozenFrame.h"
#include "JitterBuffer.h"
#include "TimeMs.h"
#include "VXAVBufMng.h"
#include "VXGuiMng.h"
#include "VXIpcMng.h"
#include "VXMediaTransMng.h"
#include "VXNetCfgMng.h"
#include "VXNetComm5GMng.h"
#include "VXNetCommMng.h"
#include "VXOutputMng.h"
#include "vx_log.h"
#include "vx_param.h"
#include "vx_param_def.h"
#include "vx_soc.h"
#include "vx_ss524v100_video_decode.h"

#include <unistd.h>

namespace {

// Init, CleanUp and ClearStreamBuf work with channels 0 and 1, while Start and Stop accept channel
// 0 only.
const uint32_t kChannelCount = 2;

const uint32_t kLogoSize = VX_SIZE_1920X1080;
const uint32_t kLogoFps = 60;
// Start value for the size lookup in _setCodecInfo, which stands if the lookup writes no size.
const uint32_t kSizeUnset = 19;

const int kLinkWifi24G = 0;
const int kLinkWifi5G = 1;
const int kTransModeUnicast = 0;
const int kTransModeBroadcast = 1;

// Both ends are included. A mode outside the range, such as 73, does not trigger the
// supported-source restart even if the resolution lookup knows it.
const int32_t kFirstSupportedMode = 13;
const int32_t kLastSupportedMode = 72;

const int64_t kCheckPeriodMs = 800;
// The pause between checks is slept in slices, 40 of them for 800 ms, so that ending the thread
// does not wait out the whole period.
const useconds_t kCheckSliceUs = 20 * 1000;

const uint32_t kIpcPeerUpgrade = 1;
const uint32_t kIpcCodecStartFailed = 181;

// A link alone is not enough: a connected transmitter with video status 0 counts as having no
// source.
bool SourcePresent(const _vx_tx_info& stInfo)
{
    return stInfo.bConnectStatus == 1 &&
           (stInfo.bVideoSrcStatus == 1 || stInfo.bVideoSrcStatus == 2);
}

int SetOutputsPaused(uint8_t u8Pause)
{
    return vx_interface_codec_set_videofunc(VX_VIDEOFUNC_OUTPUT, &u8Pause, 1);
}

}  // namespace

// Only loads the configuration. The checker thread begins in Init and the decoder in Start.
CVXCodecMng::CVXCodecMng() : CThread(0, 0, 0, "CVXCodecMng")
{
    _updateCodecParam();
}

CVXCodecMng::~CVXCodecMng()
{
    // The process may end without CleanUp: nothing of ours may run on after the object.
    DestroyThread(1, 1);
    // Cleared after the checker has ended, as a restart by the checker would set it again. Flag 0
    // is enough because Start launches a thread for channel 0 only.
    m_u8DecodeRun[0] = 0;
    for (std::thread& thread : m_pDecodeThread)
        if (thread.joinable())
            thread.join();
}

_vx_codec_info CVXCodecMng::CodecInfo()
{
    CMutexLocker lock(m_mutex);
    return m_stCodecInfo;
}

// Builds the configuration from the stored parameters and fixed defaults. If either read fails, it
// stays zeroed with payload 0 and the result is -1.
int CVXCodecMng::_updateCodecParam()
{
    CMutexLocker lock(m_mutex);
    _vx_param_debuginfo stDebug;
    _vx_param_userinfo stUser;
    m_stCodecInfo = {};
    if (vx_param_get(VX_PARAM_GROUP_DEVICE, EM_DEBUG_PARAM_INFO, &stDebug, sizeof(stDebug)) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "EM_FACTORY_FILE_PARAM error");
        _setPayLoad(0);
        return -1;
    }
    if (vx_param_get(VX_PARAM_GROUP_DEVICE, EM_USER_PARAM_INFO, &stUser, sizeof(stUser)) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_param_get EM_USER_PARAM_INFO error!");
        _setPayLoad(0);
        return -1;
    }
    m_stCodecInfo.u8Flags = VX_CODEC_FLAG_DECODER;
    vx_vdec_info& stVDec = m_stCodecInfo.stVDecInfo;
    _vx_video_stream_info& stVideo = stVDec.stVideoInfo[0];
    stVDec.u8Reserved = (stUser.sencemode == 1 || stUser.sencemode == 2) ? 1 : 0;
    // The logo is the starting state: Start then runs the codec without a decode thread until
    // _checkDecodeInfo or SetStreamType brings a stream type.
    _setPayLoad(kPayLoadLogo);
    stVideo.enSize = kLogoSize;
    stVideo.enRcMode = 0;
    stVideo.u32BitRate = 8000;
    stVideo.u32SrcFps = kLogoFps;
    stVideo.u32DstFps = 60;
    stVideo.u32Gop = 60;
    stVideo.u32VideoInterlaced = 0;
    stVideo.u8LogoType = uint8_t(stUser.logotype);
    stVideo.u8SendData = 0;
    stVideo.u8ClearLastFrame = uint8_t(stDebug.clearLastFrame);
    CVXOutputMng::instance()->SetFreezeStatus(stVideo.u8ClearLastFrame);
    vx_adec_info& stAudio = m_stCodecInfo.stADecInfo;
    stAudio.enType = VX_AUDIO_TYPE_AAC;
    stAudio.u32SampleRate = 48000;
    stAudio.u16SoundMode = 1;
    // An AAC frame carries 1024 samples, about 21.3 ms at 48000 Hz.
    stAudio.u32PtNumPerFrm = 1024;
    stAudio.u32FrmNum = 30;
    return 0;
}

// Keeps the configuration and the copy read by the decode thread equal, so the payload should be
// changed through here alone. Callers hold m_mutex.
void CVXCodecMng::_setPayLoad(uint32_t u32PayLoad)
{
    m_stCodecInfo.stVDecInfo.stVideoInfo[0].enPayLoad = u32PayLoad;
    m_u32PayLoad = u32PayLoad;
}

// Returns 1 when the channel is inited, also if it was before, 0 for a bad channel or a failed
// open, and 255 when the user parameters cannot be read.
int CVXCodecMng::Init(uint32_t chn)
{
    CMutexLocker lock(m_mutex);
    _vx_param_userinfo stUser;
    if (vx_param_get(VX_PARAM_GROUP_DEVICE, EM_USER_PARAM_INFO, &stUser, sizeof(stUser)) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_param_get EM_USER_PARAM_INFO error!");
        return 255;
    }
    // Done before the channel checks, so a repeated Init still refreshes the scene mode and logo
    // type.
    m_s32SceneMode = stUser.sencemode;
    m_stCodecInfo.stVDecInfo.stVideoInfo[0].u8LogoType = uint8_t(stUser.logotype);
    if (chn >= kChannelCount) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Bad param.");
        return 0;
    }
    if (m_u8ChnState[chn] != kStateNone) {
        VX_LOG(kLogger, VX_LOG_ERROR, "already inited");
        return 1;
    }
    // The handle belongs to the channel until CleanUp closes it, and the state moves to inited
    // only once it is valid.
    m_hAvBuf[chn] = CVXAVBufMng::instance()->open(chn, VX_AVBUF_MODE_READ);
    if (m_hAvBuf[chn] == nullptr) {
        // Without its channel the decoder would never get a frame: not inited.
        VX_LOG(kLogger, VX_LOG_ERROR, "open avbuf error");
        return 0;
    }
    m_u8ChnState[chn] = kStateInited;
    VX_LOG(kLogger, VX_LOG_ERROR, "CVXCodecMng chn[%d]Init OK", int(chn));
    m_stLostFrame[chn].u64AudioQueryMs = uint64_t(GetMonoTimeMs());
    // Created once and kept through CleanUp, so a later Init uses the same object.
    if (!m_pFrozenFrame)
        m_pFrozenFrame = std::make_shared<FrozenFrame>();
    // The check runs while a channel is inited: before, it has nothing to restart, and a
    // manager made only for its other services (the status screens' text) starts no thread.
    CreateThread(0);
    return 1;
}

int CVXCodecMng::CleanUp(uint32_t chn)
{
    // The check restarts the decoder: it ends before the channel goes.
    DestroyThread(1, 1);
    // Locked only after the checker is gone: the checker takes m_mutex itself, and waiting for it
    // with the lock held could block both.
    CMutexLocker lock(m_mutex);
    if (chn >= kChannelCount || m_u8ChnState[chn] == kStateNone) {
        VX_LOG(kLogger, VX_LOG_ERROR, "not inited");
        return 1;
    }
    // Stop joins the decode thread, which reads from this handle, so it has to come before the
    // close.
    if (m_u8ChnState[chn] == kStateStarted)
        Stop(chn);
    CVXAVBufMng::instance()->close(m_hAvBuf[chn]);
    m_hAvBuf[chn] = nullptr;
    m_u8ChnState[chn] = kStateNone;
    VX_LOG(kLogger, VX_LOG_ERROR, "CVXCodecMng chn[%d] CleanUp OK", int(chn));
    m_stLostFrame[chn].u64AudioQueryMs = uint64_t(GetMonoTimeMs());
    return 1;
}

// Sent when the codec's deinit fails, both from Stop and from the undo step in Start.
void CVXCodecMng::_reportDeinitFailure()
{
    CVXIpcMng::instance()->SendMsg(kIpcPeerUpgrade, kIpcCodecStartFailed, nullptr, 0);
}

// Returns 1 when the channel runs, also if it ran already, and 0 on failure. A failure leaves the
// state unchanged, so Start can be called again.
int CVXCodecMng::Start(uint32_t chn)
{
    CMutexLocker lock(m_mutex);
    if (chn != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Bad param.");
        return 0;
    }
    if (m_u8ChnState[chn] == kStateStarted) {
        VX_LOG(kLogger, VX_LOG_ERROR, "already Start");
        return 1;
    }
    if (vx_interface_codec_init(kSlot, &m_stCodecInfo) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_interface_codec_init error");
        return 0;
    }
    // The audio stream is started only if the main one succeeded. Failure of either undoes the
    // init above.
    if (vx_interface_codec_start(kSlot, EM_STREAM_TYPE_MAIN, nullptr, nullptr) != 0 ||
        vx_interface_codec_start(kSlot, EM_STREAM_TYPE_AUDIO, nullptr, nullptr) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_interface_codec_start error");
        if (vx_interface_codec_deinit(kSlot) != 0)
            _reportDeinitFailure();
        return 0;
    }
    // Done before the thread exists, so that it begins with an emptied channel and waits for the
    // start of a group.
    ClearStreamBuf(chn);
    m_u8GotIdr = 0;
    JitterBuffer::getInstance().SendResetResult();
    // Must be set before the thread is created, or its loop could see 0 and end at once.
    m_u8DecodeRun[chn] = 1;
    VX_LOG(kLogger, VX_LOG_DEBUG, "m_isH265[%d]", int(m_isH265.load()));
    const uint32_t u32PayLoad = m_stCodecInfo.stVDecInfo.stVideoInfo[0].enPayLoad;
    if (u32PayLoad == kPayLoadH264 || u32PayLoad == kPayLoadH265) {
        // Assigning over a joinable std::thread would terminate the process, so the old thread
        // must have been joined in Stop.
        m_pDecodeThread[chn] = std::thread(DecodeThreadBody, this);
        m_bDecodeLoop = true;
    }
    m_u8ChnState[chn] = kStateStarted;
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXCodecMng chn[%d] start OK", int(chn));
    m_u8DecStarted = 1;
    if (m_pFrozenFrame)
        m_pFrozenFrame->StartCatchYuv();
    return 1;
}

// Returns 1 when the channel is stopped, also if it was before, and 0 for a channel other than 0.
// The YUV catch is stopped in each case, ahead of these checks.
int CVXCodecMng::Stop(uint32_t chn)
{
    CMutexLocker lock(m_mutex);
    if (m_pFrozenFrame)
        m_pFrozenFrame->StopCatchYuv();
    if (chn != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Bad param.");
        return 0;
    }
    if (m_u8ChnState[chn] != kStateStarted) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already Stop");
        return 1;
    }
    CVXNetCfgMng* netcfg = CVXNetCfgMng::instance();
    if (netcfg->GetTransMode() == kTransModeBroadcast)
        CVXMediaTransMng::instance()->BroacastRecieverClear();
    // The flag goes down before the join, or the loop would not end. The join happens with m_mutex
    // held, so the decode thread must not lock that mutex.
    m_u8DecodeRun[chn] = 0;
    // A thread whose loop already ended, because SetStreamType or _setCodecInfo cleared the flag,
    // is still joinable and must be collected here.
    if (m_pDecodeThread[chn].joinable())
        m_pDecodeThread[chn].join();
    m_bDecodeLoop = false;
    if (netcfg->GetTransMode() == kTransModeUnicast)
        CVXMediaTransMng::instance()->ClearUnicastMediaPacketMap();
    // Errors from here on are logged or reported but do not stop the teardown, so the channel ends
    // as inited and can be started again.
    if (vx_interface_codec_stop(kSlot, EM_STREAM_TYPE_MAIN) != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_interface_codec_stop  VIDEO error");
    if (vx_interface_codec_stop(kSlot, EM_STREAM_TYPE_AUDIO) != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_interface_codec_stop  AUDIO error");
    if (vx_interface_codec_deinit(kSlot) != 0)
        _reportDeinitFailure();
    m_u8ChnState[chn] = kStateInited;
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXCodecMng chn[%d] stop OK", int(chn));
    JitterBuffer::getInstance().SendResetResult();
    m_u8GotIdr = 0;
    m_u8DecStarted = 0;
    return 1;
}

void CVXCodecMng::ThreadProc()
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXCodecMng _checkDecodeInfo init");
    while (m_bRunning) {
        _checkDecodeInfo(0);
        const int64_t s64Until = GetMonoTimeMs() + kCheckPeriodMs;
        while (m_bRunning && GetMonoTimeMs() < s64Until)
            usleep(kCheckSliceUs);
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXCodecMng ThreadProc exit");
}

// Replaces the managers as the source of the check's input; an empty function brings them back.
// The callback runs under m_sourceMutex, so it must not call this method.
void CVXCodecMng::SetCheckInputSource(VXCheckInputSource source)
{
    std::lock_guard<std::mutex> lock(m_sourceMutex);
    m_checkSource = std::move(source);
}

void CVXCodecMng::_getInputSource(_vx_tx_info* pstInfo, int link)
{
    *pstInfo = {};
    // Filled from the common manager first. In unicast mode the 5G link then asks its own manager;
    // in broadcast mode both links keep this one answer.
    CVXNetCommMng::instance()->GetTXInfo(pstInfo);
    if (CVXNetCfgMng::instance()->GetTransMode() == kTransModeBroadcast)
        return;
    if (link == kLinkWifi5G)
        CVXNetComm5GMng::instance()->GetTXInfo(pstInfo);
}

// Runs once per check period and acts only on a difference: a lost source, a new unsupported mode
// or a new supported one. The remembered mode and presence keep the same event from restarting the
// decoder again and again.
void CVXCodecMng::_checkDecodeInfo(uint32_t chn)
{
    _vx_hip_inputinfo stInput = {1920, 1080, 60, 0, 0, 0};
    bool bUnsupported = false;
    bool bChanged = false;
    CVXNetCfgMng* netcfg = CVXNetCfgMng::instance();
    if (netcfg->GetLocalTransMode() < 0)
        return;

    _vx_check_input stCheck = {};
    {
        std::lock_guard<std::mutex> lock(m_sourceMutex);
        if (m_checkSource) {
            m_checkSource(&stCheck);
        } else {
            _getInputSource(&stCheck.stTx5G, kLinkWifi5G);
            _getInputSource(&stCheck.stTx24G, kLinkWifi24G);
            stCheck.s32GuiInited = CVXGuiMng::instance()->GuiGetInitStatus();
        }
    }
    _vx_tx_info stTx = stCheck.stTx5G;
    // 5G is preferred in unicast mode. The 2.4G report is used if 5G is disconnected, or if 5G has
    // video status 0 and 2.4G another value. With status 1 on 5G and 2 on 2.4G, 5G stays.
    if (netcfg->GetTransMode() == kTransModeUnicast) {
        if (stCheck.stTx5G.bConnectStatus != 1) {
            VX_LOG(kLogger, VX_LOG_DEBUG,
                   "5G disconnect bConnectStatus:%d, bVideoSrcStatus:%d, use 2.4G bConnectStatus: "
                   "%d, bVideoSrcStatus:%d ",
                   stCheck.stTx5G.bConnectStatus, stCheck.stTx5G.bVideoSrcStatus,
                   stCheck.stTx24G.bConnectStatus, stCheck.stTx24G.bVideoSrcStatus);
            stTx = stCheck.stTx24G;
        } else if (stCheck.stTx5G.bVideoSrcStatus != stCheck.stTx24G.bVideoSrcStatus &&
                   stCheck.stTx5G.bVideoSrcStatus == 0) {
            stTx = stCheck.stTx24G;
        }
    }

    // Taken only now, so the source callback and the link queries above run without holding
    // m_mutex.
    CMutexLocker lock(m_mutex);
    const int32_t s32Mode = int32_t(stTx.u32VideoMode);
    if (SourcePresent(stTx)) {
        m_s32VideoPresent[chn] = 1;
        stInput.u32VideoPresent = 1;
        if (vx_interface_codec_resolution2sizeInfo(stTx.u32VideoMode, &stInput.u32Width,
                                                   &stInput.u32Height, &stInput.u32FrameRate,
                                                   &stInput.u32Interlaced) == -1)
            bUnsupported = true;
    }
    if (!SourcePresent(stTx)) {
        // True only at the first check after a source was present; clearing the flag below keeps
        // later checks quiet.
        if (m_s32VideoPresent[chn] == 1) {
            VX_LOG(kLogger, VX_LOG_DEBUG, "input lost,bConnectStatus: %d, bVideoSrcStatus:%d ",
                   stTx.bConnectStatus, stTx.bVideoSrcStatus);
            stInput.u32VideoPresent = 0;
            // Overwrites the current payload so that _setCodecInfo finds a difference even when
            // size and frame rate stay the same.
            _setPayLoad(kPayLoadReapply);
            m_s32VideoPresent[chn] = 0;
            m_s32LastViMode[chn] = 0;
            bChanged = true;
            CVXNetCommMng::instance()->SetTriggerStatus(0);
            CVXOutputMng::instance()->SetGs2972Trigger(0);
        }
    } else if (bUnsupported) {
        if (s32Mode != m_s32LastViMode[chn] && stCheck.s32GuiInited) {
            VX_LOG(kLogger, VX_LOG_DEBUG,
                   "recv not support video source, ch:%d, ori resolution:%d, unsupport video "
                   "source resoultion:%d ",
                   int(chn), m_s32LastViMode[chn], s32Mode);
            // Treated as no video from here on, although a source is connected, so _setCodecInfo
            // shows the last frame or the logo.
            stInput.u32VideoPresent = 0;
            _setPayLoad(kPayLoadReapply);
            // Remembered at once, so the same unsupported mode is handled a single time.
            m_s32LastViMode[chn] = s32Mode;
            bChanged = true;
        }
    } else if (s32Mode >= kFirstSupportedMode && s32Mode <= kLastSupportedMode &&
               s32Mode != m_s32LastViMode[chn] && stCheck.s32GuiInited) {
        VX_LOG(kLogger, VX_LOG_DEBUG,
               "recv support video source, ch:%d, ori resolution:%d, support video source "
               "resoultion:%d ",
               int(chn), m_s32LastViMode[chn], s32Mode);
        // The mode is not remembered here but after it was applied below. While the channel is not
        // started, each check finds the change again, and the first one after Start applies it.
        _setPayLoad(kPayLoadReapply);
        bChanged = true;
    }

    if (bChanged && m_u8ChnState[chn] == kStateStarted) {
        stInput.s8H265 = stTx.u32StreamType == 1 ? 1 : 0;
        VX_LOG(kLogger, VX_LOG_DEBUG, "code recv u8StreamType:%d s8H265: %d",
               int(stTx.u32StreamType), int(stInput.s8H265));
        _setCodecInfo(chn, stInput);
        CVXOutputMng::instance()->SetGs2972Handle(VX_VI_MODE_E(s32Mode));
        // After mode 16 was applied, the next check compares 16 with 16 and does nothing. Without
        // video the value is 0, so the same mode coming back counts as new.
        m_s32LastViMode[chn] = m_s32VideoPresent[chn] == 1 ? s32Mode : 0;
    }
}

// One lock spans both steps, so no other locked method can get in between. The result is that of
// Start.
int CVXCodecMng::_restart(uint32_t chn)
{
    CMutexLocker lock(m_mutex);
    Stop(chn);
    return Start(chn);
}

// Compares the input with the current configuration, takes over what differs and restarts the
// decoder at most once. Always returns 0, so a failed restart shows only in the log.
int CVXCodecMng::_setCodecInfo(uint32_t chn, const _vx_hip_inputinfo& stInput)
{
    CMutexLocker lock(m_mutex);
    _vx_video_stream_info& stVideo = m_stCodecInfo.stVDecInfo.stVideoInfo[0];
    bool bChanged = false;
    // The keep-last-frame case: the outputs are paused and the decode loop is told to end, but the
    // codec stays up and the channel stays started. The thread is joined by the next Stop.
    if (!stInput.u32VideoPresent && stVideo.u8ClearLastFrame == 0) {
        stVideo.u8SendData = 0;
        if (m_u8ChnState[chn] == kStateStarted && stVideo.enPayLoad != kPayLoadLogo) {
            SetOutputsPaused(1);
            m_u8DecodeRun[chn] = 0;
        }
        VX_LOG(kLogger, VX_LOG_DEBUG, "no video source, keep last frame!!!");
        return 0;
    }
    if (stInput.u32VideoPresent) {
        uint32_t u32Size = kSizeUnset;
        vx_interface_codec_size2resolution(int32_t(stInput.u32Width), int32_t(stInput.u32Height),
                                           &u32Size);
        if (stVideo.enSize != u32Size) {
            stVideo.enSize = u32Size;
            bChanged = true;
        }
        if (stVideo.u32SrcFps != stInput.u32FrameRate) {
            stVideo.u32SrcFps = stInput.u32FrameRate;
            bChanged = true;
        }
        if (stVideo.u32VideoInterlaced != stInput.u32Interlaced) {
            stVideo.u32VideoInterlaced = stInput.u32Interlaced;
            bChanged = true;
        }
        // The H.265 flag, 0 or 1, is itself used as the payload number.
        if (stVideo.enPayLoad != uint32_t(stInput.s8H265)) {
            _setPayLoad(uint32_t(stInput.s8H265));
            // Has to be set before _restart, because the new thread picks its loop from it.
            m_isH265 = stVideo.enPayLoad == kPayLoadH265;
            VX_LOG(kLogger, VX_LOG_DEBUG, "change docode streamtype:%d, s8H265:%d",
                   int(stVideo.enPayLoad), int(stInput.s8H265));
            bChanged = true;
        }
    } else if (stVideo.enPayLoad != kPayLoadLogo) {
        _setPayLoad(kPayLoadLogo);
        stVideo.enSize = kLogoSize;
        stVideo.u32SrcFps = kLogoFps;
        stVideo.u32VideoInterlaced = 0;
        bChanged = true;
    }
    // Differences are gathered first, so a change from 1080p60 to 720p50 costs one restart and not
    // two.
    if (bChanged) {
        stVideo.u8SendData = 1;
        VX_LOG(kLogger, VX_LOG_DEBUG,
               "g_VXDecodeMng change docode ch:%d enSize:%d u32VideoInterlaced:%d u8AoFlag:%d "
               "u32SrcFps:%d enPayLoad:%d",
               int(chn), int(stVideo.enSize), int(stVideo.u32VideoInterlaced), 0,
               int(stVideo.u32SrcFps), int(stVideo.enPayLoad));
        VX_LOG(kLogger, VX_LOG_DEBUG, "start decode reset");
        _restart(chn);
        VX_LOG(kLogger, VX_LOG_DEBUG, "nSendFlag:%d", int(stVideo.u8SendData));
    }
    return 0;
}

int CVXCodecMng::SetStreamType(uint8_t u8StreamType)
{
    CMutexLocker lock(m_mutex);
    m_isH265 = u8StreamType != 0;
    const uint32_t u32Type = u8StreamType == 0   ? kPayLoadH264
                             : u8StreamType == 1 ? kPayLoadH265
                                                 : kPayLoadLogo;
    uint32_t& enPayLoad = m_stCodecInfo.stVDecInfo.stVideoInfo[0].enPayLoad;
    // Compared before the new payload is stored. On a change the running loop is told to end,
    // since it handles only the type it was started for.
    if (u32Type != enPayLoad) {
        m_u8DecodeRun[0] = 0;
        VX_LOG(kLogger, VX_LOG_DEBUG, "stop stream u8StreamType:%d, streamtype:%d",
               int(u8StreamType), int(enPayLoad));
    }
    _setPayLoad(u32Type);
    VX_LOG(kLogger, VX_LOG_DEBUG, "set code SetStreamType:%d", int(u8StreamType));
    return 0;
}

int CVXCodecMng::SetClearLastFrame(uint8_t u8Value)
{
    CMutexLocker lock(m_mutex);
    uint8_t& u8Clear = m_stCodecInfo.stVDecInfo.stVideoInfo[0].u8ClearLastFrame;
    if (u8Clear == u8Value)
        return 0;
    // Saved before the value in memory changes. If saving fails, the old value stays, so a
    // repeated call is not taken for "no change" and tries again.
    if (vx_param_update<_vx_param_debuginfo>(
            VX_PARAM_GROUP_DEVICE, EM_DEBUG_PARAM_INFO,
            [u8Value](_vx_param_debuginfo& stDebug) { stDebug.clearLastFrame = u8Value; }) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Set device file param error.");
        return -1;
    }
    u8Clear = u8Value;
    CVXOutputMng::instance()->SetFreezeStatus(u8Value);
    return 0;
}

int CVXCodecMng::SetSceneMode(uint32_t u32Mode)
{
    CMutexLocker lock(m_mutex);
    if (int32_t(u32Mode) == m_s32SceneMode)
        return 0;
    if (vx_param_update<_vx_param_userinfo>(
            VX_PARAM_GROUP_DEVICE, EM_USER_PARAM_INFO,
            [u32Mode](_vx_param_userinfo& stUser) { stUser.sencemode = int32_t(u32Mode); }) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_param_get EM_USER_PARAM_INFO error!");
        return -1;
    }
    m_s32SceneMode = int32_t(u32Mode);
    vx_vdec_info& stVDec = m_stCodecInfo.stVDecInfo;
    const uint8_t u8LowLatency = u32Mode == 1 ? 1 : 0;
    if (stVDec.u8Reserved != u8LowLatency) {
        stVDec.u8Reserved = u8LowLatency;
        // Only a running H.264 configuration is restarted at once; for the others the new value
        // waits in the configuration until the next Start.
        if (stVDec.stVideoInfo[0].enPayLoad == kPayLoadH264) {
            stVDec.stVideoInfo[0].u8SendData = 1;
            _restart(0);
        }
    }
    return 0;
}

int32_t CVXCodecMng::GetSceneMode()
{
    CMutexLocker lock(m_mutex);
    return m_s32SceneMode;
}

int CVXCodecMng::SetLogoType(uint8_t u8Type)
{
    CMutexLocker lock(m_mutex);
    if (vx_param_update<_vx_param_userinfo>(
            VX_PARAM_GROUP_DEVICE, EM_USER_PARAM_INFO,
            [u8Type](_vx_param_userinfo& stUser) { stUser.logotype = u8Type; }) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_param_get EM_USER_PARAM_INFO error!");
        return -1;
    }
    // No restart here: the codec receives the type with the configuration that Start passes to it.
    m_stCodecInfo.stVDecInfo.stVideoInfo[0].u8LogoType = u8Type;
    return 0;
}

// Pauses the outputs and nothing more; the decode thread goes on reading. FreezingLastFrame is the
// counterpart that resumes them.
int CVXCodecMng::FreezeLastFrame()
{
    CMutexLocker lock(m_mutex);
    // Only a running H.264 / H.265 decoder has a last frame to keep.
    const uint32_t u32PayLoad = m_stCodecInfo.stVDecInfo.stVideoInfo[0].enPayLoad;
    if (m_u8ChnState[0] != kStateStarted ||
        (u32PayLoad != kPayLoadH264 && u32PayLoad != kPayLoadH265)) {
        VX_LOG(kLogger, VX_LOG_DEBUG,
               "It is not start to decode or the decoding is not H264/H265.");
        return -1;
    }
    SetOutputsPaused(1);
    VX_LOG(kLogger, VX_LOG_DEBUG, "keep last frame!!!");
    return 0;
}

int CVXCodecMng::FreezingLastFrame()
{
    CMutexLocker lock(m_mutex);
    if (m_u8ChnState[0] != kStateStarted &&
        m_stCodecInfo.stVDecInfo.stVideoInfo[0].enPayLoad != kPayLoadH264) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "It is not start to decode or the decoding is not H264.");
        return -1;
    }
    SetOutputsPaused(0);
    // What piled up during the freeze is thrown away. The rest of a cut group cannot be decoded
    // properly, so the flag below makes video wait for the next group start.
    CVXAVBufMng::instance()->reset(m_hAvBuf[0]);
    m_u32WaitIFrame = 1;
    VX_LOG(kLogger, VX_LOG_DEBUG, "Display!!!");
    return 0;
}

// Takes no lock itself; Start calls it with m_mutex held. The channel test covers the buffer reset
// only, so the last frame is cleared and the wait flag set for any number.
int CVXCodecMng::ClearStreamBuf(uint32_t chn)
{
    if (chn < kChannelCount && m_hAvBuf[chn] != nullptr)
        CVXAVBufMng::instance()->reset(m_hAvBuf[chn]);
    const int s32Ret = vx_interface_codec_set_videofunc(VX_VIDEOFUNC_CLEAR_LAST_FRAME, nullptr, 0);
    m_u32WaitIFrame = 1;
    return s32Ret;
}

int CVXCodecMng::BufReset()
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "### BufReset!!");
    m_u8GotIdr = 0;
    if (m_hAvBuf[0] != nullptr)
        CVXAVBufMng::instance()->reset(m_hAvBuf[0]);
    JitterBuffer::getInstance().SendResetResult();
    return 0;
}

// Sets back the flag that _setCodecInfo clears when the source is lost and the last frame is kept.
// It changes the configuration only.
void CVXCodecMng::EnableSendFlag()
{
    CMutexLocker lock(m_mutex);
    m_stCodecInfo.stVDecInfo.stVideoInfo[0].u8SendData = 1;
    VX_LOG(kLogger, VX_LOG_DEBUG, "nSendFlag:%d", 1);
}

// Takes no lock and checks no channel state; the pointer and the result pass straight through.
int CVXCodecMng::SetRgnData(_VX_RGN_INFO_S* pstRgnInfo)
{
    return vx_interface_codec_renew_rgn(pstRgnInfo);
}
