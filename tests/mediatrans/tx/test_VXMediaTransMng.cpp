// The transmitter's media transport manager with its sinks on the box's addresses inside a
// private network namespace: which sinks get which frames, the numbers they carry, the resend
// history and the answers to the receivers' feedback.
#include "VXMediaTransMng.h"

#include "VXAVBufMng.h"
#include "VXNetCfgMng.h"
#include "VXNetComm5GMng.h"
#include "VXNetCommMng.h"
#include "vx_frame_info.h"

#include "ByteIO.h"
#include "HostTool.h"
#include "LogCapture.h"
#include "NetNamespace.h"
#include "Polling.h"
#include "UdpPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using mediatest::Peer;
using vxtest::LogCapture;

const char* const kTransmitter = "192.168.218.1";
const char* const kRx20 = "192.168.218.20";
const char* const kRx201 = "192.168.218.201";
const char* const kStranger = "192.168.218.99";
const unsigned short k5gPort = 40005;

CVXMediaTransMng* mng()
{
    return CVXMediaTransMng::instance();
}

// A peer that keeps what it receives, on a thread of its own.
class Collector {
public:
    Collector(const char* address, unsigned short port) : m_peer(address, port, true)
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                Bytes datagram = m_peer.receive(20ms);
                if (datagram.empty())
                    continue;
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.push_back(datagram);
            }
        });
    }
    ~Collector()
    {
        m_stop = true;
        m_thread.join();
    }
    bool bound() const { return m_peer.bound(); }
    Peer& peer() { return m_peer; }
    std::vector<Bytes> received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    size_t count() { return received().size(); }
    // What was received after a wait, for a link that must stay quiet.
    size_t countAfter(std::chrono::milliseconds wait)
    {
        std::this_thread::sleep_for(wait);
        return count();
    }

private:
    Peer m_peer;
    std::mutex m_mutex;
    std::vector<Bytes> m_received;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The stream the sinks' resend budgets are measured on, without sending it: while it lives,
// every listed sink's budget counts 100 kB of stream every 50 ms, from its construction on.
class StreamCredit {
public:
    StreamCredit()
    {
        count();
        m_thread = std::thread([this] {
            while (!m_stop) {
                std::this_thread::sleep_for(50ms);
                count();
            }
        });
    }
    ~StreamCredit()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    static void count()
    {
        for (const StreamSink& sink : CVXMediaTransMng::instance()->GetSinks())
            if (sink.pBudget)
                sink.pBudget->CountStream(100000);
    }

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

uint32_t normalSequence(const Bytes& datagram)
{
    return ByteReader<uint32_t, 4>::ReadLittleEndian(datagram.data() + 2);
}

Bytes feedback(const std::vector<uint32_t>& words)
{
    Bytes bytes(words.size() * 4);
    vx_media_feedback_wb(bytes.data(), bytes.size(), words.data(), words.size());
    return bytes;
}

class TransportManager : public testing::Test {
protected:
    void SetUp() override
    {
        VXTEST_REQUIRE_NETNS(m_ns);
        for (const char* address : {kTransmitter, kRx20, kRx201, kStranger})
            ASSERT_TRUE(m_ns.addAddress("lo", std::string(address) + "/32"));
        CVXAVBufMng::instance()->Init();
        CVXNetCfgMng::instance()->SetTransMode(0);
        CVXMediaTransMng::_clearHistory();
        ASSERT_EQ(mng()->Init(), 1);
        m_sd = CVXAVBufMng::instance()->open(1, VX_AVBUF_MODE_WRITE);
        m_hd = CVXAVBufMng::instance()->open(0, VX_AVBUF_MODE_WRITE);
        ASSERT_NE(m_sd, nullptr);
        ASSERT_NE(m_hd, nullptr);
    }
    void TearDown() override
    {
        if (!m_ns.ok())
            return;
        for (const StreamSink& sink : mng()->GetSinks())
            mng()->DestroySenderV2(0, sink.strAddr.c_str(), sink.u16Port);
        mng()->CleanUp();
        CVXAVBufMng::instance()->close(m_sd);
        CVXAVBufMng::instance()->close(m_hd);
        CVXNetComm5GMng::instance()->RemoveAllReceivers();
        CVXNetCommMng::instance()->RemoveAllReceivers();
    }

