// The decode thread of the receiver's codec manager: reads AV buffer channel 0 "TX_HD" and
// hands every complete frame to the decoder. H.264 streams arrive as the transmitter's unicast
// datagrams and are joined here (with the loss windows and the lost-frame policy); H.265 streams
// arrive as whole frames from the jitter buffer, passed on from the first complete IDR frame.

#include "VXCodecMng.h"

#include "FileUtils.h"
#include "TimeMs.h"
#include "VXAVBufMng.h"
#include "VXGuiMng.h"
#include "VXMediaTransMng.h"
#include "VXNetCfgMng.h"
#include "vx_frame_info.h"
#include "vx_log.h"
#include "vx_media_datagram.h"
#include "vx_piece_frame.h"
#include "vx_soc.h"
#include "vx_ss524v100_video_decode.h"

#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <memory>
#include <new>

namespace {

// Room for one datagram record of the H.264 path; whole H.265 frames use a buffer of kFrameBufSize
// instead.
const uint32_t kRecordMax = 1600;
// Also bounds how late an idle decode loop notices that m_u8DecodeRun was cleared, and so how long
// Stop waits in its join.
const unsigned kReadWaitMs = 10;

// The loss windows measure the link across decode threads: sequences of the process.
uint32_t s_u32PrevSeq = 0;
uint32_t s_u32WindowSeq = 0;

// Looked up again after an empty or failed read, so creating or deleting the file switches the
// message while the thread runs.
bool DebugFile(const char* path)
{
    return XFilePathExists(path) == 1;
}

// A read that failed at once (no channel) costs the wait an empty read costs, so that a loop
// without its channel does not spin.
void WaitAfterFailedRead(int s32Len)
{
    if (s32Len < 0)
        usleep(kReadWaitMs * 1000);
}

// A queue query's answer as a count: a failed query (negative) counts as an empty queue.
uint32_t QueueCount(int s32Queue)
{
    return s32Queue > 0 ? uint32_t(s32Queue) : 0u;
}

// The frames waiting in the video decoder of a channel, as the lost-frame policy queries them.
uint32_t VideoQueueCount(uint32_t chn)
{
    return QueueCount(vx_interface_codec_query_state(chn, EM_STREAM_TYPE_T(chn)));
}

}  // namespace

// The thread works on the raw pointer, so the manager must outlive it: Stop and the destructor
// both join.
int CVXCodecMng::DecodeThreadBody(CVXCodecMng* pMng)
{
    pMng->ThreadProc1();
    return 0;
}

void CVXCodecMng::ThreadProc1()
{
    pthread_setname_np(pthread_self(), "CodecReadFrame");
    VX_LOG(kLogger, VX_LOG_DEBUG, "Current codec type: %d", int(m_isH265.load()));
    // The flag is read once per thread. A loop cannot change over to the other stream type, so a
    // new type needs this thread ended and another one started.
    if (m_isH265) {
        _getHevcFrame2Decode();
        return;
    }
    _getPieceFrame2Decode();
}

// Reads m_u32PayLoad, the copy kept by _setPayLoad, instead of m_stCodecInfo under m_mutex. Stop
// joins this thread while holding that mutex, so locking it here would deadlock.
bool CVXCodecMng::_decodeEnabled()
{
    return m_u8ChnState[0] == kStateStarted && m_u32PayLoad == kPayLoadH264;
}

uint32_t CVXCodecMng::vx_udp_lostframe_query_sync(uint32_t chn)
{
    return vx_lostframe_video_query(&m_stLostFrame[chn], GetMonoTimeMs(),
                                    [chn] { return VideoQueueCount(chn); });
}

// Runs the lost-frame policy on one frame and hands back its verdict; _dispatchVideo takes -1 as
// "drop this frame".
int CVXCodecMng::vx_udp_lostframe_handle(uint32_t chn, const media_head_s& stHead)
{
    _vx_lostframe& stLost = m_stLostFrame[chn];
    // The check may raise the count inside stLost, so the old value is kept to notice it. A step
    // from 4 to 5 puts 5 on the screen; an unchanged count makes no GUI call.
    const uint32_t u32Before = stLost.u32DroppedCount;
    const int s32Ret = vx_lostframe_video_check(&stLost, m_u32DropThreshold, stHead.u32Gop,
                                                stHead.u32FrameSeqOfGop, GetMonoTimeMs(),
                                                [chn] { return VideoQueueCount(chn); });
    if (stLost.u32DroppedCount != u32Before) {
        m_u32DroppedCount = stLost.u32DroppedCount;
        uint32_t u32Dropped = stLost.u32DroppedCount;
        CVXGuiMng::instance()->GuiSetInfo(int(chn), OSD_INFO_DROPPED_FRAMES, &u32Dropped);
    }
    return s32Ret;
}

