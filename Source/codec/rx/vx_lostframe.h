#ifndef VX_LOSTFRAME_H
#define VX_LOSTFRAME_H

// What the receiver's H.264 decode loop decides per frame and per datagram, kept apart from the
// loop so that a table can drive it.
//
// Lost-frame policy: when the decoder falls behind (frames waiting in the decoder and the video
// output), video frames are dropped where no later frame refers to them: the last frames before
// the next GOP; a backlog of a GOP or more is dropped frame by frame. Audio frames waiting above
// six are dropped. The queues are read through the given query, at most every 160 ms (video) and
// 210 ms (audio).
//
// Loss windows: the absolute sequence of every datagram read measures the link's loss. With the
// automatic channel change on, two half-second windows decide whether to ask for another
// channel; otherwise one-second windows hide the picture (decoded, not displayed) while the loss
// is high.

#include <stdint.h>

#include <functional>

struct _vx_lostframe {
    int32_t s32VideoDrop;      // video frames still to drop
    uint32_t u32VideoQueue;    // frames waiting in the decoder and the output at the last query
    uint64_t u64VideoQueryMs;  // time of that query (monotonic)
    uint64_t u64AudioQueryMs;  // time of the last audio query
    int32_t s32AudioDrop;      // audio frames still to drop
    uint32_t u32AudioQueue;    // audio frames waiting at the last audio query
    uint32_t u32DroppedCount;  // video frames dropped since the decode thread started
};

// Reads a queue depth (frames waiting).
typedef std::function<uint32_t()> VXQueueQuery;

// Re-reads the video queue when more than 159 ms have passed since the last query; the queue.
uint32_t vx_lostframe_video_query(_vx_lostframe* pstLost, int64_t s64NowMs,
                                  const VXQueueQuery& query);
// 0 pass the video frame (index u32Index within a GOP of u32Gop frames), -1 drop it (counted in
// u32DroppedCount). u32Threshold: the queue above which one frame is dropped.
int vx_lostframe_video_check(_vx_lostframe* pstLost, uint32_t u32Threshold, uint32_t u32Gop,
                             uint32_t u32Index, int64_t s64NowMs, const VXQueueQuery& query);
// Re-reads the audio queue when more than 210 ms have passed since the last audio query.
void vx_lost_audio_query_sync(_vx_lostframe* pstLost, int64_t s64NowMs, const VXQueueQuery& query);
// 0 pass the audio frame, -1 drop it.
int vx_lost_audio_check(_vx_lostframe* pstLost, int64_t s64NowMs, const VXQueueQuery& query);

// Loss windows over the absolute sequences of the datagrams read.
class VXLossWindow {
public:
    // What one datagram asks of the decode loop.
    struct Action {
        bool bClearOutputs = false;     // hide the last frame of the outputs
        bool bRequestChange = false;    // ask for a channel change
        bool bWindowClosed = false;     // a window ended with this datagram (rate below is set)
        float fRate = 0;                // loss rate of the window that ended
        uint32_t u32Received = 0;       // datagrams the window spanned
        uint32_t u32Lost = 0;           // of them, missing
    };

    // previous / window-start sequences shared by every window of the process (they outlive a
    // decode thread); the window starts at s64NowMs.
    VXLossWindow(uint32_t* pu32PrevSeq, uint32_t* pu32WindowSeq, int64_t s64NowMs);

    // One datagram of sequence u32Seq read at s64NowMs, with the automatic channel change on
    // or off.
    Action Update(uint32_t u32Seq, int64_t s64NowMs, bool bAutoChange);

    // 1 while the picture is shown (frames go to the decoder with display 1).
    uint8_t DisplayFlag() const { return m_u8Display; }
    uint8_t AutoChangeDisplayFlag() const { return m_u8AutoDisplay; }

private:
    void countLoss(uint32_t u32Seq);
    // Datagrams between the window start and u32Seq; 0 when the sequence went backwards.
    uint32_t spanSince(uint32_t u32Seq) const;
    void closeWindow(uint32_t u32Seq, int64_t s64NowMs);

    uint32_t* m_pu32PrevSeq;
    uint32_t* m_pu32WindowSeq;
    uint32_t m_u32Lost = 0;
    int64_t m_s64WindowStartMs;
    struct Slot {
        uint32_t u32Received;
        uint32_t u32Lost;
    } m_stSlots[2] = {};
    unsigned m_uSlot = 0;
    uint8_t m_u8Display = 1;
    uint8_t m_u8AutoDisplay = 1;
    uint8_t m_u8Alarm = 0;
    uint32_t m_u32Hold = 0;
};

#endif
