// The library's unicast senders: creation, destruction, channel switch and replacement through
// the control call, and the datagrams a sender thread sends for the frames it reads.
#include "vx_mediatrans.h"
#include "vx_mediatrans_sender.h"

#include "FakeSendPath.h"
#include "GoldenBytes.h"
#include "GoldenDatagrams.h"
#include "LogCapture.h"
#include "Polling.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

using mediatest::Bytes;
using mediatest::FakeSendPath;
using vxtest::LogCapture;

// The logger whose lines the tests look up in a LogCapture.
const char* const kLogger = "sys.mediatrans.sender";

// The channels: opening channel c gives handle c + 1; every open and close is recorded. The
// frames queued are read by whichever sender reads next.
struct Channels {
    // Taken by the callbacks and the fixture's helpers, because getData runs in the senders' loops
    // while the test thread looks at the same records.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<unsigned int> opened;
    std::vector<uintptr_t> closed;
    // Holds the handle of each getData call, also of those that gave no frame, so an idle sender
    // is seen reading too.
    std::vector<uintptr_t> readFrom;
    std::deque<std::pair<media_head_s, Bytes>> frames;
    // When set, openForRead still records the channel but returns null.
    bool openGivesNull = false;
};

// openForRead and closeChannel get no user pointer, so they reach the running test's record
// through this global. It must be set before a sender can be created.
Channels* g_channels = nullptr;

void* openForRead(unsigned int chn)
{
    std::lock_guard<std::mutex> lock(g_channels->mutex);
    g_channels->opened.push_back(chn);
    // The added 1 keeps channel 0 apart from a failed open: channel 0 gives handle 1, channel 1
    // gives handle 2.
    return g_channels->openGivesNull ? nullptr : reinterpret_cast<void*>(uintptr_t(chn) + 1);
}

int closeChannel(void* handle)
{
    std::lock_guard<std::mutex> lock(g_channels->mutex);
    g_channels->closed.push_back(reinterpret_cast<uintptr_t>(handle));
    return 0;
}

// Gives the next queued frame, or nothing after a short wait, so that a sender's loop comes
// back to its running flag.
int getData(void* handle, void* buffer, unsigned int maximum, void*, media_head_s* head)
{
    std::unique_lock<std::mutex> lock(g_channels->mutex);
    // The wait releases the mutex, so queue() can add a frame meanwhile. The predicate also
    // catches a frame queued before the wait began, whose notification would have been missed.
    g_channels->changed.wait_for(lock, std::chrono::milliseconds(5),
                                 [] { return !g_channels->frames.empty(); });
    g_channels->readFrom.push_back(reinterpret_cast<uintptr_t>(handle));
    if (g_channels->frames.empty())
        return 0;
    // Copied, not referenced, because pop_front destroys the queue's own element.
    auto frame = g_channels->frames.front();
    g_channels->frames.pop_front();
    // The frame has already left the queue here, so one that is too large is dropped and not
    // offered again.
    if (frame.second.size() > maximum)
        return 0;
    memcpy(buffer, frame.second.data(), frame.second.size());
    *head = frame.first;
    return int(frame.second.size());
}

// Each test gets a fresh library instance wired to the three callbacks above. Tests act through
// ctrl(), then look at the instance's sender list and at what the callbacks recorded.
class Senders : public testing::Test {
protected:
    void SetUp() override
    {
        g_channels = &m_channels;
        m_cfg.pfnOpenForRead = openForRead;
        m_cfg.pfnClose = closeChannel;
        m_cfg.pfnGetData = getData;
        ASSERT_EQ(vx_mediatrans_init(&m_instance, &m_cfg), 0);
    }
    void TearDown() override
    {
        // Null when the test has already deinitialised the instance itself, which must not happen
        // twice.
        if (m_instance != nullptr) {
            EXPECT_EQ(vx_mediatrans_deinit(m_instance), 0);
        }
        // Cleared only after deinit, since deinit closes the remaining channels and closeChannel
        // goes through this pointer.
        g_channels = nullptr;
    }