void CVXCodecMng::_dispatchVideo(const uint8_t* pu8Frame, uint32_t u32Len,
                                 const media_head_s& stHead, uint8_t u8Display)
{
    // Set by ClearStreamBuf and FreezingLastFrame after buffered data was thrown away: later
    // frames of a broken group refer to pictures the decoder did not get.
    if (m_u32WaitIFrame == 1) {
        // Either sign of a group start opens the gate. A P frame with sequence 3 is dropped, while
        // a frame with sequence 0 passes whatever its type.
        if (stHead.u32FrameType != VX_FRAME_TYPE_I && stHead.u32FrameSeqOfGop != 0) {
            VX_LOG(kLogger, VX_LOG_WARN, "###debug recv notIframe:%u, u32Gop[%u, %u, %u]!",
                   stHead.u32FrameType, stHead.u32Gop, stHead.u32FrameSeqOfGop,
                   stHead.u32IFrameCount);
            return;
        }
        m_u32WaitIFrame = 0;
    }
    // Comes after the gate, so frames refused while waiting for a group start do not reach the
    // policy or its drop count.
    if (vx_udp_lostframe_handle(0, stHead) == -1)
        return;
    vx_interface_codec_send_vdata(kSlot, EM_STREAM_TYPE_MAIN, pu8Frame, u32Len, stHead.u64Pts,
                                  stHead.u32FrameType, u8Display);
}

void CVXCodecMng::_dispatchAudio(const uint8_t* pu8Frame, uint32_t u32Len)
{
    // Evaluated before the wait flag is looked at, so the audio policy sees each audio frame, also
    // those held back while video waits for its group start.
    const bool bPass =
        vx_lost_audio_check(&m_stLostFrame[0], GetMonoTimeMs(), [] {
            return QueueCount(vx_interface_audio_query_state(kSlot, EM_STREAM_TYPE_AUDIO));
        }) == 0;
    // Sound stays silent until the video gate has opened, so it does not run ahead of the first
    // picture.
    if (bPass && m_u32WaitIFrame == 0)
        vx_interface_codec_send_adata(kSlot, EM_STREAM_TYPE_MAIN, pu8Frame, u32Len, 0);
}

void CVXCodecMng::_getPieceFrame2Decode()
{
    m_stLostFrame[0].u32DroppedCount = 0;
    m_u32DroppedCount = 0;
    // The window works through pointers to the two process-wide sequences, so a restarted thread
    // goes on from the last values.
    VXLossWindow window(&s_u32PrevSeq, &s_u32WindowSeq, GetMonoTimeMs());
    VXPieceFrame frame(CVXMediaTransMng::kFrameBufSize);
    std::unique_ptr<uint8_t[]> pu8Record(new (std::nothrow) uint8_t[kRecordMax]);
    if (!frame.Valid() || !pu8Record) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[udp_mediatrans] udp recv thread malloc fail");
        return;
    }
    CVXNetCfgMng* netcfg = CVXNetCfgMng::instance();
    // Stop, SetStreamType, _setCodecInfo and the destructor end the loop by clearing this flag.
    while (m_u8DecodeRun[0]) {
        struct iovec stPart = {pu8Record.get(), kRecordMax};
        const int s32Len = CVXAVBufMng::instance()->read(m_hAvBuf[0], &stPart, 1, kReadWaitMs);
        if (s32Len <= 0) {
            if (DebugFile("/tmp/debug"))
                VX_LOG(kLogger, VX_LOG_DEBUG, "read fifo error:%d", s32Len);
            WaitAfterFailedRead(s32Len);
            continue;
        }
        uint32_t u32Seq = 0;
        const VXPieceFrame::Result enResult = frame.Put(pu8Record.get(), uint32_t(s32Len), &u32Seq);
        const bool bAutoChange = netcfg->GetChangeChnStatus() == 1;
        // Only a refused datagram without a sequence is left out of the loss count. One refused
        // with sequence 57 still arrived over the link, so it counts.
        if (u32Seq != 0 || enResult != VXPieceFrame::VX_PIECE_REFUSED) {
            // Updated before the test for a complete frame, because loss is measured per datagram
            // and most pieces do not finish a frame.
            const VXLossWindow::Action stAction =
                window.Update(u32Seq, GetMonoTimeMs(), bAutoChange);
            if (stAction.bRequestChange)
                netcfg->AutoChangeChannel();
            if (stAction.bClearOutputs)
                vx_interface_codec_set_videofunc(VX_VIDEOFUNC_CLEAR_LAST_FRAME, nullptr, 0);
        }
        if (enResult != VXPieceFrame::VX_PIECE_COMPLETE)
            continue;
        // Start launches this thread before it sets the channel state, so frames completed in
        // between are dropped here, after their datagrams were counted.
        if (frame.Length() == 0 || !_decodeEnabled())
            continue;
        switch (frame.Kind()) {
            case VX_SYSNET_KIND_VIDEO: {
                const _vx_sysnet_prt_frame& stFrame = frame.Head();
                media_head_s stHead = {};
                stHead.u32FrameType = stFrame.u8FrameType;
                stHead.u32FrameRate = stFrame.u8FrameRate;
                stHead.u64Pts = stFrame.u64Pts;
                stHead.u32Gop = stFrame.u8Gop;
                stHead.u32FrameSeqOfGop = stFrame.u16FrameSeqOfGop;
                stHead.u32IFrameCount = stFrame.u16IFrameCount;
                // The flag comes from the loss window, by a separate rule while automatic channel
                // change is on.
                const uint8_t u8Display =
                    bAutoChange ? window.AutoChangeDisplayFlag() : window.DisplayFlag();
                _dispatchVideo(frame.Data(), frame.Length(), stHead, u8Display);
                break;
            }
            case VX_SYSNET_KIND_AUDIO:
                _dispatchAudio(frame.Data(), frame.Length());
                break;
            default:
                VX_LOG(kLogger, VX_LOG_ERROR, "error type");
                break;
        }
    }
    VX_LOG(kLogger, VX_LOG_ERROR, "Codec: reciever exits.");
}

