// The library's broadcast sender, driven through the control call: how its thread cuts the
// frames it reads into blocks of slice-mode pieces, as captured on the far end of the link, and
// its creation, replacement, MCS, clear and removal.
#include "vx_mediatrans.h"
#include "vx_mediatrans_sender.h"

#include "BoxRoot.h"
#include "BroadcastLink.h"
#include "ByteIO.h"
#include "LogCapture.h"
#include "Polling.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;
using mediatest::BroadcastLink;
using mediatest::CapturedFrame;

// The channel the sender reads: frames queued by the test, and reads told to fail.
struct Channel {
    // Guards the queue and the counters, because the callbacks run on the sender's own thread
    // while the test queues frames.
    std::mutex mutex;
    std::deque<std::pair<media_head_s, Bytes>> frames;
    // Reads still to fail; getData takes one off for each -1 it returns, so 3 gives three failed
    // reads and then normal ones.
    int failingReads = 0;
    int opened = 0;
    int closed = 0;
};

// The open callback gets only a number, so the callbacks find the test's channel through this
// pointer. It must be set before a sender is created and stay set until the instance is gone, as
// the callbacks dereference it unchecked.
Channel* g_channel = nullptr;

void* openForRead(unsigned int)
{
    std::lock_guard<std::mutex> lock(g_channel->mutex);
    ++g_channel->opened;
    return g_channel;
}

// Counts closes so that a test can tell whether a replaced, removed or half-made sender gave its
// handle back.
int closeChannel(void*)
{
    std::lock_guard<std::mutex> lock(g_channel->mutex);
    ++g_channel->closed;
    return 0;
}

// Answers in a fixed order: a pending failure (-1), then the frame at the front (its length in
// bytes), then nothing to read (0).
int getData(void*, void* buffer, unsigned int maximum, void*, media_head_s* head)
{
    {
        std::lock_guard<std::mutex> lock(g_channel->mutex);
        if (g_channel->failingReads > 0) {
            --g_channel->failingReads;
            return -1;
        }
        // A frame longer than the reader's buffer is not cut: it stays at the front, holds back
        // those behind it, and the read counts as empty.
        if (!g_channel->frames.empty() && g_channel->frames.front().second.size() <= maximum) {
            const auto frame = g_channel->frames.front();
            g_channel->frames.pop_front();
            memcpy(buffer, frame.second.data(), frame.second.size());
            *head = frame.first;
            return int(frame.second.size());
        }
    }
    // The pause keeps a sender that polls an empty queue from spinning. It comes after the inner
    // block so that the lock is free and the test can queue a frame meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 0;
}

// The fields of a slice header the tests look at.
struct Slice {
    uint16_t kind;
    uint16_t length;
    uint8_t start;
    uint8_t end;
    uint32_t sequence;
    uint32_t seqOfFrame;
};

// Kind 0 and the other kind lay out the same fields differently: kind 0 has the flags first and
// the sequence before the frame number, the other has the frame number first and the flags last.
Slice sliceOf(const CapturedFrame& frame)
{
    const uint8_t* p = frame.payload();
    Slice slice = {};
    // The numbers are read byte by byte because some start at odd offsets, such as 7 and 15, where
    // a cast pointer would be misaligned.
    slice.kind = ByteReader<uint16_t, 2>::ReadLittleEndian(p);
    slice.length = ByteReader<uint16_t, 2>::ReadLittleEndian(p + 2);
    if (slice.kind == 0) {
        slice.start = p[5];
        slice.end = p[6];
        slice.sequence = ByteReader<uint32_t, 4>::ReadLittleEndian(p + 7);
        slice.seqOfFrame = ByteReader<uint32_t, 4>::ReadLittleEndian(p + 15);
    } else {
        slice.seqOfFrame = ByteReader<uint32_t, 4>::ReadLittleEndian(p + 4);
        slice.sequence = ByteReader<uint32_t, 4>::ReadLittleEndian(p + 8);
        slice.start = p[12];
        slice.end = p[13];
    }
    return slice;
}

// Both the start and the end flag are set, so one read hands over a whole frame. The length given
// here must match the one passed to queue().
media_head_s videoHead(size_t length)
{
    media_head_s head = {};
    head.u32EncodeType = 2;
    head.u32Len = uint32_t(length);
    head.u32FrameType = 1;
    head.u8StartFlag = 1;
    head.u8EndFlag = 1;
    return head;
}

