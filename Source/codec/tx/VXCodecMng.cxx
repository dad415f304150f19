/*
 * Runs the encoding side: it keeps the codec description, brings the encoder up and down, and
 * writes its output into two AV buffer channels. Control enters through SetVideoInputInfo, which
 * compares a reported source with the description and restarts the encoder when they differ. Data
 * enters through the static callback, which writes each frame as one record and counts the
 * successful writes; the timer thread watches these counts for a stall. Init has to come before
 * Start, and Stop before CleanUp. m_mutex guards the description and the parameters and is taken
 * inside m_startStopMutex, so it must not be held while calling Start.
 */
#include "VXCodecMng.h"

#include "TimeMs.h"
#include "VXAVBufMng.h"
#include "VXIpcMng.h"
#include "VXMediaTransMng.h"
#include "VXNetCfgMng.h"
#include "VXNetCommMng.h"
#include "vx_log.h"
#include "vx_misc.h"
#include "vx_param.h"
#include "vx_path.h"

#include <pthread.h>
#include <securec.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>

namespace {

const char* const kLogger = "sys.codec";

const uint32_t kSlot = 0;
const unsigned kChannelCount = 2;
const int kCodecParamFromCache = 1;
const int kCodecParamFromFile = 2;
// Unlike the read kinds above, these are bits that SetCodecPara tests one by one, so both targets
// can be given together.
const int kCodecParamToCache = 1;
const int kCodecParamToFile = 2;

// Bit rates (kbit/s): the accepted range of the stored ones and the defaults outside it.
const int32_t kMinBitRate = 1001;
const int32_t kMaxBitRate = 19999;
const uint32_t kDefaultBitRate[kChannelCount] = {8000, 3000};
// 4K streams sent by broadcast are capped.
const uint32_t kBroadcastUhdBitRate = 6000;
const int kTransModeBroadcast = 1;
// With this file present the main stream is held at 3000 kbit/s.
const char* const kLimitBitRateFile = "/opt/config/bitrate";
const uint32_t kLimitedBitRate = 3000;

// Records: above this a frame is suspicious, from this on it is dropped.
const uint32_t kLongRecord = 0xFFFFF;
const uint32_t kMaxRecord = 0x300000;

const uint64_t kIdrMinIntervalMs = 900;

const int64_t kTimerPeriodMs = 2000;
const auto kTimerSlice = std::chrono::milliseconds(20);
const unsigned kStallChecksBeforeReboot = 21;

const uint32_t kSrcFps = 60;
const uint32_t kVideoCmdClearLastFrame = 7;

// Both ends of the range are accepted: 1001 and 19999 stand, while 1000 gives 8000 for channel 0
// and 3000 for channel 1.
uint32_t BitRateOrDefault(int32_t s32Stored, unsigned index)
{
    return s32Stored >= kMinBitRate && s32Stored <= kMaxBitRate ? uint32_t(s32Stored)
                                                                : kDefaultBitRate[index];
}

uint32_t AudioSampleRate(int32_t s32Code)
{
    switch (s32Code) {
        case 7:
            return 32000;
        case 8:
            return 44100;
        default:
            return 48000;
    }
}

bool IsUhd(uint32_t enSize)
{
    return enSize == VX_SIZE_3840X2160 || enSize == VX_SIZE_4096X2160;
}

// A progressive rate a little below the nominal one counts as the nominal one.
uint32_t RoundProgressiveRate(uint32_t u32Rate)
{
    switch (u32Rate) {
        case 59:
            return 60;
        case 29:
            return 30;
        case 23:
            return 24;
        default:
            return u32Rate;
    }
}

// A GOP as long as the rate makes each GOP last one second: at 30 frames per second it holds 30
// frames.
void SetStreamRate(_vx_video_stream_info& stVideo, uint32_t u32Rate)
{
    stVideo.u32SrcFps = u32Rate;
    stVideo.u32DstFps = u32Rate;
    stVideo.u32Gop = u32Rate;
}

}  // namespace

