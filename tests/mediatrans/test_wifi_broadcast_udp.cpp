// The broadcast receiver's UDP input: frame assembly from pieces that come out of order, twice
// or not at all, the frame key across the counter's wrap, parity fragments joining the blocks
// being gathered, refused datagrams, and the loss figure.
#include "WifiBroadcastReceiver.h"

#include "BoxRoot.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "MediaFrames.h"
#include "WifiBroadcastReceiverPeer.h"
#include "WifiFrame.h"
#include "vx_mediatrans_reciever.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using mediatest::Bytes;

namespace {

using Peer = WifiBroadcastReceiverPeer;

// A frame of this many data bytes is cut into three pieces (1454, 1454 and 116 bytes with the
// frame header); one of kSmallFrame bytes into one.
constexpr uint32_t kThreePieceFrame = 3000;
constexpr uint32_t kSmallFrame = 100;

// The pieces of a video frame with a frame counter, the first taking packet sequence seq.
std::vector<Bytes> piecesOf(uint16_t frameCounter, uint32_t len, uint32_t seq = 1)
{
    mediatest::Cut cut = mediatest::cutNormal(mediatest::videoHead(len), VX_SYSNET_KIND_VIDEO,
                                              mediatest::Counters{seq, 0}, -1, frameCounter);
    EXPECT_EQ(cut.result, 0);
    return cut.datagrams;
}

// A datagram of the UDP input: the block header and packet header, then the payload.
Bytes fragmentDatagram(uint64_t block, uint8_t fragment, const Bytes& payload)
{
    WifiFragmentInfo info;
    info.u64BlockIndex = block;
    info.u8FragmentIndex = fragment;
    info.pPayload = payload.data();
    info.u16Length = static_cast<uint16_t>(payload.size());
    Bytes datagram(kWifiFragmentHeaderSize + payload.size());
    EXPECT_EQ(WifiWriteFragment(datagram.data(), datagram.size(), info),
              static_cast<int>(datagram.size()));
    return datagram;
}

// A receiver whose data callback reaches a transport record, and a loopback socket pair that
// carries the datagrams to its input.
class BroadcastUdpInput : public testing::Test {
protected:
    void SetUp() override
    {
        m_instance.stCfg.pfnPutData = &BroadcastUdpInput::put;
        m_instance.stCfg.pvUser = this;
        m_record.pstInst = &m_instance;
        m_record.pvHandle = &m_record;
        ASSERT_EQ(m_receiver->RegisterDataCallback(&BroadcastUdpInput::put, &m_record), 1);

        m_in = socket(AF_INET, SOCK_DGRAM, 0);
        m_out = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(m_in, 0);
        ASSERT_GE(m_out, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(m_in, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        socklen_t size = sizeof(address);
        ASSERT_EQ(getsockname(m_in, reinterpret_cast<sockaddr*>(&address), &size), 0);
        ASSERT_EQ(connect(m_out, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }
    void TearDown() override
    {
        close(m_in);
        close(m_out);
    }

    // Sends one datagram and lets the input read it: the input's result.
    int feed(const Bytes& datagram)
    {
        EXPECT_EQ(send(m_out, datagram.data(), datagram.size(), 0),
                  static_cast<ssize_t>(datagram.size()));
        return m_receiver->OnRecvUdpBroadcast(m_in);
    }
    int feedPiece(const Bytes& piece, uint64_t block = 7, uint8_t fragment = 0)
    {
        return feed(fragmentDatagram(block, fragment, piece));
    }
    void feedFrame(uint16_t frameCounter, uint32_t len = kSmallFrame)
    {
        for (const Bytes& piece : piecesOf(frameCounter, len))
            ASSERT_EQ(feedPiece(piece), 0);
    }

    static int put(void* handle, const void* data, unsigned length, void* user)
    {
        auto* self = static_cast<BroadcastUdpInput*>(user);
        EXPECT_EQ(handle, &self->m_record);
        const auto* bytes = static_cast<const uint8_t*>(data);
        self->m_delivered.emplace_back(bytes, bytes + length);
        return 0;
    }

    std::shared_ptr<WifiBroadcastReceiver> m_receiver = std::make_shared<WifiBroadcastReceiver>();
    vx_mediatrans_inst_t m_instance{};
    vx_mediatrans_reciever_t m_record{};
    std::vector<Bytes> m_delivered;
    int m_in = -1;
    int m_out = -1;
};

struct OrderCase {
    const char* name;
    std::vector<int> order;  // piece indexes, from 1
};

class BroadcastUdpOrder : public BroadcastUdpInput,
                          public testing::WithParamInterface<OrderCase> {};

TEST_P(BroadcastUdpOrder, AFrameIsDeliveredInPieceOrderOnceItsLastPieceCame)
{
    const std::vector<Bytes> pieces = piecesOf(1, kThreePieceFrame);
    ASSERT_EQ(pieces.size(), 3u);
    const std::vector<int>& order = GetParam().order;
    for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_EQ(feedPiece(pieces[order[i] - 1]), 0);
        if (i + 1 < order.size()) {
            EXPECT_TRUE(m_delivered.empty()) << "delivered after " << i + 1 << " pieces";
        }
    }
    EXPECT_EQ(m_delivered, pieces);
    EXPECT_TRUE(Peer(*m_receiver).frameKeys().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Orders, BroadcastUdpOrder,
    testing::Values(OrderCase{"InOrder", {1, 2, 3}}, OrderCase{"Reversed", {3, 2, 1}},
                    OrderCase{"MiddleFirst", {2, 1, 3}}, OrderCase{"LastFirst", {3, 1, 2}},
                    OrderCase{"FirstPieceTwice", {1, 1, 2, 3}},
                    OrderCase{"MiddlePieceTwice", {2, 3, 2, 1}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST_F(BroadcastUdpInput, FramesAfterTheLastDeliveredOneGoAtOnce)
{
    feedFrame(1);
    feedFrame(2);
    feedFrame(3, kThreePieceFrame);
    std::vector<Bytes> expected = piecesOf(1, kSmallFrame);
    for (const Bytes& piece : piecesOf(2, kSmallFrame))
        expected.push_back(piece);
    for (const Bytes& piece : piecesOf(3, kThreePieceFrame))
        expected.push_back(piece);
    EXPECT_EQ(m_delivered, expected);
}

TEST_F(BroadcastUdpInput, AnIncompleteFrameWaitsUntilTenFramesAreHeldThenGoesAsItIs)
{
    const std::vector<Bytes> first = piecesOf(1, kThreePieceFrame);
    ASSERT_EQ(feedPiece(first[0]), 0);
    ASSERT_EQ(feedPiece(first[2]), 0);
    for (uint16_t counter = 2; counter <= 9; ++counter)
        feedFrame(counter);
    EXPECT_TRUE(m_delivered.empty());
    EXPECT_EQ(Peer(*m_receiver).frameKeys().size(), 9u);

    feedFrame(10);
    EXPECT_EQ(m_delivered, (std::vector<Bytes>{first[0], first[2]}));
    // From then on every piece that comes moves the oldest frame out.
    feedFrame(11);
    ASSERT_EQ(m_delivered.size(), 3u);
    EXPECT_EQ(m_delivered[2], piecesOf(2, kSmallFrame)[0]);
}

TEST_F(BroadcastUdpInput, TheFrameKeyGoesOnPastTheCountersWrap)
{
    feedFrame(65535);
    ASSERT_EQ(m_delivered.size(), 1u);
    // Counter 0 after 65535 is frame 65536, the one after the last delivered.
    feedFrame(0);
    EXPECT_EQ(m_delivered.size(), 2u);
    // The next counter is its own key again: not the frame after 65536, so it waits.
    feedFrame(1);
    EXPECT_EQ(m_delivered.size(), 2u);
    EXPECT_EQ(Peer(*m_receiver).frameKeys(), std::vector<uint64_t>{1});
}

TEST_F(BroadcastUdpInput, WithoutAReachableCallbackAFrameCountsAsDeliveredAndIsDropped)
{
    ASSERT_EQ(m_receiver->UnRegisterDataCallback(&BroadcastUdpInput::put, &m_record), 1);
    feedFrame(1);
    EXPECT_TRUE(Peer(*m_receiver).frameKeys().empty());
    ASSERT_EQ(m_receiver->RegisterDataCallback(&BroadcastUdpInput::put, &m_record), 1);
    feedFrame(2);
    EXPECT_EQ(m_delivered, piecesOf(2, kSmallFrame));
}

struct RefusedCase {
    const char* name;
    Bytes datagram;
};

class BroadcastUdpRefused : public BroadcastUdpInput,
                            public testing::WithParamInterface<RefusedCase> {};

// The pieces of frame 1 with one byte of piece 1 changed.
Bytes alteredPiece(size_t offset, uint8_t value, size_t keep = 0)
{
    Bytes piece = piecesOf(1, kThreePieceFrame)[0];
    piece[offset] = value;
    if (keep != 0)
        piece.resize(keep);
    return fragmentDatagram(7, 0, piece);
}

TEST_P(BroadcastUdpRefused, ADatagramOutsideItsBoundsIsDropped)
{
    EXPECT_EQ(feed(GetParam().datagram), -1);
    EXPECT_TRUE(Peer(*m_receiver).frameKeys().empty());
    // The input goes on with the next datagram.
    feedFrame(1);
    EXPECT_EQ(m_delivered, piecesOf(1, kSmallFrame));
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams, BroadcastUdpRefused,
    testing::Values(RefusedCase{"ShorterThanTheBlockHeader", Bytes(11, 0)},
                    RefusedCase{"BlockHeaderAlone", fragmentDatagram(7, 0, Bytes())},
                    RefusedCase{"PieceHeaderCut", fragmentDatagram(7, 0, Bytes(17, 0))},
                    RefusedCase{"PieceCutShort", alteredPiece(0, 0, 1000)},
                    RefusedCase{"PieceIndexZero", alteredPiece(6, 0)},
                    RefusedCase{"PieceIndexBeyondTheCount", alteredPiece(6, 4)},
                    RefusedCase{"FragmentIndex20", fragmentDatagram(7, 20, Bytes(100, 1))},
                    RefusedCase{"FragmentIndex255", fragmentDatagram(7, 255, Bytes(100, 1))},
                    RefusedCase{"LongerThanTheReceiveBuffer",
                                fragmentDatagram(7, 0, Bytes(3100, 0))}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(BroadcastUdpInput, AParityFragmentJoinsOnlyABlockBeingGathered)
{
    EXPECT_EQ(feed(fragmentDatagram(41, 9, Bytes(1000, 0xA1))), 0);
    EXPECT_FALSE(Peer(*m_receiver).block(41));

    Peer(*m_receiver).gatherBlock(42);
    EXPECT_EQ(feed(fragmentDatagram(42, 9, Bytes(1000, 0xA2))), 0);
    EXPECT_EQ(feed(fragmentDatagram(42, 9, Bytes(500, 0xA3))), 0);  // its index is held
    EXPECT_EQ(feed(fragmentDatagram(42, 19, Bytes(2312, 0xA4))), 0);
    // More than an erasure-code symbol holds.
    EXPECT_EQ(feed(fragmentDatagram(42, 12, Bytes(2313, 0xA5))), -1);
    using Held = std::map<int, std::pair<uint32_t, int>>;
    EXPECT_EQ(Peer(*m_receiver).fragments(42), (Held{{9, {1000, 0xA2}}, {19, {2312, 0xA4}}}));
    EXPECT_TRUE(m_delivered.empty());
}

TEST_F(BroadcastUdpInput, TheLossFigureIsZeroUntilPiecesAreCounted)
{
    EXPECT_EQ(m_receiver->GetLostRate(), 0);
}

// The loss figure with a clock the test moves: 10 ms between counted sequences.
class BroadcastLossFigure : public testing::Test {
protected:
    void count(uint32_t seq)
    {
        m_receiver.CountLostRate(seq);
        m_clock.advance(std::chrono::milliseconds(10));
    }

    vxtest::FakeClock m_clock;
    WifiBroadcastReceiver m_receiver;
};

TEST_F(BroadcastLossFigure, AJumpAfterASecondGivesItsSizePerPieceSeen)
{
    for (uint32_t seq = 100; seq <= 250; ++seq)  // 151 calls over 1.5 s, no jump
        count(seq);
    EXPECT_EQ(m_receiver.GetLostRate(), 0);
    count(253);
    EXPECT_NEAR(m_receiver.GetLostRate(), 3.0 / 152.0 * 10000.0, 1e-9);
    // The figure stands for a second; then a piece without a jump sets it back.
    count(254);
    EXPECT_GT(m_receiver.GetLostRate(), 0);
    m_clock.advance(std::chrono::seconds(1));
    count(255);
    EXPECT_EQ(m_receiver.GetLostRate(), 0);
}

TEST_F(BroadcastLossFigure, AJumpWithinTheFirstSecondOrBackwardsSetsNoFigure)
{
    count(100);
    count(150);  // jump, but within the second
    EXPECT_EQ(m_receiver.GetLostRate(), 0);
    for (uint32_t seq = 151; seq <= 260; ++seq)
        count(seq);
    count(10);  // backwards: a huge forward jump in 32 bits
    EXPECT_EQ(m_receiver.GetLostRate(), 0);
}

TEST(BroadcastLostPackets, SkippedSequencesAreListedUpToFifty)
{
    vxtest::LogCapture log;
    WifiBroadcastReceiver receiver;
    auto logged = [&log](const std::string& text) { return !log.find("root", text).empty(); };
    receiver.LostPacketProcess(100);
    receiver.LostPacketProcess(101);
    EXPECT_FALSE(logged("lost:"));
    receiver.LostPacketProcess(105);
    EXPECT_TRUE(logged("lost:3, m_last_video_sequence:101, current_seq:105"));
    EXPECT_TRUE(logged("======= Send retran NACK, Serial ======="));
    for (const char* seq : {"102", "103", "104"})
        EXPECT_TRUE(logged(std::string("丢失视频帧分片 ") + seq + ", time:"));
    log.clear();
    receiver.LostPacketProcess(90);  // behind: nothing changes
    receiver.LostPacketProcess(106);
    EXPECT_FALSE(logged("lost:"));
    receiver.LostPacketProcess(200);
    EXPECT_TRUE(logged("lost:93 丢失包过多，不重传"));
    EXPECT_FALSE(logged("SendRetranPacketSeq"));
}

TEST(BroadcastDumpVideo, WritesTheMediaBytesOfThePiecesWhileAsked)
{
    vxtest::BoxRoot box;
    const std::vector<Bytes> pieces = piecesOf(3, kThreePieceFrame);
    DumpVideo(pieces[0].data(), static_cast<int>(pieces[0].size()));  // not asked yet
    box.writeFile("/tmp/dump_video", "");
    for (const Bytes& piece : pieces)
        DumpVideo(piece.data(), static_cast<int>(piece.size()));
    DumpVideo(pieces[1].data(), VX_SYSNET_PIECE_HEAD_LEN - 1);  // no whole piece header
    const std::string dumped = box.readFile("/tmp/dump.h264");
    const Bytes frame = mediatest::frameData(0, kThreePieceFrame);
    EXPECT_EQ(dumped, std::string(frame.begin(), frame.end()));
}

}  // namespace