media_head_s audioHead(size_t length)
{
    media_head_s head = {};
    head.u32EncodeType = 1;
    head.u32Len = uint32_t(length);
    head.u32FrameType = 2;
    return head;
}

class BroadcastSenders : public testing::Test {
protected:
    void SetUp() override
    {
        g_channel = &m_channel;
        vx_mediatrans_cfg_t cfg = {};
        cfg.pfnOpenForRead = openForRead;
        cfg.pfnClose = closeChannel;
        cfg.pfnGetData = getData;
        ASSERT_EQ(vx_mediatrans_init(&m_instance, &cfg), 0);
    }

    // The instance goes first: its sender may still read or close the channel through g_channel
    // until deinit has returned.
    void TearDown() override
    {
        if (m_instance != nullptr) {
            EXPECT_EQ(vx_mediatrans_deinit(m_instance), 0);
        }
        g_channel = nullptr;
    }

    int create(const char* mcs = "2")
    {
        vx_mediatrans_endpoint_t endpoint = {};
        strncpy(endpoint.szMcs, mcs, sizeof(endpoint.szMcs));
        return vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_CREATE_BROADCAST_SENDER, &endpoint,
                                  sizeof(endpoint));
    }

    // Fills the frame with 1, 14, 27 and so on, wrapping at 256, and does so before taking the
    // lock so that the reader is not held up.
    void queue(const media_head_s& head, size_t length)
    {
        Bytes data(length);
        for (size_t i = 0; i < length; ++i)
            data[i] = uint8_t(i * 13 + 1);
        std::lock_guard<std::mutex> lock(m_channel.mutex);
        m_channel.frames.emplace_back(head, data);
    }

    // The sender list is a ring whose head is stSenders itself, so the walk ends on coming back to
    // the head, and an empty list counts 0. Senders without a broadcast part are passed over.
    size_t broadcastSenders()
    {
        size_t count = 0;
        vx_mediatrans_inst_t* inst = static_cast<vx_mediatrans_inst_t*>(m_instance);
        for (vx_mediatrans_link_t* l = inst->stSenders.next; l != &inst->stSenders; l = l->next)
            count += static_cast<vx_mediatrans_sender_t*>(l)->pBroadcastSender != nullptr;
        return count;
    }

    // The data fragments captured so far (video blocks 1 on, fragments 0 to 7), in order.
    std::vector<CapturedFrame> dataFragments()
    {
        std::vector<CapturedFrame> found;
        // A block is captured as 12 frames. Fragments 8 to 11 are left out here, as is block 0,
        // which carries the audio.
        for (const CapturedFrame& frame : m_link.frames()) {
            if (frame.block() != 0 && frame.fragment() < 8)
                found.push_back(frame);
        }
        return found;
    }

    vxtest::BoxRoot m_box;
    BroadcastLink m_link;
    Channel m_channel;
    void* m_instance = nullptr;
};

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the test body running.
#define REQUIRE_LINK()                        \
    do {                                      \
        if (!m_link.problem().empty())        \
            GTEST_SKIP() << m_link.problem(); \
    } while (0)

// A video frame of `length` bytes and the payload lengths of its pieces, in runs of
// {count, length}.
struct CutCase {
    std::string name;
    size_t length;
    // The counts add up to a multiple of eight and the bytes to the frame length: {7, 12}, {1, 16}
    // is eight pieces and 84 + 16 = 100 bytes.
    std::vector<std::pair<int, uint16_t>> runs;
};

// GoogleTest picks this up by its name and prints the case name instead of a dump of the object's
// bytes.
void PrintTo(const CutCase& c, std::ostream* out)
{
    *out << c.name;
}

class VideoCut : public BroadcastSenders, public testing::WithParamInterface<CutCase> {};