    // One H.265 (or AAC) frame of len bytes into a channel.
    void writeFrame(void* handle, uint32_t len, uint64_t pts, bool audio = false)
    {
        _vx_frame_info info;
        memset(&info, 0, sizeof(info));
        info.u8Magic1 = VX_FRAME_MAGIC;
        info.u8Magic2 = VX_FRAME_MAGIC;
        info.u8FrameType = audio ? VX_FRAME_TYPE_AUDIO : VX_FRAME_TYPE_P;
        info.u32FrameLen = len;
        info.u64Pts = pts;
        info.u32Codec = audio ? VX_FRAME_CODEC_AAC : VX_FRAME_CODEC_H265;
        info.u32FrameRate = audio ? 0 : 60;
        info.u8StartFlag = audio ? 0 : 1;
        info.u8EndFlag = audio ? 0 : 1;
        Bytes data(len, uint8_t(pts));
        struct iovec parts[2] = {{&info, sizeof(info)}, {data.data(), data.size()}};
        CVXAVBufMng::instance()->write(handle, parts, 2);
    }

    // Writes frames of three pieces until the condition holds.
    template <typename Condition>
    bool feedUntil(void* handle, Condition condition, bool audio = false)
    {
        uint64_t pts = 0;
        return vxtest::eventually(
            [&] {
                writeFrame(handle, 3000, ++pts, audio);
                return condition();
            },
            30s, 5ms);
    }

    vxtest::NetNamespace m_ns;
    void* m_sd = nullptr;
    void* m_hd = nullptr;
};

TEST_F(TransportManager, ASinkIsReplacedOnlyByOneOfExactlyItsAddress)
{
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx20, k5gPort, 1, 0, 1), 1);
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx201, k5gPort, 2, 0, 1), 1);
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx20, k5gPort, 3, 1, 1), 1);
    std::list<StreamSink> sinks = mng()->GetSinks();
    ASSERT_EQ(sinks.size(), 2u);
    EXPECT_EQ(sinks.front().strAddr, kRx201);
    EXPECT_EQ(sinks.back().strAddr, kRx20);
    EXPECT_EQ(sinks.back().u32DevNo, 3u);
    EXPECT_EQ(sinks.back().u8StreamType, 1);
    EXPECT_GT(sinks.back().sockfd(), 0);

    LogCapture log;
    EXPECT_EQ(mng()->DestroySenderV2(0, "192.168.218.2", k5gPort), 1);
    EXPECT_EQ(mng()->GetSinks().size(), 2u);
    EXPECT_TRUE(log.contains("sys.mediatransmng", log4cplus::DEBUG_LOG_LEVEL,
                             "##### streamSinkList content DestroySenderV2 ..."));
}

TEST_F(TransportManager, TwoReceiversGetTheSameDatagramsWithTheSameSequences)
{
    Collector rx20(kRx20, k5gPort);
    Collector rx201(kRx201, k5gPort);
    ASSERT_TRUE(rx20.bound() && rx201.bound());
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx20, k5gPort, 1, 0, 1), 1);
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx201, k5gPort, 2, 0, 1), 1);
    ASSERT_TRUE(feedUntil(m_sd, [&] { return rx20.count() >= 9 && rx201.count() >= 9; }));
    // Datagrams of the last frames may still be on their way to one of them: the two agree on
    // what both have.
    std::vector<Bytes> a = rx20.received();
    std::vector<Bytes> b = rx201.received();
    const size_t both = std::min(a.size(), b.size());
    ASSERT_GE(both, 9u);
    a.resize(both);
    b.resize(both);
    EXPECT_EQ(a, b);
    for (size_t i = 1; i < a.size(); ++i)
        EXPECT_EQ(normalSequence(a[i]), normalSequence(a[i - 1]) + 1);
}