    // Both sources and both destinations are on loopback. The second destination gets the next
    // port, so 40004 brings 40005, but u32SecondDst stays 0 and a test has to turn it on. The
    // source ports stay 0 too.
    static vx_mediatrans_endpoint_t endpoint(unsigned int chn, unsigned short port)
    {
        vx_mediatrans_endpoint_t e = {};
        e.u32Chn = chn;
        strcpy(e.szSrcAddr, "127.0.0.1");
        strcpy(e.szSrcAddr2, "127.0.0.1");
        strcpy(e.szDstAddr, "127.0.0.1");
        e.u16DstPort = port;
        strcpy(e.szDstAddr2, "127.0.0.1");
        e.u16DstPort2 = uint16_t(port + 1);
        return e;
    }

    int ctrl(unsigned int operation, vx_mediatrans_endpoint_t* e)
    {
        // sizeof does not evaluate its operand, so a null endpoint can be passed here to test the
        // refusal.
        return vx_mediatrans_ctrl(m_instance, operation, e, sizeof(*e));
    }

    size_t senderCount()
    {
        size_t count = 0;
        vx_mediatrans_inst_t* inst = static_cast<vx_mediatrans_inst_t*>(m_instance);
        // The list is circular with stSenders as its head, so the walk ends on coming back to the
        // head, and an empty list counts 0.
        for (vx_mediatrans_link_t* l = inst->stSenders.next; l != &inst->stSenders; l = l->next)
            ++count;
        return count;
    }

    void queue(const media_head_s& head)
    {
        std::lock_guard<std::mutex> lock(m_channels.mutex);
        // The data is made as long as the head says, so the two lengths agree.
        m_channels.frames.emplace_back(head, mediatest::frameData(0, head.u32Len));
        m_channels.changed.notify_all();
    }

    // Waits until the sender read from handle after now.
    bool readsFrom(uintptr_t handle)
    {
        {
            std::lock_guard<std::mutex> lock(m_channels.mutex);
            m_channels.readFrom.clear();
        }
        // Reads noted earlier were cleared above, so a match proves that the sender is still
        // reading now. Each try takes the lock anew, which lets getData add entries between tries.
        return vxtest::eventually([&] {
            std::lock_guard<std::mutex> lock(m_channels.mutex);
            for (uintptr_t h : m_channels.readFrom)
                if (h == handle)
                    return true;
            return false;
        });
    }

    std::vector<uintptr_t> closed()
    {
        // Returns a copy made under the lock, so callers compare a list that no longer changes.
        std::lock_guard<std::mutex> lock(m_channels.mutex);
        return m_channels.closed;
    }

    Channels m_channels;
    vx_mediatrans_cfg_t m_cfg = {};
    void* m_instance = nullptr;
};

// Channel 1 gives handle 2, and a read from that handle shows that the sender's loop runs.
TEST_F(Senders, CreateOpensTheChannelAndStartsTheThread)
{
    LogCapture log;
    vx_mediatrans_endpoint_t e = endpoint(1, 40004);
    ASSERT_EQ(ctrl(VX_MEDIATRANS_CREATE_SENDER, &e), 0);
    EXPECT_EQ(senderCount(), 1u);
    EXPECT_TRUE(readsFrom(2));
    EXPECT_FALSE(log.find(kLogger, "create mediatrans sender thread success!").empty());
    EXPECT_FALSE(log.find(kLogger, "dst:127.0.0.1:40004) success!").empty());
}

// The destination alone decides what is replaced: channel 3 takes over port 40004 from channel 1.
// Handle 2 is closed once, one sender remains, and it reads from handle 4.
TEST_F(Senders, CreateForTheSameDestinationReplacesTheSender)
{
    vx_mediatrans_endpoint_t e = endpoint(1, 40004);
    ASSERT_EQ(ctrl(VX_MEDIATRANS_CREATE_SENDER, &e), 0);
    vx_mediatrans_endpoint_t again = endpoint(3, 40004);
    ASSERT_EQ(ctrl(VX_MEDIATRANS_CREATE_SENDER, &again), 0);
    EXPECT_EQ(senderCount(), 1u);
    EXPECT_EQ(closed(), std::vector<uintptr_t>({2}));
    EXPECT_TRUE(readsFrom(4));
}