TEST_P(VideoCut, FrameFillsWholeBlocksOfEightPieces)
{
    REQUIRE_LINK();
    std::vector<uint16_t> expected;
    for (const auto& run : GetParam().runs)
        expected.insert(expected.end(), size_t(run.first), run.second);
    ASSERT_EQ(create(), 0);
    queue(videoHead(GetParam().length), GetParam().length);
    // Each block of eight pieces goes out as 12 frames, so 16 expected pieces make 2 blocks and 24
    // frames to wait for.
    const size_t blocks = expected.size() / 8;
    ASSERT_TRUE(m_link.waitFrames(blocks * 12));
    const std::vector<CapturedFrame> pieces = dataFragments();
    ASSERT_EQ(pieces.size(), expected.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Slice slice = sliceOf(pieces[i]);
        // Video blocks count from 1: piece 7 is block 1, fragment 7, and piece 8 is block 2,
        // fragment 0.
        EXPECT_EQ(pieces[i].block(), 1 + i / 8) << i;
        EXPECT_EQ(pieces[i].fragment(), i % 8) << i;
        EXPECT_EQ(slice.kind, 0) << i;
        EXPECT_EQ(slice.length, expected[i]) << i;
        // The fragment length covers 32 bytes besides the payload, so a full piece gives 1472 and
        // an empty one 32.
        EXPECT_EQ(pieces[i].info.fragment.u16Length, 32 + expected[i]) << i;
        EXPECT_EQ(slice.start, i == 0) << i;
        // The end mark sits on the last piece of the last block even when that piece is empty, as
        // with 11520 bytes.
        EXPECT_EQ(slice.end, i == pieces.size() - 1) << i;
        // Compared with the first piece rather than with a fixed number, because the counter runs
        // on across the whole process.
        EXPECT_EQ(slice.sequence, sliceOf(pieces[0]).sequence + i) << i;
        EXPECT_EQ(slice.seqOfFrame, sliceOf(pieces[0]).seqOfFrame) << i;
    }
}

// 11520 bytes fill eight pieces of 1440 exactly and are still followed by a block of eight empty
// ones. 12521 leaves 1001 after the first block: 1001 / 8 is 125, and the last piece takes the
// remainder, 126. With 7 bytes the share is 0, so the last piece carries everything.
INSTANTIATE_TEST_SUITE_P(
    BroadcastSenders, VideoCut,
    testing::Values(CutCase{"Bytes11520", 11520, {{8, 1440}, {8, 0}}},
                    CutCase{"Bytes12521", 12521, {{8, 1440}, {7, 125}, {1, 126}}},
                    CutCase{"Bytes100", 100, {{7, 12}, {1, 16}}},
                    CutCase{"Bytes7", 7, {{7, 0}, {1, 7}}}),
    [](const testing::TestParamInfo<CutCase>& info) { return info.param.name; });

// Each test runs in a process of its own: these are the first pieces the process sends.
TEST_F(BroadcastSenders, FirstPiecesStartTheProcessWideCounters)
{
    REQUIRE_LINK();
    ASSERT_EQ(create(), 0);
    queue(videoHead(100), 100);
    queue(audioHead(1441), 1441);
    // Twelve frames for the one video block, and two for the audio, whose 1441 bytes need a second
    // piece.
    ASSERT_TRUE(m_link.waitFrames(12 + 2));
    const Slice video = sliceOf(dataFragments().at(0));
    EXPECT_EQ(video.sequence, 0u);
    // The video frame number starts at 1, while the sequence and both audio counters start at 0.
    EXPECT_EQ(video.seqOfFrame, 1u);
    std::vector<Slice> audio;
    for (const CapturedFrame& frame : m_link.frames()) {
        if (frame.block() == 0)
            audio.push_back(sliceOf(frame));
    }
    ASSERT_EQ(audio.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(audio[i].kind, 1) << i;
        EXPECT_EQ(audio[i].length, i == 0 ? 1440 : 1) << i;
        // Unlike video, each audio piece is marked as start and end and has a frame number of its
        // own, so the two pieces count as two frames.
        EXPECT_EQ(audio[i].start, 1) << i;
        EXPECT_EQ(audio[i].end, 1) << i;
        EXPECT_EQ(audio[i].seqOfFrame, i) << i;
        EXPECT_EQ(audio[i].sequence, i) << i;
    }
}