// Takes one whole frame per record, so there is no joining, loss window or lost-frame policy on
// this path.
void CVXCodecMng::_getHevcFrame2Decode()
{
    std::unique_ptr<uint8_t[]> pu8Payload(new (std::nothrow)
                                              uint8_t[CVXMediaTransMng::kFrameBufSize]);
    if (!pu8Payload) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[udp_mediatrans] udp recv thread malloc fail");
        return;
    }
    while (m_u8DecodeRun[0]) {
        _vx_frame_info stInfo = {};
        // A scattered read: the header lands in stInfo and the frame directly in the large buffer,
        // without a second copy.
        struct iovec stParts[2] = {{&stInfo, sizeof(stInfo)},
                                   {pu8Payload.get(), CVXMediaTransMng::kFrameBufSize}};
        const int s32Len = CVXAVBufMng::instance()->read(m_hAvBuf[0], stParts, 2, kReadWaitMs);
        if (s32Len <= 0) {
            if (DebugFile("/opt/firmware/debug"))
                VX_LOG(kLogger, VX_LOG_DEBUG, "##### 从帧FIFO读取错误:%d", s32Len);
            if (s32Len < 0)
                VX_LOG(kLogger, VX_LOG_ERROR, "read av fifo fail");
            WaitAfterFailedRead(s32Len);
            continue;
        }
        // The payload is what the record holds behind its header, whatever the header says.
        const uint32_t u32Held =
            uint32_t(s32Len) > sizeof(stInfo) ? uint32_t(s32Len) - uint32_t(sizeof(stInfo)) : 0;
        // With 500 bytes held, a header length of 800 gives 500 and one of 300 gives 300. A record
        // no longer than its header gives 0 and is rejected below.
        const uint32_t u32Len = stInfo.u32FrameLen < u32Held ? stInfo.u32FrameLen : u32Held;
        if (u32Len == 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, "bad data");
            continue;
        }
        // Start sets this flag as its last step but one, after launching the thread, so early
        // frames may arrive before it.
        if (!m_u8DecStarted) {
            VX_LOG(kLogger, VX_LOG_ERROR, "##### 解码器没有初始化");
            continue;
        }
        switch (stInfo.u8FrameType) {
            case VX_FRAME_TYPE_I:
                m_u8GotIdr = 1;
                VX_LOG(kLogger, VX_LOG_DEBUG, "got complete IDR frame");
                vx_interface_codec_send_vdata(kSlot, EM_STREAM_TYPE_MAIN, pu8Payload.get(), u32Len,
                                              0, VX_FRAME_TYPE_I, 1);
                break;
            case VX_FRAME_TYPE_P:
                if (m_u8GotIdr)
                    vx_interface_codec_send_vdata(kSlot, EM_STREAM_TYPE_MAIN, pu8Payload.get(),
                                                  u32Len, 0, VX_FRAME_TYPE_P, 1);
                break;
            case VX_FRAME_TYPE_AUDIO:
                if (m_u8GotIdr)
                    vx_interface_codec_send_adata(kSlot, EM_STREAM_TYPE_MAIN, pu8Payload.get(),
                                                  u32Len, 0);
                break;
            default:
                break;
        }
    }
}