TEST_F(Senders, CreateRefusals)
{
    LogCapture log;
    EXPECT_EQ(ctrl(VX_MEDIATRANS_CREATE_SENDER, nullptr), -1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "bad param!!"));

    // A source address that is not the host's cannot be bound: the channel opened is closed.
    vx_mediatrans_endpoint_t e = endpoint(1, 40004);
    strcpy(e.szSrcAddr, "192.0.2.1");
    e.u16SrcPort = 40004;
    EXPECT_EQ(ctrl(VX_MEDIATRANS_CREATE_SENDER, &e), -1);
    EXPECT_FALSE(log.find(kLogger, "mediatrans reciever create socket failure!").empty());
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "40004) failed!"));
    // Checked before the second refusal, so the list holds just the handle of the first one.
    EXPECT_EQ(closed(), std::vector<uintptr_t>({2}));

    // The same for the second source endpoint.
    e = endpoint(1, 40004);
    // The endpoint was built anew, so its first source is loopback again and only the second one
    // can fail.
    strcpy(e.szSrcAddr2, "192.0.2.1");
    e.u16SrcPort2 = 40004;
    EXPECT_EQ(ctrl(VX_MEDIATRANS_CREATE_SENDER, &e), -1);
    EXPECT_FALSE(log.find(kLogger, "Failed to create socket").empty());
    EXPECT_EQ(senderCount(), 0u);
}

TEST_F(Senders, CreateWithoutOpenCallbackFails)
{
    vx_mediatrans_inst_t* inst = static_cast<vx_mediatrans_inst_t*>(m_instance);
    // Removed from the instance's own configuration after init, so init still saw a complete one.
    inst->stCfg.pfnOpenForRead = nullptr;
    LogCapture log;
    vx_mediatrans_endpoint_t e = endpoint(1, 40004);
    EXPECT_EQ(ctrl(VX_MEDIATRANS_CREATE_SENDER, &e), -1);
    EXPECT_FALSE(log.find(kLogger, "openRead function is NULL!!").empty());
    EXPECT_EQ(senderCount(), 0u);
}

// Destroying needs the channel to match as well as the destination. A mismatch still returns 0, so
// the sender count and a fresh read have to show that nothing was destroyed.
TEST_F(Senders, DestroyWithAnotherChannelLeavesTheSenderRunning)
{
    vx_mediatrans_endpoint_t e = endpoint(1, 40004);
    ASSERT_EQ(ctrl(VX_MEDIATRANS_CREATE_SENDER, &e), 0);
    vx_mediatrans_endpoint_t other = endpoint(2, 40004);
    EXPECT_EQ(ctrl(VX_MEDIATRANS_DESTROY_SENDER, &other), 0);
    EXPECT_EQ(senderCount(), 1u);
    EXPECT_TRUE(readsFrom(2));

    // The capture starts only now, so the lines found below belong to the destroy that matches.
    LogCapture log;
    EXPECT_EQ(ctrl(VX_MEDIATRANS_DESTROY_SENDER, &e), 0);
    EXPECT_EQ(senderCount(), 0u);
    // A single entry also shows that the mismatched destroy did not close the channel.
    EXPECT_EQ(closed(), std::vector<uintptr_t>({2}));
    EXPECT_FALSE(log.find(kLogger, "exit success!").empty());
    EXPECT_FALSE(log.find(kLogger, "destroy mediatrans sender(").empty());
}

// Having nothing to destroy counts as success; only the null endpoint is an error.
TEST_F(Senders, DestroyWithoutSendersOrEndpoint)
{
    LogCapture log;
    vx_mediatrans_endpoint_t e = endpoint(1, 40004);
    EXPECT_EQ(ctrl(VX_MEDIATRANS_DESTROY_SENDER, &e), 0);
    EXPECT_EQ(ctrl(VX_MEDIATRANS_DESTROY_SENDER, nullptr), -1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "bad param!!"));
}