TEST_F(BroadcastSenders, SecondCreationReplacesTheFirstAndRemovalEndsBoth)
{
    REQUIRE_LINK();
    ASSERT_EQ(create(), 0);
    ASSERT_EQ(create(), 0);
    EXPECT_EQ(broadcastSenders(), 1u);
    // The first sender's handle was closed by the time the second creation returned; removal then
    // closes the second one.
    EXPECT_EQ(m_channel.closed, 1);
    EXPECT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_DESTROY_BROADCAST_SENDER, nullptr, 0),
              0);
    EXPECT_EQ(broadcastSenders(), 0u);
    EXPECT_EQ(m_channel.closed, 2);
}

TEST_F(BroadcastSenders, McsOfTheEndpointAndOfTheMcsOperation)
{
    REQUIRE_LINK();
    int mcs = 12;
    // Without a sender the call succeeds but leaves nothing behind: the sender created next uses
    // the 9 of its endpoint, not this 12.
    EXPECT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_SET_BROADCAST_MCS, &mcs, 4), 0);
    EXPECT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_SET_BROADCAST_MCS, nullptr, 4), -1);
    ASSERT_EQ(create("9"), 0);
    queue(videoHead(100), 100);
    ASSERT_TRUE(m_link.waitFrames(12));
    EXPECT_EQ(m_link.frames()[0].bytes[14], 0x91);
    EXPECT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_SET_BROADCAST_MCS, &mcs, 4), 0);
    EXPECT_EQ(vx_mediatrans_ctrl(m_instance, VX_MEDIATRANS_RESTART_BROADCAST_SENDER, nullptr, 0),
              0);
    queue(videoHead(100), 100);
    ASSERT_TRUE(m_link.waitFrames(24));
    // The first video frame took captured frames 0 to 11, so index 12 is the first one sent after
    // the change to 12. The byte that was 0x91 for MCS 9 is now 0x22.
    EXPECT_EQ(m_link.frames()[12].bytes[14], 0x22);
}

TEST_F(BroadcastSenders, FailedReadIsLoggedOnceAndReadingGoesOn)
{
    REQUIRE_LINK();
    vxtest::LogCapture log;
    // Set without the lock, which is fine only because no sender thread exists before create().
    m_channel.failingReads = 3;
    ASSERT_EQ(create(), 0);
    queue(videoHead(100), 100);
    // The frame can be read only after the three failures are used up, so once it has arrived the
    // log count below covers them all.
    ASSERT_TRUE(m_link.waitFrames(12));
    EXPECT_EQ(log.find("sys.mediatrans.sender", "media trans sender get data failure!!!!").size(),
              1u);
}

TEST(BroadcastSenderCreation, FailsAndUndoesWithoutTheLinkInterface)
{
    vxtest::BoxRoot box;
    BroadcastLink link(false);
    if (!link.problem().empty())
        GTEST_SKIP() << link.problem();
    Channel channel;
    g_channel = &channel;
    vx_mediatrans_cfg_t cfg = {};
    cfg.pfnOpenForRead = openForRead;
    cfg.pfnClose = closeChannel;
    cfg.pfnGetData = getData;
    void* instance = nullptr;
    ASSERT_EQ(vx_mediatrans_init(&instance, &cfg), 0);
    vxtest::LogCapture log;
    vx_mediatrans_endpoint_t endpoint = {};
    EXPECT_EQ(vx_mediatrans_ctrl(instance, VX_MEDIATRANS_CREATE_BROADCAST_SENDER, &endpoint, 0),
              -1);
    EXPECT_EQ(channel.opened, 1);
    // Creation opens the channel before it fails, so the failure path has to close it again: one
    // open, one close.
    EXPECT_EQ(channel.closed, 1);
    EXPECT_TRUE(log.contains("sys.mediatrans.sender", log4cplus::ERROR_LOG_LEVEL,
                             "create mediatrans sender("));
    vx_mediatrans_inst_t* inst = static_cast<vx_mediatrans_inst_t*>(instance);
    // A head that points to itself is an empty ring: the failed sender was not left in the list.
    EXPECT_EQ(inst->stSenders.next, &inst->stSenders);
    EXPECT_EQ(vx_mediatrans_ctrl(instance, VX_MEDIATRANS_CREATE_BROADCAST_SENDER, nullptr, 0), -1);
    EXPECT_EQ(vx_mediatrans_deinit(instance), 0);
    g_channel = nullptr;
}

}  // namespace