TEST_F(TransportManager, ALinkCheckRefusalSkipsOneSinkWhileTheSequencesGoOn)
{
    CVXNetComm5GMng::Receiver weak;
    weak.strAddr = kRx201;
    weak.s32WifiSignal5 = -80;
    weak.cProductType = '1';
    CVXNetComm5GMng::instance()->UpdateReceiver(weak);
    Collector rx20(kRx20, k5gPort);
    Collector rx201(kRx201, k5gPort);
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx201, k5gPort, 2, 0, 1), 1);
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx20, k5gPort, 1, 0, 1), 1);
    ASSERT_TRUE(feedUntil(m_sd, [&] { return rx20.count() >= 9; }));
    EXPECT_EQ(rx201.count(), 0u);
    std::vector<Bytes> a = rx20.received();
    for (size_t i = 1; i < a.size(); ++i)
        EXPECT_EQ(normalSequence(a[i]), normalSequence(a[i - 1]) + 1);
}

TEST_F(TransportManager, MainStreamFillsTheHistoryFromTheFirstMainStreamSinkWhereverItStands)
{
    Collector sub(kRx201, k5gPort);
    Collector main(kRx20, k5gPort);
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx201, k5gPort, 2, 0, 1), 1);  // sub-stream first
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx20, k5gPort, 1, 1, 1), 1);
    ASSERT_TRUE(feedUntil(m_hd, [&] { return main.count() >= 6; }));
    vx_sysnet_slice_t slice;
    Bytes first = main.received()[0];
    ASSERT_EQ(vx_sysnet_read_slice(first.data(), first.size(), &slice), VX_SYSNET_CHECK_OK);
    Bytes kept;
    ASSERT_TRUE(CVXMediaTransMng::_findHistory(slice.stHead.stVideo.u32Sequence, &kept));
    first[VX_SYSNET_SLICE_RETRANS_OFFSET] = 1;
    EXPECT_EQ(kept, first);
}

// The history as the main-stream packetiser fills it: datagrams of the sequences given.
void keep(const std::vector<uint32_t>& sequences, uint8_t fill)
{
    for (uint32_t sequence : sequences) {
        _vx_sysnet_slice_head head = {};
        head.u16Kind = VX_SYSNET_KIND_VIDEO;
        head.u16PayloadLen = 20;
        head.stVideo.u16PayloadLen = 20;
        head.stVideo.u16HeadLen = VX_SYSNET_SLICE_INFO_LEN;
        head.stVideo.u32Sequence = sequence;
        uint8_t header[VX_SYSNET_SLICE_HEAD_LEN];
        vx_sysnet_slice_head_wl(header, &head);
        uint8_t payload[20];
        memset(payload, fill, sizeof(payload));
        struct iovec parts[2] = {{header, sizeof(header)}, {payload, sizeof(payload)}};
        CVXMediaTransMng::_keepHistory(parts, 1);
    }
}

TEST_F(TransportManager, ARetransmissionRequestIsAnsweredWithTheHeldPiecesToTheSinkOnly)
{
    keep({100, 105, 110}, 0x33);
    Collector rx20(kRx20, k5gPort);
    Collector stranger(kStranger, k5gPort);
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx20, k5gPort, 1, 1, 1), 1);
    StreamCredit stream;
    std::vector<uint32_t> request = {VX_MEDIA_FEEDBACK_RETRANSMIT};
    for (uint32_t s = 90; s < 121; ++s)
        request.push_back(s);
    ASSERT_EQ(request.size(), 32u);  // 128 bytes, all read
    LogCapture log;
    stranger.peer().sendTo(kTransmitter, k5gPort, feedback(request));
    rx20.peer().sendTo(kTransmitter, k5gPort, feedback(request));
    ASSERT_TRUE(vxtest::eventually([&] { return rx20.count() >= 3; }));
    std::vector<Bytes> got = rx20.received();
    ASSERT_EQ(got.size(), 3u);
    const uint32_t expected[3] = {100, 105, 110};
    for (int i = 0; i < 3; ++i) {
        vx_sysnet_slice_t slice;
        ASSERT_EQ(vx_sysnet_read_slice(got[i].data(), got[i].size(), &slice), VX_SYSNET_CHECK_OK);
        EXPECT_EQ(slice.stHead.stVideo.u32Sequence, expected[i]);
        EXPECT_EQ(slice.stHead.stVideo.u8Retrans, 1);
    }
    // The stranger's request came first and was answered with nothing.
    EXPECT_EQ(stranger.count(), 0u);
    EXPECT_TRUE(log.contains("sys.mediatransmng", log4cplus::WARN_LOG_LEVEL,
                             "feedback from 192.168.218.99:40005, not a sink, ignored"));
}