CVXCodecMng::CVXCodecMng()
{
    // Zeroed before the read, so that bit rates a failed read leaves unfilled fall outside the
    // accepted range and get the defaults.
    memset_s(&m_stAvCodecParam, sizeof(m_stAvCodecParam), 0, sizeof(m_stAvCodecParam));
    memset_s(&m_stCodecInfo, sizeof(m_stCodecInfo), 0, sizeof(m_stCodecInfo));
    GetCodecPara(m_stAvCodecParam, kCodecParamFromFile);
    // Has to be set before _updateCodecParam, which returns at once without this flag.
    m_stCodecInfo.u8Flags = VX_CODEC_FLAG_ENCODER;
    m_stCodecInfo.stEncInfo.stVEncInfo.u8InputType = VX_CODEC_INPUT_HDMI;
    _updateCodecParam();
    _updateDeviceParam();
}

// Destroying a std::thread that is still joinable ends the process, so a timer thread that Stop
// has not joined is woken and joined here.
CVXCodecMng::~CVXCodecMng()
{
    if (m_timerThread.joinable()) {
        m_u8Started = 0;
        m_timerWake.notify_all();
        m_timerThread.join();
    }
}

// Rebuilds the encoder description from the cached parameters. It touches the description only and
// starts or stops nothing, so its values reach the encoder with the next Start.
void CVXCodecMng::_updateCodecParam()
{
    if (!(m_stCodecInfo.u8Flags & VX_CODEC_FLAG_ENCODER))
        return;
    _vx_venc_info& stVEnc = m_stCodecInfo.stEncInfo.stVEncInfo;
    for (unsigned i = 0; i < kChannelCount; ++i) {
        const _vx_param_venc_chn& stChn = m_stAvCodecParam.chn[i];
        _vx_video_stream_info& stVideo = stVEnc.stVideoInfo[i];
        // Channel 0 gets 1 whatever its stored encode type is; the stored type decides for channel
        // 1 alone.
        stVideo.enPayLoad = (i == 1 && stChn.video_encode_type == 1) ? 0 : 1;
        // No picture size is known before a source is reported. The first size that
        // SetVideoInputInfo resolves to something else therefore counts as a change and starts the
        // encoder.
        stVideo.enSize = VX_SIZE_BUTT;
        VX_LOG(kLogger, VX_LOG_DEBUG, "index:%d, enSize:%d", i, stVideo.enSize);
        stVideo.enRcMode = 0;
        stVideo.u32BitRate = BitRateOrDefault(stChn.bit_rate, i);
        stVideo.u32SrcFps = kSrcFps;
        stVideo.u32DstFps = uint32_t(stChn.frame_rate);
        stVideo.u32Gop = uint32_t(stChn.gop);
        stVideo.u32VideoInterlaced = 0;
    }
    for (uint32_t& u32Word : stVEnc.u32Tuning)
        u32Word = 0;

    _vx_audio_info& stAudio = m_stCodecInfo.stEncInfo.stAEncInfo.stAudioInfo;
    stAudio.enType = VX_AUDIO_TYPE_AAC;
    stAudio.u32SampleRate = AudioSampleRate(m_stAvCodecParam.audio_sample_rate);
    stAudio.u16SoundMode = 1;
    stAudio.u32PtNumPerFrm = 1024;
    stAudio.u32ExpandFlag = 0;
    stAudio.u32FrmNum = 30;
    stAudio.u32ClkSel = 0;
}

// The two reads stand alone: a failing one is logged and leaves its setting as it was, and the
// other still takes place.
void CVXCodecMng::_updateDeviceParam()
{
    _vx_param_debuginfo stDebug;
    if (vx_param_get(VX_PARAM_GROUP_DEVICE, EM_DEBUG_PARAM_INFO, &stDebug, sizeof(stDebug)) == 0)
        m_stCodecInfo.stEncInfo.stVEncInfo.stVideoInfo[0].u8ClearLastFrame =
            uint8_t(stDebug.clearLastFrame);
    else
        VX_LOG(kLogger, VX_LOG_ERROR, "EM_FACTORY_FILE_PARAM error");

    _vx_param_userinfo stUser;
    if (vx_param_get(VX_PARAM_GROUP_DEVICE, EM_USER_PARAM_INFO, &stUser, sizeof(stUser)) == 0)
        m_s32SceneMode = stUser.sencemode;
    else
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_param_get EM_USER_PARAM_INFO error!");
}

