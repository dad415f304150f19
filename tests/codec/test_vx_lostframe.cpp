// The receiver's lost-frame policies and loss windows, driven by tables of queue depths,
// GOP positions and datagram sequences.

#include "vx_lostframe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ---- video: which frames of the coming GOP positions are dropped ----

struct VideoDropCase {
    std::string name;
    uint32_t queue;        // decoder queue at the first query
    int32_t pending;       // drops already pending
    uint32_t gop;
    uint32_t firstIndex;   // GOP index of the first frame offered
    uint32_t frames;       // frames offered
    std::vector<uint32_t> dropped;  // indexes within the GOP of the frames dropped, in order
    int32_t pendingAfter;
};

std::ostream& operator<<(std::ostream& out, const VideoDropCase& c)
{
    return out << c.name;
}

class VideoDrop : public testing::TestWithParam<VideoDropCase> {};

TEST_P(VideoDrop, DropsTheFramesNoLaterFrameNeeds)
{
    const VideoDropCase& c = GetParam();
    _vx_lostframe lost = {};
    lost.s32VideoDrop = c.pending;
    unsigned queries = 0;
    // Time stands still: one query serves the whole run, later queries find nothing waiting.
    VXQueueQuery query = [&] { return queries++ == 0 ? c.queue : 0u; };
    std::vector<uint32_t> dropped;
    for (uint32_t n = 0; n < c.frames; ++n) {
        const uint32_t index = (c.firstIndex + n) % (c.gop == 0 ? 1 : c.gop);
        const int64_t now = 1000 + int64_t(n) * 1000;  // every frame may query again
        if (vx_lostframe_video_check(&lost, 3, c.gop, index, now, query) == -1)
            dropped.push_back(index);
    }
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_EQ(lost.u32DroppedCount, c.dropped.size());
    EXPECT_EQ(lost.s32VideoDrop, c.pendingAfter);
}

std::vector<uint32_t> Range(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> out;
    for (uint32_t i = first; i <= last; ++i)
        out.push_back(i);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Policy, VideoDrop,
    testing::Values(
        VideoDropCase{"Queue9Gop30DropsIndexes22To29", 9, 0, 30, 0, 30, Range(22, 29), 0},
        VideoDropCase{"Queue4DropsTheLastOfTheGop", 4, 0, 30, 0, 30, {29}, 0},
        VideoDropCase{"Queue5DropsTheLastThree", 5, 0, 30, 0, 30, Range(27, 29), 0},
        VideoDropCase{"Queue3PassesEverything", 3, 0, 30, 0, 30, {}, 0},
        // 40 pending with a GOP of 30: one by one whatever the index until 29 remain, then the
        // last 29 of the next GOP.
        VideoDropCase{"Pending40Gop30DropsElevenThenTheGopTail", 0, 40, 30, 5, 60,
                      [] {
                          std::vector<uint32_t> v = Range(5, 15);
                          std::vector<uint32_t> tail = Range(1, 29);
                          v.insert(v.end(), tail.begin(), tail.end());
                          return v;
                      }(),
                      0},
        VideoDropCase{"Pending150IsForgotten", 0, 150, 30, 0, 30, {}, 0}),
    [](const testing::TestParamInfo<VideoDropCase>& info) { return info.param.name; });

TEST(VideoQuery, ReadsTheDecoderAtMostEvery160Ms)
{
    _vx_lostframe lost = {};
    unsigned queries = 0;
    VXQueueQuery query = [&] {
        ++queries;
        return 2u;
    };
    EXPECT_EQ(vx_lostframe_video_query(&lost, 1000, query), 2u);
    EXPECT_EQ(vx_lostframe_video_query(&lost, 1159, query), 2u);
    EXPECT_EQ(queries, 1u);
    vx_lostframe_video_query(&lost, 1160, query);
    EXPECT_EQ(queries, 2u);
}

// ---- audio ----

struct AudioDropCase {
    std::string name;
    uint32_t queue;
    unsigned frames;
    unsigned dropped;
};

std::ostream& operator<<(std::ostream& out, const AudioDropCase& c)
{
    return out << c.name;
}

class AudioDrop : public testing::TestWithParam<AudioDropCase> {};

TEST_P(AudioDrop, DropsWhatWaitsAboveSix)
{
    const AudioDropCase& c = GetParam();
    _vx_lostframe lost = {};
    unsigned queries = 0;
    VXQueueQuery query = [&] { return queries++ == 0 ? c.queue : 0u; };
    unsigned dropped = 0;
    for (unsigned n = 0; n < c.frames; ++n)
        if (vx_lost_audio_check(&lost, 1000 + int64_t(n), query) == -1)  // one query window
            ++dropped;
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_EQ(queries, 1u);
}

