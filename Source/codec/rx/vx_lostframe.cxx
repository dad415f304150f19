/*
 * Works out, per frame and per datagram, what the H.264 decode loop should drop, hide or ask for.
 * The video and audio checks turn a queue depth into a number of frames still to drop, keep it in
 * the caller's _vx_lostframe, and pay it off one refused frame at a time. The loss window counts
 * sequence gaps through two sequence words its creator owns; when a window ends, the resulting
 * rate sets the display flags and the returned action. The time is passed in as an argument, so
 * nothing here reads a clock.
 */
#include "vx_lostframe.h"

#include "FileUtils.h"
#include "vx_log.h"

namespace {

const char* const kLogger = "sys.codec";

const int64_t kVideoQueryMs = 160;
const int64_t kAudioQueryMs = 211;  // more than 210 ms
const uint32_t kAudioQueueMax = 6;
const int32_t kVideoDropMax = 100;

const int64_t kAutoWindowMs = 500;
const int64_t kWindowMs = 1000;
const float kChangeRate = 0.005f;
const float kHideRate = 0.05f;
const float kKeepHiddenRate = 0.01f;
const uint32_t kHoldWindows = 2;

const char* const kDebugRecv = "/tmp/debug_recv";

// The difference is signed: a time earlier than the last query comes out negative and counts as
// not yet elapsed.
bool Elapsed(uint64_t u64SinceMs, int64_t s64NowMs, int64_t s64PeriodMs)
{
    return s64NowMs - int64_t(u64SinceMs) >= s64PeriodMs;
}

// Frames to drop for a queue: from 7 on all but one, 5 or 6 all but two, above the threshold one.
int32_t DropsForQueue(uint32_t u32Queue, uint32_t u32Threshold)
{
    // With a threshold of 3, a queue of 3 drops nothing, 4 drops one, 5 drops three and 7 drops
    // six.
    if (u32Queue >= 7)
        return int32_t(u32Queue - 1);
    if (u32Queue >= 5)
        return int32_t(u32Queue - 2);
    return u32Queue > u32Threshold ? 1 : 0;
}

}  // namespace

uint32_t vx_lostframe_video_query(_vx_lostframe* pstLost, int64_t s64NowMs,
                                  const VXQueueQuery& query)
{
    if (Elapsed(pstLost->u64VideoQueryMs, s64NowMs, kVideoQueryMs)) {
        pstLost->u32VideoQueue = query();
        pstLost->u64VideoQueryMs = uint64_t(s64NowMs);
    }
    return pstLost->u32VideoQueue;
}

int vx_lostframe_video_check(_vx_lostframe* pstLost, uint32_t u32Threshold, uint32_t u32Gop,
                             uint32_t u32Index, int64_t s64NowMs, const VXQueueQuery& query)
{
    if (pstLost->s32VideoDrop <= 0) {
        // A reading is used once: until the next query the drops it asked for are the answer.
        pstLost->s32VideoDrop =
            DropsForQueue(vx_lostframe_video_query(pstLost, s64NowMs, query), u32Threshold);
        pstLost->u32VideoQueue = 0;
    }
    int32_t& s32Drop = pstLost->s32VideoDrop;
    if (s32Drop <= 0)
        return 0;
    if (uint32_t(s32Drop) >= u32Gop) {
        // A backlog of more than 100 frames is given up instead of worked off, and the frame
        // passes.
        if (s32Drop > kVideoDropMax)
            s32Drop = 0;
        if (s32Drop <= 0)
            return 0;
    } else if (u32Gop - u32Index != uint32_t(s32Drop)) {
        // With fewer drops than a GOP, dropping waits until exactly that many frames remain. For a
        // GOP of 60 and 3 drops, index 57 is the first refused; the count then falls as the index
        // rises, so 58 and 59 follow and the run ends with the GOP.
        return 0;
    }
    --s32Drop;
    ++pstLost->u32DroppedCount;
    return -1;
}

void vx_lost_audio_query_sync(_vx_lostframe* pstLost, int64_t s64NowMs, const VXQueueQuery& query)
{
    if (Elapsed(pstLost->u64AudioQueryMs, s64NowMs, kAudioQueryMs)) {
        pstLost->u32AudioQueue = query();
        pstLost->u64AudioQueryMs = uint64_t(s64NowMs);
    }
}

int vx_lost_audio_check(_vx_lostframe* pstLost, int64_t s64NowMs, const VXQueueQuery& query)
{
    if (pstLost->s32AudioDrop <= 0) {
        vx_lost_audio_query_sync(pstLost, s64NowMs, query);
        if (pstLost->u32AudioQueue > kAudioQueueMax) {
            // Only the excess goes: 8 waiting frames ask for 2 drops. Clearing the reading keeps
            // it from being charged again before the next query.
            pstLost->s32AudioDrop = int32_t(pstLost->u32AudioQueue - kAudioQueueMax);
            pstLost->u32AudioQueue = 0;
        }
    }
    if (pstLost->s32AudioDrop <= 0)
        return 0;
    --pstLost->s32AudioDrop;
    return -1;
}