// The sender is found by its destination, and the endpoint's channel is the new one to open:
// handle 2 is closed and reading goes on from handle 6.
TEST_F(Senders, SwitchReopensTheChannel)
{
    vx_mediatrans_endpoint_t e = endpoint(1, 40004);
    ASSERT_EQ(ctrl(VX_MEDIATRANS_CREATE_SENDER, &e), 0);
    vx_mediatrans_endpoint_t to = endpoint(5, 40004);
    EXPECT_EQ(ctrl(VX_MEDIATRANS_SWITCH_SENDER_CHN, &to), 0);
    EXPECT_EQ(closed(), std::vector<uintptr_t>({2}));
    EXPECT_TRUE(readsFrom(6));
    // Destroying now names the new channel.
    EXPECT_EQ(ctrl(VX_MEDIATRANS_DESTROY_SENDER, &to), 0);
    EXPECT_EQ(senderCount(), 0u);
}

TEST_F(Senders, SwitchWithoutMatchOrHandleFails)
{
    vx_mediatrans_endpoint_t nobody = endpoint(1, 40010);
    EXPECT_EQ(ctrl(VX_MEDIATRANS_SWITCH_SENDER_CHN, &nobody), -1);

    // Written without the lock, which works because no sender exists yet to call back.
    m_channels.openGivesNull = true;
    vx_mediatrans_endpoint_t e = endpoint(1, 40004);
    // A null handle does not make creation fail. It shows only at the switch below, which has no
    // handle to close.
    ASSERT_EQ(ctrl(VX_MEDIATRANS_CREATE_SENDER, &e), 0);
    LogCapture log;
    EXPECT_EQ(ctrl(VX_MEDIATRANS_SWITCH_SENDER_CHN, &e), -1);
    EXPECT_FALSE(log.find(kLogger, "pChnHandle is NULL OR close function is NULL!!").empty());
}

TEST_F(Senders, DeinitReleasesEverySender)
{
    for (unsigned short port : {40004, 40006, 40008}) {
        // Ports 40004, 40006 and 40008 give channels 0, 2 and 4, so the three senders differ in
        // destination and in handle.
        vx_mediatrans_endpoint_t e = endpoint(port - 40004, port);
        ASSERT_EQ(ctrl(VX_MEDIATRANS_CREATE_SENDER, &e), 0);
    }
    LogCapture log;
    EXPECT_EQ(vx_mediatrans_deinit(m_instance), 0);
    // Keeps TearDown from deinitialising the same instance again.
    m_instance = nullptr;
    EXPECT_EQ(closed().size(), 3u);
    EXPECT_FALSE(log.find(kLogger, "Destroy all mediatrans sender success.").empty());
}

// ---- what a sender thread sends ----

media_head_s videoHead(uint32_t len)
{
    return mediatest::videoHead(len);
}