// A sink asking on another sink's socket is no receiver of that stream: nothing is resent
// and the request is counted; on its own socket it is answered.
TEST_F(TransportManager, ARetransmissionRequestOnAnotherSinksSocketIsNotAnswered)
{
    const unsigned short otherPort = 40007;
    keep({100}, 0x55);
    Collector rx201(kRx201, otherPort);
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx20, k5gPort, 1, 1, 1), 1);
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx201, otherPort, 2, 1, 1), 1);
    StreamCredit stream;
    const uint64_t strangers = mng()->GetResendCounts().u64Strangers;
    rx201.peer().sendTo(kTransmitter, k5gPort, feedback({VX_MEDIA_FEEDBACK_RETRANSMIT, 100}));
    ASSERT_TRUE(
        vxtest::eventually([&] { return mng()->GetResendCounts().u64Strangers == strangers + 1; }));
    EXPECT_EQ(rx201.count(), 0u);
    rx201.peer().sendTo(kTransmitter, otherPort, feedback({VX_MEDIA_FEEDBACK_RETRANSMIT, 100}));
    EXPECT_TRUE(vxtest::eventually([&] { return rx201.count() == 1; }));
}

// Someone with a receiver's address asks for the same live piece again and again: it goes out
// at most four times, the rest are counted as refused.
TEST_F(TransportManager, AForgedReceiverGetsEachPieceAtMostFourTimes)
{
    keep({100}, 0x66);
    Collector forger(kRx20, 40009);
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx20, k5gPort, 1, 1, 1), 1);
    StreamCredit stream;
    for (int i = 0; i < 10; ++i)
        forger.peer().sendTo(kTransmitter, k5gPort, feedback({VX_MEDIA_FEEDBACK_RETRANSMIT, 100}));
    ASSERT_TRUE(
        vxtest::eventually([&] { return mng()->GetResendCounts().stBudget.u64OverRepeats == 6; }));
    EXPECT_EQ(forger.countAfter(200ms), size_t(ResendBudget::kMaxResends));
    EXPECT_EQ(mng()->GetResendCounts().stBudget.u64Admitted, uint64_t(ResendBudget::kMaxResends));
}

TEST_F(TransportManager, ALossReportReachesBothSessionManagers)
{
    CVXNetComm5GMng::Receiver rx5g;
    rx5g.strAddr = kRx20;
    CVXNetComm5GMng::instance()->UpdateReceiver(rx5g);
    CVXNetCommMng::Receiver rx24g;
    rx24g.strAddr = kRx20;
    CVXNetCommMng::instance()->UpdateReceiver(rx24g);
    Peer rx20(kRx20, k5gPort, true);
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx20, k5gPort, 1, 1, 1), 1);
    LogCapture log;
    rx20.sendTo(kTransmitter, k5gPort, feedback({VX_MEDIA_FEEDBACK_LOSS_RATE, 500}));
    ASSERT_TRUE(vxtest::eventually([&] { return mng()->GetLossRate() == 5.0; }));
    CVXNetComm5GMng::Receiver after5g;
    ASSERT_TRUE(CVXNetComm5GMng::instance()->GetReceiver(kRx20, &after5g));
    EXPECT_EQ(after5g.u32LossRate, 500u);
    CVXNetCommMng::Receiver after24g;
    ASSERT_TRUE(CVXNetCommMng::instance()->GetReceiver(kRx20, &after24g));
    EXPECT_EQ(after24g.u32LossRate, 500u);
    // The line follows the hand-over on the resend thread: wait for it too.
    EXPECT_TRUE(vxtest::eventually([&] {
        return log.contains("sys.mediatransmng", log4cplus::DEBUG_LOG_LEVEL,
                            "received loss rate:0.05 from 192.168.218.20:40005");
    }));
}