int CVXCodecMng::Init()
{
    if (m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_WARN, "already inited!");
        return 0;
    }
    CVXAVBufMng* pBufMng = CVXAVBufMng::instance();
    for (unsigned i = 0; i < kChannelCount; ++i) {
        m_pAvBufHandle[i] = pBufMng->open(i, VX_AVBUF_MODE_WRITE);
        // Either both channels end up open or neither does: when channel 1 fails, channel 0 is
        // closed again. The handles go back to null, which BufReset skips, and Init can be tried
        // again.
        if (m_pAvBufHandle[i] == nullptr) {
            VX_LOG(kLogger, VX_LOG_ERROR, "open avbuf error");
            for (void*& handle : m_pAvBufHandle) {
                if (handle != nullptr)
                    pBufMng->close(handle);
                handle = nullptr;
            }
            return -1;
        }
    }
    m_u8Inited = 1;
    VX_LOG(kLogger, VX_LOG_DEBUG, "encode Init ok!!!");
    return 0;
}

int CVXCodecMng::CleanUp()
{
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_WARN, "already deinited!");
        return 0;
    }
    // Stop has to come first, because the callback of a running encoder writes through these
    // handles.
    for (void*& handle : m_pAvBufHandle) {
        CVXAVBufMng::instance()->close(handle);
        handle = nullptr;
    }
    m_u8Inited = 0;
    return 0;
}

// Returns 1 when the encoder runs, also if it was running already, and 0 on failure, unlike Init,
// where 0 is success. A failure part of the way undoes the steps taken before it.
int CVXCodecMng::Start()
{
    std::lock_guard<std::mutex> serial(m_startStopMutex);
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_interface_codec_start:no init!!!");
        return 0;
    }
    if (m_u8Started) {
        VX_LOG(kLogger, VX_LOG_WARN, "already started");
        return 1;
    }
    // Done before the codec starts, so that the reset cannot take records of the new run with it.
    BufReset();

    // A copy taken under m_mutex: the codec is set up from one consistent description, and the
    // lock is not held during the slow bring-up.
    _vx_codec_info stCodecInfo = GetCodecInfo();
    if (vx_interface_codec_init(kSlot, &stCodecInfo) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_interface_codec_init error");
        return 0;
    }
    const EM_STREAM_TYPE_T aenTypes[] = {EM_STREAM_TYPE_MAIN, EM_STREAM_TYPE_SUB,
                                         EM_STREAM_TYPE_AUDIO};
    for (unsigned i = 0; i < sizeof(aenTypes) / sizeof(aenTypes[0]); ++i) {
        if (vx_interface_codec_start(kSlot, aenTypes[i], _encodeDataCallback, this) == 0)
            continue;
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_interface_codec_start error");
        // Stops the streams already running, last one first: if audio fails at index 2, sub and
        // then main are stopped. The stream that failed is not stopped itself.
        while (i > 0)
            vx_interface_codec_stop(kSlot, aenTypes[--i]);
        vx_interface_codec_deinit(kSlot);
        CVXIpcMng::instance()->SendMsg(VX_IPC_ID_UPGRADE, VX_IPC_MSG_CODEC_START_FAILED, nullptr,
                                       0);
        return 0;
    }

    // Must be set before the thread is created, since _waitTimerPeriod returns false while it is 0
    // and the timer would end at once.
    m_u8Started = 1;
    m_timerThread = std::thread(&CVXCodecMng::_onTimer, this);
    return 1;
}

// Takes the encoder down before the timer thread and returns when both have ended. It joins that
// thread, so it must not be called from it.
int CVXCodecMng::Stop()
{
    std::lock_guard<std::mutex> serial(m_startStopMutex);
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_ERROR, "codec stop: not inited!!!");
        return 0;
    }
    if (!m_u8Started) {
        VX_LOG(kLogger, VX_LOG_WARN, "already stop");
        return 1;
    }
    if (_transMode() != 0)
        CVXMediaTransMng::instance()->BroacastSenderClear();

    vx_interface_codec_stop(kSlot, EM_STREAM_TYPE_AUDIO);
    vx_interface_codec_stop(kSlot, EM_STREAM_TYPE_MAIN);
    vx_interface_codec_stop(kSlot, EM_STREAM_TYPE_SUB);
    vx_interface_codec_deinit(kSlot);

    {
        // The timer tests the flag under this mutex, so changing it here keeps the wake-up from
        // falling between that test and the wait. The block ends before the join because the timer
        // needs the mutex to leave its wait.
        std::lock_guard<std::mutex> lock(m_timerMutex);
        m_u8Started = 0;
    }
    m_timerWake.notify_all();
    if (m_timerThread.joinable())
        m_timerThread.join();
    // Reset for the next run, in which the stall check stays idle until video and audio have both
    // been written again.
    m_s32VideoCodecCount = 0;
    m_s32AudioCodecCount = 0;
    VX_LOG(kLogger, VX_LOG_WARN, "stop success");
    return 1;
}