INSTANTIATE_TEST_SUITE_P(Policy, AudioDrop,
                         testing::Values(AudioDropCase{"Queue10DropsFour", 10, 10, 4},
                                         AudioDropCase{"Queue6DropsNone", 6, 10, 0},
                                         AudioDropCase{"Queue7DropsOne", 7, 10, 1}),
                         [](const testing::TestParamInfo<AudioDropCase>& info) {
                             return info.param.name;
                         });

// ---- loss windows ----

// Feeds one window: `received` datagrams of which `lost` are missing, spread over the window's
// time, the last one past its end. Returns the action of the datagram that closed it.
class Windows {
public:
    explicit Windows(uint32_t firstSeq = 1000) : m_window(&m_prev, &m_windowSeq, 0)
    {
        m_prev = 0;
        m_windowSeq = firstSeq - 1;
        m_seq = firstSeq - 1;
    }

    VXLossWindow::Action window(uint32_t span, uint32_t lost, bool autoChange)
    {
        const int64_t length = autoChange ? 500 : 1000;
        const int64_t start = m_now;
        VXLossWindow::Action closed;
        for (uint32_t i = 1; i <= span; ++i) {
            ++m_seq;
            if (i > 1 && i <= lost + 1)  // these sequences never arrive
                continue;
            m_now = i == span ? start + length : start + int64_t(i) * (length - 1) / span;
            VXLossWindow::Action a = m_window.Update(m_seq, m_now, autoChange);
            if (a.bWindowClosed)
                closed = a;
            m_changes += a.bRequestChange ? 1 : 0;
            m_clears += a.bClearOutputs ? 1 : 0;
        }
        return closed;
    }
    // Datagrams that arrive again (a repeat) or from a restarted transmitter.
    VXLossWindow::Action at(uint32_t seq, int64_t dt, bool autoChange)
    {
        m_now += dt;
        return m_window.Update(seq, m_now, autoChange);
    }

    VXLossWindow m_window;
    unsigned m_changes = 0;
    unsigned m_clears = 0;

private:
    uint32_t m_prev;
    uint32_t m_windowSeq;
    uint32_t m_seq;
    int64_t m_now = 0;
};

TEST(LossWindow, HighLossHidesThePictureUntilAWindowAtOrBelowOnePercent)
{
    Windows w;
    struct Step {
        uint32_t lost;  // of 1000
        uint8_t display;
    } steps[] = {{60, 0}, {20, 0}, {5, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.lost);
        VXLossWindow::Action a = w.window(1000, s.lost, false);
        ASSERT_TRUE(a.bWindowClosed);
        EXPECT_NEAR(a.fRate, s.lost / 1000.0, 1e-6);
        EXPECT_EQ(w.m_window.DisplayFlag(), s.display);
    }
    EXPECT_EQ(w.m_clears, 1u);  // the outputs are cleared once, when the picture goes
    EXPECT_EQ(w.m_changes, 0u);
}

TEST(LossWindow, AutoChangeAsksOnceAndHidesUntilLossFalls)
{
    Windows w;
    struct Step {
        uint32_t lost;  // of 1000, per half-second window; the rate is over the last two
        unsigned changes;
        uint8_t display;
    } steps[] = {{10, 1, 0}, {10, 1, 0}, {2, 1, 0}, {1, 1, 1}, {1, 1, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.lost);
        w.window(1000, s.lost, true);
        EXPECT_EQ(w.m_changes, s.changes);
        EXPECT_EQ(w.m_window.AutoChangeDisplayFlag(), s.display);
    }
    EXPECT_EQ(w.m_window.DisplayFlag(), 1);
    EXPECT_EQ(w.m_clears, 0u);
}

TEST(LossWindow, RepeatsAndRestartsAreNoLossAndEmptyWindowsNoRate)
{
    Windows w(100);
    w.at(100, 10, false);
    w.at(101, 10, false);
    w.at(101, 10, false);  // the same datagram again
    w.at(5, 10, false);    // the transmitter started again
    w.at(6, 10, false);
    // The window closes on a sequence below its start: nothing spanned, nothing lost.
    VXLossWindow::Action a = w.at(7, 1000, false);
    ASSERT_TRUE(a.bWindowClosed);
    EXPECT_EQ(a.u32Received, 0u);
    EXPECT_EQ(a.u32Lost, 0u);
    EXPECT_EQ(a.fRate, 0.0f);
    EXPECT_EQ(w.m_window.DisplayFlag(), 1);
}

TEST(LossWindow, AGapIsCountedOnce)
{
    Windows w(100);
    w.at(100, 10, false);
    w.at(110, 10, false);  // 9 missing
    w.at(111, 10, false);
    VXLossWindow::Action a = w.at(200, 1000, false);  // 88 missing
    ASSERT_TRUE(a.bWindowClosed);
    EXPECT_EQ(a.u32Lost, 9u + 88u);
}

}  // namespace