VXLossWindow::VXLossWindow(uint32_t* pu32PrevSeq, uint32_t* pu32WindowSeq, int64_t s64NowMs)
    : m_pu32PrevSeq(pu32PrevSeq), m_pu32WindowSeq(pu32WindowSeq), m_s64WindowStartMs(s64NowMs)
{
}

void VXLossWindow::countLoss(uint32_t u32Seq)
{
    // Only a step forward leaves datagrams out, each counted once; a repeat or a step back (the
    // transmitter started again) loses nothing.
    const uint32_t u32Prev = *m_pu32PrevSeq;
    // A previous sequence of 0 means that none was seen yet. A step from 10 to 14 counts three
    // lost, 11 to 13.
    if (u32Prev != 0 && u32Seq > u32Prev + 1)
        m_u32Lost += u32Seq - u32Prev - 1;
    *m_pu32PrevSeq = u32Seq;
}

uint32_t VXLossWindow::spanSince(uint32_t u32Seq) const
{
    return u32Seq > *m_pu32WindowSeq ? u32Seq - *m_pu32WindowSeq : 0;
}

void VXLossWindow::closeWindow(uint32_t u32Seq, int64_t s64NowMs)
{
    *m_pu32WindowSeq = u32Seq;
    m_s64WindowStartMs = s64NowMs;
    m_u32Lost = 0;
}

VXLossWindow::Action VXLossWindow::Update(uint32_t u32Seq, int64_t s64NowMs, bool bAutoChange)
{
    // Counted before the period test, so the gap in front of the closing datagram belongs to the
    // same window as the span measured up to it.
    countLoss(u32Seq);
    Action stAction;
    const int64_t s64Period = bAutoChange ? kAutoWindowMs : kWindowMs;
    if (s64NowMs - m_s64WindowStartMs < s64Period)
        return stAction;

    stAction.bWindowClosed = true;
    if (bAutoChange) {
        // The rate over this window and the one before.
        m_stSlots[m_uSlot] = Slot{spanSince(u32Seq), m_u32Lost};
        stAction.u32Received = m_stSlots[0].u32Received + m_stSlots[1].u32Received;
        stAction.u32Lost = m_stSlots[0].u32Lost + m_stSlots[1].u32Lost;
    } else {
        stAction.u32Received = spanSince(u32Seq);
        stAction.u32Lost = m_u32Lost;
    }
    // An empty window (nothing arrived, or the sequence started again) lost nothing.
    stAction.fRate =
        stAction.u32Received == 0 ? 0.0f : float(stAction.u32Lost) / float(stAction.u32Received);
    const bool bDebug = XFilePathExists(kDebugRecv) == 1;
    auto logRate = [&] {
        VX_LOG(kLogger, VX_LOG_DEBUG, "CurrentSeq:%d LastSeq:%d RecvNum:%d LostNum:%d lostrate:%0.4f",
               int(u32Seq), int(*m_pu32WindowSeq), int(stAction.u32Received),
               int(stAction.u32Lost), double(stAction.fRate));
    };
    if (bDebug)
        logRate();

    if (bAutoChange) {
        // The alarm latches, so one stretch of loss asks for one change; a rate back below 0.5 %
        // rearms it.
        if (stAction.fRate >= kChangeRate && !m_u8Alarm) {
            logRate();
            m_u8Alarm = 1;
            m_u8AutoDisplay = 0;
            stAction.bRequestChange = true;
            m_stSlots[0] = m_stSlots[1] = Slot{0, 0};
        } else if (stAction.fRate < kChangeRate && m_u8Alarm) {
            m_u8AutoDisplay = 1;
            m_u8Alarm = 0;
        }
        m_uSlot ^= 1u;
    } else {
        // Hiding sets the hold to 1, and the increment below makes it 2 in the same window. A
        // following window at 1 % or less makes it 3, which shows the picture again; one above 1 %
        // puts it back to 1 and keeps the picture hidden.
        if (stAction.fRate >= kHideRate && m_u32Hold == 0) {
            logRate();
            m_u8Display = 0;
            m_u32Hold = 1;
            stAction.bClearOutputs = true;
        } else if (stAction.fRate > kKeepHiddenRate && m_u32Hold != 0) {
            m_u32Hold = 1;
        }
        if (m_u32Hold != 0 && ++m_u32Hold > kHoldWindows) {
            m_u8Display = 1;
            m_u32Hold = 0;
        }
    }
    // Closed last, because the span and the log above still need the old window start.
    closeWindow(u32Seq, s64NowMs);
    return stAction;
}