// Normal mode: the record's sequence starts at 1, the frame counter at 0, the video frame
// number at 1; every piece goes to both destinations when the second is on.
TEST_F(Senders, NormalModeSendsToBothDestinationsWithTheRecordsCounters)
{
    // In place before the sender exists, so that its first datagram is caught as well.
    FakeSendPath path;
    vx_mediatrans_endpoint_t e = endpoint(1, 40004);
    e.u32SecondDst = 1;
    ASSERT_EQ(ctrl(VX_MEDIATRANS_CREATE_SENDER, &e), 0);
    // With its 24-byte frame header this frame takes 1455 bytes, one more than the 1454 a piece
    // holds, so it goes as two pieces. The 10-byte frame adds the third datagram.
    queue(videoHead(1431));
    queue(videoHead(10));
    ASSERT_TRUE(vxtest::eventually([&] { return path.sentTo(40004).size() == 3; }));
    // Waited for separately, since the last datagram may be recorded for one destination before
    // the other.
    ASSERT_TRUE(vxtest::eventually([&] { return path.sentTo(40005).size() == 3; }));
    std::vector<Bytes> sent = path.sentTo(40004);
    EXPECT_EQ(sent, path.sentTo(40005));

    const uint32_t expectSeq[3] = {1, 2, 3};
    const uint16_t expectFrameCnt[3] = {0, 0, 1};
    for (size_t i = 0; i < sent.size(); ++i) {
        vx_sysnet_normal_t read;
        ASSERT_EQ(vx_sysnet_read_normal(sent[i].data(), sent[i].size(), &read), VX_SYSNET_CHECK_OK);
        EXPECT_EQ(read.stPiece.u32SeqAbs, expectSeq[i]);
        EXPECT_EQ(read.stPiece.u16FrameCnt, expectFrameCnt[i]);
    }
    vx_sysnet_normal_t first;
    vx_sysnet_read_normal(sent[0].data(), sent[0].size(), &first);
    EXPECT_EQ(first.stFrame.u32FrameNo, 1u);
    vx_sysnet_normal_t third;
    vx_sysnet_read_normal(sent[2].data(), sent[2].size(), &third);
    EXPECT_EQ(third.stFrame.u32FrameNo, 2u);
    EXPECT_TRUE(vxtest::matchesGoldenBytes(Bytes(third.pu8Data, third.pu8Data + third.u32DataLen),
                                           mediatest::frameData(0, 10)));
}

// Application mode: the description in front of the data, the frame counter from 1.
TEST_F(Senders, AppModeSendsTheDescriptionAndCountsFramesFromOne)
{
    FakeSendPath path;
    vx_mediatrans_endpoint_t e = endpoint(1, 40004);
    e.u8AppMode = 1;
    e.u32SecondDst = 1;
    ASSERT_EQ(ctrl(VX_MEDIATRANS_CREATE_SENDER, &e), 0);
    queue(videoHead(1427));
    ASSERT_TRUE(vxtest::eventually([&] { return path.sentTo(40004).size() == 1; }));
    std::vector<Bytes> sent = path.sentTo(40004);
    Bytes golden = mediatest::hex("01  c0  01  c0 05  01 00  00 00");
    Bytes description(VX_MEDIA_HEAD_APP_LEN);
    media_head_s head = videoHead(1427);
    // The expected description comes from the library's own writer, so this test fixes its place
    // in the datagram and not its layout.
    vx_media_head_wl36(description.data(), &head);
    using mediatest::operator+;
    golden = golden + description + mediatest::frameData(0, 1427);
    EXPECT_TRUE(vxtest::matchesGoldenBytes(sent[0], golden));
    // The second destination is turned on above, yet application mode sends nothing there.
    EXPECT_TRUE(path.sentTo(40005).empty());
}

// The second piece of the first frame fails: the rest of that frame is dropped, and the next
// frame goes on with the next numbers, the failed one used up.
TEST_F(Senders, FailedSendAbandonsOnlyThatFrame)
{
    FakeSendPath path;
    // The index counts from 0, so 1 is the second datagram to this port.
    path.failTo(40004, 1);
    vx_mediatrans_endpoint_t e = endpoint(1, 40004);
    ASSERT_EQ(ctrl(VX_MEDIATRANS_CREATE_SENDER, &e), 0);
    queue(videoHead(4000));
    queue(videoHead(10));
    // The two recorded are the first piece of the large frame and the only piece of the small one;
    // the failed send is not among them.
    ASSERT_TRUE(vxtest::eventually([&] { return path.sentTo(40004).size() == 2; }));
    std::vector<Bytes> sent = path.sentTo(40004);
    vx_sysnet_normal_t next;
    ASSERT_EQ(vx_sysnet_read_normal(sent[1].data(), sent[1].size(), &next), VX_SYSNET_CHECK_OK);
    // Sequence 1 went out and 2 was used by the failed send. The large frame's third piece was
    // never tried and took no number, so the next frame starts at 3.
    EXPECT_EQ(next.stPiece.u32SeqAbs, 3u);
    EXPECT_EQ(next.stPiece.u16FrameCnt, 1u);
    EXPECT_EQ(next.stPiece.u16PackNum, 1u);
}

}  // namespace