// The mode starts at 0, so that is the answer if GetTransMode does not set it.
int CVXCodecMng::_transMode()
{
    int mode = 0;
    CVXNetCfgMng::instance()->GetTransMode(&mode);
    return mode;
}

_vx_codec_info CVXCodecMng::GetCodecInfo()
{
    CMutexLocker lock(m_mutex);
    return m_stCodecInfo;
}

// Updates the description under m_mutex and restarts the encoder only after releasing it. Stream 0
// is the main stream and stream 1 the sub stream. A null or short input gives -1; otherwise the
// result is 0, whether or not anything had to change.
int CVXCodecMng::SetVideoInputInfo(const _vx_sysmnginput_info* pstInfo, uint32_t u32Len,
                                   uint8_t u8Restart)
{
    if (pstInfo == nullptr || u32Len < sizeof(_vx_sysmnginput_info)) {
        VX_LOG(kLogger, VX_LOG_ERROR, " bad param");
        return -1;
    }
    const uint32_t u32Width = pstInfo->u32Width;
    const uint32_t u32Height = pstInfo->u32Height;
    const uint32_t u32VideoType = pstInfo->u32VideoType;
    const uint32_t u32Interlaced = pstInfo->u32Interlaced;
    if (u32VideoType == VX_VIDEO_SOURCE_NONE) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "no video source, stop codec");
        {
            CMutexLocker lock(m_mutex);
            // Remembering that the source is gone makes its return count as a change of type, even
            // with the same picture size, and that brings the encoder back.
            m_stCodecInfo.stEncInfo.stVEncInfo.u8InputType = VX_VIDEO_SOURCE_NONE;
        }
        // Start takes the manager mutex inside the start/stop serialisation, so Stop runs
        // outside it.
        Stop();
        return 0;
    }
    bool bChanged = false;
    uint32_t u32NewSize = VX_SIZE_BUTT;
    uint32_t u32FrameRate = pstInfo->u32FrameRate;
    {
        CMutexLocker lock(m_mutex);
        _vx_venc_info& stVEnc = m_stCodecInfo.stEncInfo.stVEncInfo;
        _vx_video_stream_info& stMain = stVEnc.stVideoInfo[0];
        _vx_video_stream_info& stSub = stVEnc.stVideoInfo[1];

        if (vx_interface_codec_size2resolution(int32_t(u32Width), int32_t(u32Height),
                                               &u32NewSize) != 0)
            u32NewSize = VX_SIZE_BUTT;

        if (u32NewSize != stMain.enSize || u32VideoType != stVEnc.u8InputType) {
            VX_LOG(kLogger, VX_LOG_DEBUG,
                   "enSize_old:%d, enSize_new:%d videotype_old:%d videotype_new:%d", stMain.enSize,
                   u32NewSize, stVEnc.u8InputType, u32VideoType);
            stMain.enSize = u32NewSize;
            // Read again from the parameters, so that a broadcast cap applied for an earlier 4K
            // source does not stay in force.
            stMain.u32BitRate = BitRateOrDefault(m_stAvCodecParam.chn[0].bit_rate, 0);
            stMain.enRcMode = 0;
            // At 3840x2160 the sub stream is held at 1920x1080; otherwise it takes the size of the
            // main stream. In broadcast mode the main rate becomes 6000 kbit/s in the description
            // only, and the stored parameter keeps its value.
            if (u32NewSize == VX_SIZE_3840X2160) {
                stSub.enSize = VX_SIZE_1920X1080;
                int mode = _transMode();
                VX_LOG(kLogger, VX_LOG_DEBUG, "分辨率:%d, mode:%d", stMain.enSize, mode);
                if (mode == kTransModeBroadcast)
                    stMain.u32BitRate = kBroadcastUhdBitRate;
            } else {
                stSub.enSize = u32NewSize;
            }
            stVEnc.u8InputType = uint8_t(u32VideoType);
            m_stCodecInfo.stEncInfo.stAEncInfo.u8InputType = uint8_t(u32VideoType);
            bChanged = true;
        }

        if (u32Interlaced != stMain.u32VideoInterlaced) {
            VX_LOG(kLogger, VX_LOG_DEBUG, "videoInterlaced_old:%d, videoInterlaced_new:%d",
                   stMain.u32VideoInterlaced, u32Interlaced);
            stMain.u32VideoInterlaced = u32Interlaced;
            bChanged = true;
        }

        // Interlaced input is encoded at half the reported rate: 60 becomes 30 and 50 becomes 25.
        if (u32Interlaced == 1)
            u32FrameRate /= 2;
        if (u32FrameRate != stMain.u32SrcFps) {
            VX_LOG(kLogger, VX_LOG_WARN, "-------------src_fps:%d, nFrameRate:%d", stMain.u32SrcFps,
                   u32FrameRate);
            if (u32Interlaced != 1)
                u32FrameRate = RoundProgressiveRate(u32FrameRate);
            SetStreamRate(stMain, u32FrameRate);
            bChanged = true;
        }
        if (u32FrameRate != stSub.u32SrcFps)
            SetStreamRate(stSub, u32FrameRate);
    }

    // A requested restart is honoured for an HDMI source only, and then even if nothing changed.
    // In the other cases a changed description decides.
    if (u8Restart && u32VideoType == VX_VIDEO_SOURCE_HDMI) {
        VX_LOG(kLogger, VX_LOG_DEBUG,
               "ms7200 need restart vi new ensize:%d width:%d height:%d refq:%d ", u32NewSize,
               u32Width, u32Height, u32FrameRate);
    } else if (bChanged) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "new ensize:%d width:%d height:%d refq:%d ", u32NewSize,
               u32Width, u32Height, u32FrameRate);
    } else {
        return 0;
    }
    // Stop returns at once if the encoder is already down, for example after a lost source, so the
    // pair serves a first start as well as a restart.
    Stop();
    Start();
    return 0;
}