TEST_F(TransportManager, AnAudioFrameGoesToTheSubStreamSinksInNormalModeAsAudio)
{
    Collector rx20(kRx20, k5gPort);
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx20, k5gPort, 1, 0, 1), 1);
    ASSERT_TRUE(feedUntil(
        m_sd, [&] { return rx20.count() >= 3; }, true));
    for (const Bytes& datagram : rx20.received()) {
        vx_sysnet_normal_t piece;
        ASSERT_EQ(vx_sysnet_read_normal(datagram.data(), datagram.size(), &piece),
                  VX_SYSNET_CHECK_OK);
        EXPECT_EQ(piece.stPiece.u16Kind, VX_SYSNET_KIND_AUDIO);
    }
}

// Pieces are not resent over the 2.4 GHz link: a request on its sink's socket (port 40006)
// gets nothing, while the same request from a 5 GHz sink listed behind it is answered.
TEST_F(TransportManager, ARetransmissionRequestOnThe2_4GHzPortSendsNothing)
{
    keep({100}, 0x44);
    Collector rx20(kRx20, 40006);
    Collector rx201(kRx201, k5gPort);
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx20, 40006, 1, 1, 1), 1);
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx201, k5gPort, 2, 1, 1), 1);
    StreamCredit stream;
    rx20.peer().sendTo(kTransmitter, 40006, feedback({VX_MEDIA_FEEDBACK_RETRANSMIT, 100}));
    rx201.peer().sendTo(kTransmitter, k5gPort, feedback({VX_MEDIA_FEEDBACK_RETRANSMIT, 100}));
    ASSERT_TRUE(vxtest::eventually([&] { return rx201.count() == 1; }));
    EXPECT_EQ(rx20.count(), 0u);
}

TEST_F(TransportManager, InitTwiceIsOneInit)
{
    LogCapture log;
    EXPECT_EQ(mng()->Init(), 1);
    EXPECT_TRUE(log.contains("sys.mediatransmng", log4cplus::DEBUG_LOG_LEVEL, "already inited"));
}

// The transport mode is read when a receiver sink is created: while it says broadcast no sink
// is served, and the next creation in unicast mode lets every sink be served again.
TEST_F(TransportManager, NoSinkIsServedUntilASinkIsCreatedInUnicastMode)
{
    Collector rx20(kRx20, k5gPort);
    Collector rx201(kRx201, k5gPort);
    CVXNetCfgMng::instance()->SetTransMode(1);
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx20, k5gPort, 1, 0, 1), 1);
    for (uint64_t pts = 1; pts <= 20; ++pts) {
        writeFrame(m_sd, 3000, pts);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(rx20.countAfter(200ms), 0u);
    CVXNetCfgMng::instance()->SetTransMode(0);
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx201, k5gPort, 2, 0, 1), 1);
    EXPECT_TRUE(feedUntil(m_sd, [&] { return rx20.count() >= 3 && rx201.count() >= 3; }));
}

// A phone sink gets the sub-stream in application mode, its own frame counter raised with every
// frame; the first piece of each frame carries the frame's description.
TEST_F(TransportManager, APhoneSinkGetsApplicationModeFramesWithItsOwnCounter)
{
    Collector phone(kStranger, 40004);
    ASSERT_EQ(mng()->CreateSender(VX_SINK_KIND_PHONE, kStranger, "192.168.218.10", 40004,
                                  "192.168.218.10", 0, 1, nullptr, 0),
              1);
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx20, k5gPort, 1, 0, 1), 1);
    ASSERT_TRUE(feedUntil(m_sd, [&] { return phone.count() >= 9; }));
    std::vector<vx_sysnet_app_t> firsts;
    for (const Bytes& datagram : phone.received()) {
        vx_sysnet_app_t piece;
        ASSERT_EQ(vx_sysnet_read_app(datagram.data(), datagram.size(), &piece), VX_SYSNET_CHECK_OK);
        if (piece.stHead.u16PackSeq == 0)
            firsts.push_back(piece);
    }
    ASSERT_GE(firsts.size(), 2u);
    for (size_t i = 1; i < firsts.size(); ++i) {
        EXPECT_EQ(firsts[i].stHead.u16FrameCnt, uint16_t(firsts[i - 1].stHead.u16FrameCnt + 1));
        EXPECT_EQ(firsts[i].stMedia.u32Len, 3000u);
        EXPECT_EQ(firsts[i].stMedia.u32EncodeType, uint32_t(VX_FRAME_CODEC_H265));
    }
}

// A receiver on the 2.4 GHz network whose link holds every datagram (a queue that drains at
// 8 kbit/s, the socket's buffer shrunk to a few datagrams): its sends wait for room until their
// bound and fail, and the receiver listed behind it goes on getting frame after frame.
TEST_F(TransportManager, ASinkThatTakesNothingDoesNotHoldUpTheOthers)
{
    ASSERT_TRUE(m_ns.addVethPair("slow0", "slow1"));
    ASSERT_TRUE(m_ns.addAddress("slow0", "192.168.219.1/24"));
    ASSERT_TRUE(m_ns.setUp("slow0"));
    ASSERT_TRUE(m_ns.setUp("slow1"));
    ASSERT_TRUE(
        m_ns.ip({"neigh", "add", "192.168.219.20", "lladdr", "02:00:00:00:00:01", "dev", "slow0"}));
    vxtest::hostOutput("tc qdisc add dev slow0 root tbf rate 8kbit burst 1600 limit 10000000");
    if (vxtest::hostOutput("tc qdisc show dev slow0").find("tbf") == std::string::npos)
        GTEST_SKIP() << "the kernel has no token bucket queue (tbf) to hold the datagrams";
    CVXNetCommMng::Receiver stuck;
    stuck.strAddr = "192.168.219.20";
    stuck.u32DevNo = 2;
    stuck.u8SendBy2_4g = 1;
    CVXNetCommMng::instance()->UpdateReceiver(stuck);

    Collector rx20(kRx20, k5gPort);
    ASSERT_EQ(mng()->CreateSenderForH265(0, "192.168.219.20", 40006, 2, 0, 1), 1);
    ASSERT_EQ(mng()->CreateSenderForH265(0, kRx20, k5gPort, 1, 0, 1), 1);
    const int stuckFd = mng()->GetSinks().front().sockfd();
    int small = 4096;
    ASSERT_EQ(setsockopt(stuckFd, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small)), 0);

    LogCapture log;
    ASSERT_TRUE(feedUntil(m_sd, [&] {
        return log.contains("sys.mediatransmng", log4cplus::ERROR_LOG_LEVEL,
                            "media trans send data failure!!!!");
    }));
    const size_t before = rx20.count();
    ASSERT_TRUE(feedUntil(m_sd, [&] { return rx20.count() >= before + 30; }));
}

TEST(TransportManagerLifecycle, CleanUpWithoutInitOnlyLogs)
{
    LogCapture log;
    EXPECT_EQ(mng()->CleanUp(), 1);
    EXPECT_TRUE(log.contains("sys.mediatransmng", log4cplus::DEBUG_LOG_LEVEL, "not inited"));
}

// ---- the history alone ----

TEST(ResendHistory, KeepsTheNewest2991After3001InsertsAcrossTheWrap)
{
    CVXMediaTransMng::_clearHistory();
    const uint32_t first = 0xFFFFFFFFu - 1500;
    std::vector<uint32_t> sequences;
    for (uint32_t i = 0; i < 3001; ++i)
        sequences.push_back(first + i);  // wraps to 0 after 1501 inserts
    keep(sequences, 1);
    EXPECT_EQ(CVXMediaTransMng::_historySize(), 2991u);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_FALSE(CVXMediaTransMng::_findHistory(first + i, nullptr)) << i;
    for (uint32_t i = 10; i < 3001; ++i)
        ASSERT_TRUE(CVXMediaTransMng::_findHistory(first + i, nullptr)) << i;
    CVXMediaTransMng::_clearHistory();
}

TEST(ResendHistory, ASequenceAlreadyHeldKeepsItsFirstDatagram)
{
    CVXMediaTransMng::_clearHistory();
    keep({7}, 0x11);
    keep({7}, 0x22);
    Bytes kept;
    ASSERT_TRUE(CVXMediaTransMng::_findHistory(7, &kept));
    EXPECT_EQ(kept.back(), 0x11);
    EXPECT_EQ(kept[VX_SYSNET_SLICE_RETRANS_OFFSET], 1);
    CVXMediaTransMng::_clearHistory();
}

}  // namespace