// Start hands this function to the codec with the object as context, and the context leads back to
// the member function here.
int CVXCodecMng::_encodeDataCallback(uint32_t u32Chnl, EM_STREAM_TYPE_T enType,
                                     _vx_frame_info* pstFrameInfo, void* pContext)
{
    if (pContext == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param");
        return -1;
    }
    return static_cast<CVXCodecMng*>(pContext)->_onEncodeDataCallback(u32Chnl, enType,
                                                                      pstFrameInfo);
}

int CVXCodecMng::_writeRecord(void* handle, const struct iovec* pstList, unsigned count)
{
    if (CVXAVBufMng::instance()->write(handle, const_cast<struct iovec*>(pstList), count) < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "WritevBufchan error");
        return -1;
    }
    return 0;
}

// Gathers the frame info and the packs into one record without joining them in memory first, then
// picks the channel by stream type. It returns 0 in every case, also for a frame that was dropped
// or could not be written.
int CVXCodecMng::_onEncodeDataCallback(uint32_t u32Chnl, EM_STREAM_TYPE_T enType,
                                       _vx_frame_info* pstFrameInfo)
{
    (void)u32Chnl;
    if (pstFrameInfo == nullptr)
        return 0;
    struct iovec astList[1 + VX_FRAME_MAX_PACKS];
    // Entry 0 is the frame info, so it precedes the data in the record; the packs follow from
    // entry 1.
    astList[0].iov_base = pstFrameInfo;
    astList[0].iov_len = sizeof(_vx_frame_info);
    unsigned count = 1;
    // Summed in 64 bits, so that the 32-bit pack lengths cannot wrap to a small total and slip
    // under the limits below.
    uint64_t u64Len = 0;
    unsigned packs = pstFrameInfo->u16PackCount;
    // Keeps the loop within astList, whatever count the frame reports.
    if (packs > VX_FRAME_MAX_PACKS)
        packs = VX_FRAME_MAX_PACKS;
    for (unsigned i = 0; i < packs; ++i) {
        const _vx_frame_pack& stPack = pstFrameInfo->stPack[i];
        // The encoder's stream buffers lie below 4 GiB: the 32-bit address is the pointer.
        astList[count].iov_base = reinterpret_cast<void*>(uintptr_t(stPack.u32Addr));
        astList[count].iov_len = stPack.u32Len;
        u64Len += stPack.u32Len;
        ++count;
    }
    // The length covers the packs alone, without the leading frame info. Passing this first limit
    // is only logged; from 0x300000 bytes, which is 3 MiB, the frame is not written.
    if (u64Len > kLongRecord)
        VX_LOG(kLogger, VX_LOG_ERROR,
               "### writebuf too long, nLen[%d],u8FrameType[%u],u32FrameSeqOfGop[%u] "
               "u32FrameLen[%u]",
               int(u64Len), pstFrameInfo->u8FrameType, pstFrameInfo->u32FrameSeqOfGop,
               pstFrameInfo->u32FrameLen);
    if (u64Len >= kMaxRecord) {
        VX_LOG(kLogger, VX_LOG_ERROR, "### discard frame: writebuf too long.");
        return 0;
    }

    if (enType == EM_STREAM_TYPE_AUDIO) {
        // Audio goes into both channels; it counts when at least one of them took it.
        int written = 0;
        for (void* handle : m_pAvBufHandle)
            written += _writeRecord(handle, astList, count) == 0;
        if (written > 0)
            m_s32AudioCodecCount.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    // The stream type doubles as the channel index, so a value other than 0 or 1 has no channel
    // and its frame is ignored.
    unsigned index = unsigned(enType);
    if (index >= kChannelCount)
        return 0;
    // Counted only after a successful write, so writes that keep failing look to the timer just
    // like an encoder that delivers nothing.
    if (_writeRecord(m_pAvBufHandle[index], astList, count) == 0)
        m_s32VideoCodecCount.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// The cache is copied under the lock. Reading the file fills only stParam and leaves the cache as
// it is; another kind gives -1 without touching stParam.
int CVXCodecMng::GetCodecPara(_vx_param_avcodecinfo& stParam, int kind)
{
    if (kind == kCodecParamFromCache) {
        CMutexLocker lock(m_mutex);
        stParam = m_stAvCodecParam;
        return 0;
    }
    if (kind == kCodecParamFromFile)
        return vx_param_get(VX_PARAM_GROUP_CODEC, EM_AVCODEC_PARAM_INFO, &stParam, sizeof(stParam));
    return -1;
}

// The two targets are independent: a failed file write still lets the cache be updated, and its
// result is what the caller gets. Without a flag nothing happens and the result is 0.
int CVXCodecMng::SetCodecPara(const _vx_param_avcodecinfo& stParam, int flags)
{
    int ret = 0;
    if (flags & kCodecParamToFile)
        ret = vx_param_set(VX_PARAM_GROUP_CODEC, EM_AVCODEC_PARAM_INFO, &stParam, sizeof(stParam));
    if (flags & kCodecParamToCache) {
        CMutexLocker lock(m_mutex);
        m_stAvCodecParam = stParam;
    }
    return ret;
}

int CVXCodecMng::SetClearLastFrame(uint8_t u8Value)
{
    CMutexLocker lock(m_mutex);
    uint8_t& u8Current = m_stCodecInfo.stEncInfo.stVEncInfo.stVideoInfo[0].u8ClearLastFrame;
    // An unchanged value returns here, which saves the parameter write.
    if (u8Value == u8Current)
        return 0;
    if (vx_param_update<_vx_param_debuginfo>(
            VX_PARAM_GROUP_DEVICE, EM_DEBUG_PARAM_INFO,
            [u8Value](_vx_param_debuginfo& stDebug) { stDebug.clearLastFrame = u8Value; }) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Set device file param error.");
        return -1;
    }
    // Changed only after the parameter was stored, so a failed write leaves the old value in force
    // and a later call tries again.
    u8Current = u8Value;
    return 0;
}

uint8_t CVXCodecMng::GetClearLastFrame()
{
    CMutexLocker lock(m_mutex);
    return m_stCodecInfo.stEncInfo.stVEncInfo.stVideoInfo[0].u8ClearLastFrame;
}

int CVXCodecMng::SetSceneMode(int32_t s32Mode)
{
    if (vx_param_update<_vx_param_userinfo>(
            VX_PARAM_GROUP_DEVICE, EM_USER_PARAM_INFO,
            [s32Mode](_vx_param_userinfo& stUser) { stUser.sencemode = s32Mode; }) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_param_get EM_USER_PARAM_INFO error!");
        return -1;
    }
    CMutexLocker lock(m_mutex);
    m_s32SceneMode = s32Mode;
    // Scene mode 1 also switches the video mode to 1; choosing another scene mode later does not
    // switch it back.
    if (s32Mode == 1)
        m_u8VideoMode = 1;
    return 0;
}

int32_t CVXCodecMng::GetSceneMode()
{
    CMutexLocker lock(m_mutex);
    return m_s32SceneMode;
}

// The flag makes SetVideoMode ignore the main stream. The 3000 kbit/s depend on the file alone and
// are applied whatever the flag says.
void CVXCodecMng::SetLimitBitRateFlag(uint8_t u8Flag)
{
    m_bLimitBitRate = u8Flag != 0;
    if (access(vx_path(kLimitBitRateFile).c_str(), F_OK) == 0)
        _setCodecBitrate(VX_STREAM_CHN_MAIN, kLimitedBitRate);
}

void CVXCodecMng::SetBitRate(uint32_t u32BitRate, _VX_STREAM_CHN enChn)
{
    _setCodecBitrate(enChn, u32BitRate);
}

// Keeps the requested rate in the parameters, the description and the file, while a running
// encoder may get a lower one. For a 4K broadcast stream asked for 8000, 8000 is stored and 6000
// goes to the encoder, so the full rate is not forgotten when the cap no longer applies.
void CVXCodecMng::_setCodecBitrate(uint32_t u32Chn, uint32_t u32BitRate)
{
    if (u32Chn >= kChannelCount)
        return;
    CMutexLocker lock(m_mutex);
    // Compared with the stored rate, not the capped one, so repeating a request costs neither an
    // encoder call nor a file write.
    if (int32_t(u32BitRate) == m_stAvCodecParam.chn[u32Chn].bit_rate)
        return;
    m_stAvCodecParam.chn[u32Chn].bit_rate = int32_t(u32BitRate);
    _vx_video_stream_info& stVideo = m_stCodecInfo.stEncInfo.stVEncInfo.stVideoInfo[u32Chn];
    stVideo.u32BitRate = u32BitRate;
    uint32_t u32EncoderRate = u32BitRate;
    // A stopped encoder is not called; it gets the rate from the description at the next Start.
    if (m_u8Started) {
        if (IsUhd(stVideo.enSize) && _transMode() == kTransModeBroadcast &&
            u32EncoderRate > kBroadcastUhdBitRate)
            u32EncoderRate = kBroadcastUhdBitRate;
        vx_interface_codec_set_bitrate(u32Chn, u32EncoderRate, 1);
    }
    VX_LOG(kLogger, VX_LOG_ERROR, "chn:%d  bitrate:%d", u32Chn, u32EncoderRate);
    // The file flag is enough, because the cache was already changed above under the same lock.
    SetCodecPara(m_stAvCodecParam, kCodecParamToFile);
}

int CVXCodecMng::SetVideoMode(VX_VIDEO_MODE enMode, _VX_STREAM_CHN enChn)
{
    if (m_bLimitBitRate && enChn == VX_STREAM_CHN_MAIN)
        return 0;
    switch (enMode) {
        case VX_VIDEO_MODE_2M:
        case VX_VIDEO_MODE_3M:
        case VX_VIDEO_MODE_4M:
        case VX_VIDEO_MODE_6M:
        case VX_VIDEO_MODE_8M:
        case VX_VIDEO_MODE_10M:
        case VX_VIDEO_MODE_12M:
            // These modes carry their bit rate as the enum value, which is passed on unchanged.
            _setCodecBitrate(enChn, enMode);
            break;
        case VX_VIDEO_MODE_CLEAR:
        case VX_VIDEO_MODE_SET1:
        case VX_VIDEO_MODE_SET2: {
            CMutexLocker lock(m_mutex);
            m_u8VideoMode = enMode == VX_VIDEO_MODE_CLEAR ? 0 : 1;
            break;
        }
        default:
            break;
    }
    return 0;
}

// Acts on the running codec only; the records waiting in the AV buffers are left to BufReset.
void CVXCodecMng::ClearStreamBuf()
{
    if (m_u8Started)
        vx_interface_codec_set_videofunc(kVideoCmdClearLastFrame, nullptr, 0);
}

// Limits requests to one per 900 ms without a lock. When several threads ask at once, the
// compare-exchange lets one win; the others get the winner's time loaded into u64Last and are
// turned away when they test again.
void CVXCodecMng::RequestIdrFrame()
{
    uint64_t u64Now = GetWallTimeMs();
    uint64_t u64Last = m_u64LastIdrMs.load();
    // The unsigned difference makes a clock that stepped backwards accept the request.
    do {
        // After a request at 10000 ms, one at 10899 is refused and one at 10900 goes out.
        if (u64Now - u64Last < kIdrMinIntervalMs)
            return;
    } while (!m_u64LastIdrMs.compare_exchange_weak(u64Last, u64Now));
    VX_LOG(kLogger, VX_LOG_DEBUG, "=== Codec 收到请求 IDR ===");
    vx_interface_codec_requestidr(kSlot, EM_STREAM_TYPE_MAIN);
}

int CVXCodecMng::BufReset()
{
    for (void* handle : m_pAvBufHandle)
        if (handle != nullptr)
            CVXAVBufMng::instance()->reset(handle);
    return 0;
}

// Advances the previous deadline by 2000 ms instead of counting from now, so the time a check
// takes does not add up as drift. Returns true when the period is over and false once m_u8Started
// is cleared, which ends the timer thread.
bool CVXCodecMng::_waitTimerPeriod(int64_t* ps64DeadlineMs)
{
    *ps64DeadlineMs += kTimerPeriodMs;
    std::unique_lock<std::mutex> lock(m_timerMutex);
    // The deadline is on the process clock; short waits let a moved clock be seen soon.
    while (m_u8Started) {
        if (GetMonoTimeMs() >= *ps64DeadlineMs)
            return true;
        // The wait releases the mutex, which is what lets Stop clear the flag meanwhile.
        m_timerWake.wait_for(lock, kTimerSlice);
    }
    return false;
}

// Reboots the device when the encoder has a source but has stopped delivering video. A check
// counts as stalled only if the source status, the input mode and both counters are nonzero and
// the video count has not moved since the last check.
void CVXCodecMng::_onTimer()
{
    pthread_setname_np(pthread_self(), "CodecOnTimer");
    int32_t s32LastVideoCodecCount = 0;
    unsigned u32CheckTime = 0;
    uint32_t u32LastSrcStatus = 0;
    int64_t s64DeadlineMs = GetMonoTimeMs();
    while (_waitTimerPeriod(&s64DeadlineMs)) {
        uint32_t u32SrcStatus = 0;
        uint32_t u32ViMode = 0;
        CVXNetCommMng::instance()->GetInputInfo(&u32SrcStatus, &u32ViMode);
        int32_t s32Video = m_s32VideoCodecCount.load(std::memory_order_relaxed);
        int32_t s32Audio = m_s32AudioCodecCount.load(std::memory_order_relaxed);
        if (u32SrcStatus == 0 || u32ViMode == 0 || s32Video == 0 || s32Audio == 0 ||
            s32Video != s32LastVideoCodecCount) {
            // A missing source, a counter still at 0 or a video count that moved is no stall, so
            // the run of stalled checks starts over.
            s32LastVideoCodecCount = s32Video;
            u32CheckTime = 0;
        } else if (u32SrcStatus != u32LastSrcStatus) {
            // A different source status starts the measurement afresh: with the counters at 0, the
            // branch above applies until video and audio have been written again.
            m_s32VideoCodecCount = 0;
            m_s32AudioCodecCount = 0;
            s32LastVideoCodecCount = 0;
            u32LastSrcStatus = u32SrcStatus;
            u32CheckTime = 0;
        } else if (u32CheckTime < kStallChecksBeforeReboot) {
            // Stalled checks have to follow each other without a break. 21 are only counted and
            // the 22nd reboots, which at one check every 2 s is about 44 s without a new video
            // record.
            ++u32CheckTime;
            VX_LOG(kLogger, VX_LOG_DEBUG, "==== check:%u ====", u32CheckTime);
        } else {
            VX_LOG(kLogger, VX_LOG_DEBUG,
                   "===== venc_or_aenc_block, now reboot, m_s32VideoCodecCount:%d, "
                   "s32LastVideoCodecCount:%d, checkTime:%d ======",
                   s32Video, s32LastVideoCodecCount, u32CheckTime);
            vx_system_cmd("reboot", 1);
        }
    }
}
