// The transmitter's end of the broadcast link on a veth pair in a private network namespace:
// what goes on the air for the pieces it is given (captured on the other end), how it answers
// retransmission requests, its keep-alive, its link settings, and the frames as tshark reads
// them.
#include "WifiBroadcastSender.h"

#include "BoxRoot.h"
#include "BroadcastLink.h"
#include "FakeClock.h"
#include "HostTool.h"
#include "Polling.h"
#include "fec.h"
#include "vx_path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <sstream>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;
using mediatest::BroadcastLink;
using mediatest::CapturedFrame;

const char* const kReceiver = BroadcastLink::kReceiver;

// A video piece of n bytes: slice kind 0 in its first word, then a pattern that differs from
// piece to piece.
Bytes videoPiece(size_t n, uint8_t seed = 0)
{
    Bytes piece(n);
    for (size_t i = 0; i < n; ++i)
        piece[i] = uint8_t(i * 7 + 3 + seed);
    if (n >= 2)
        piece[0] = piece[1] = 0;
    return piece;
}

Bytes audioPiece(size_t n)
{
    Bytes piece = videoPiece(n);
    piece[0] = 1;
    return piece;
}

std::vector<size_t> sizesOf(const std::vector<CapturedFrame>& frames)
{
    std::vector<size_t> sizes;
    for (const CapturedFrame& frame : frames)
        sizes.push_back(frame.bytes.size());
    return sizes;
}

// (block, fragment) of each frame.
std::vector<std::pair<uint64_t, int>> numbersOf(const std::vector<CapturedFrame>& frames)
{
    std::vector<std::pair<uint64_t, int>> numbers;
    for (const CapturedFrame& frame : frames)
        numbers.emplace_back(frame.block(), frame.fragment());
    return numbers;
}

// A share of the link's rate far above what any case resends: only the budget's own cases
// meet it.
const unsigned kUnboundedShare = 100000;

class BroadcastSender : public testing::Test {
protected:
    void SetUp() override
    {
        if (!m_link.problem().empty())
            GTEST_SKIP() << m_link.problem();
        m_sender = std::make_shared<WifiBroadcastSender>(share());
        // The receiver of the link is known while m_receiverKnown says so.
        m_sender->SetRequesterCheck([this](const char* address) {
            return m_receiverKnown && std::string(address) == kReceiver;
        });
        ASSERT_EQ(m_sender->Init(), 0);
        ASSERT_EQ(m_sender->SetRadiotapFlag(40, 0, 1, 2), 0);
    }

    void TearDown() override
    {
        if (m_sender)
            m_sender->UnInit();
    }

    void input(const Bytes& piece)
    {
        ASSERT_EQ(m_sender->InputData(piece.data(), uint32_t(piece.size()), 0), int(piece.size()));
    }

    // Block 1: eight video pieces of n bytes, all 12 frames on the air.
    void sendBlock(size_t n = 1472)
    {
        const size_t before = m_link.frames().size();
        for (uint8_t i = 0; i < 8; ++i)
            input(videoPiece(n, i));
        ASSERT_TRUE(m_link.waitFrames(before + 12));
    }

    // Block 1 as sendBlock, its parity kept: the frame of the next piece, which the send thread
    // takes only after it kept them, is on the air too.
    void sendKeptBlock()
    {
        sendBlock();
        input(videoPiece(10));
        ASSERT_TRUE(m_link.waitFrames(13));
    }

    // Waits until count resent fragments were captured, then a moment for any surplus.
    std::vector<CapturedFrame> waitResent(size_t count)
    {
        EXPECT_TRUE(vxtest::eventually([&] { return m_link.resent().size() >= count; },
                                       std::chrono::seconds(30), std::chrono::milliseconds(2)));
        return m_link.resent();
    }

    virtual unsigned share() const { return kUnboundedShare; }

    vxtest::BoxRoot m_box;
    BroadcastLink m_link;
    std::atomic<bool> m_receiverKnown{true};
    std::shared_ptr<WifiBroadcastSender> m_sender;
};

TEST_F(BroadcastSender, EightPiecesGiveEightDataAndFourParityFramesOfOneBlock)
{
    sendBlock();
    std::vector<CapturedFrame> frames = m_link.frames();
    ASSERT_EQ(frames.size(), 12u);
    EXPECT_EQ(sizesOf(frames), std::vector<size_t>({1534, 1534, 1534, 1534, 1534, 1534, 1534, 1534,
                                                    1596, 1596, 1596, 1596}));
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].block(), 1u) << i;
        EXPECT_EQ(frames[i].fragment(), i) << i;
        EXPECT_EQ(frames[i].sequence(), i) << i;
    }
    // Parity fragments 12 to 19 took sequence numbers 12 to 19; the next block starts at 20.
    input(videoPiece(100));
    ASSERT_TRUE(m_link.waitFrames(13));
    EXPECT_EQ(m_link.frames()[12].block(), 2u);
    EXPECT_EQ(m_link.frames()[12].fragment(), 0);
    EXPECT_EQ(m_link.frames()[12].sequence(), 20);

    // Parity 8 to 11 and data 4 to 7 rebuild data fragments 0 to 3: the codewords are the
    // fragments from the block header on, zero-padded to the longest frame (1534 bytes).
    const size_t size = 1534;
    std::vector<Bytes> codewords;
    for (const CapturedFrame& frame : frames) {
        const uint8_t* fragment = frame.bytes.data() + kWifiFramePrefixSize;
        Bytes codeword(fragment, fragment + frame.bytes.size() - kWifiFramePrefixSize);
        if (frame.fragment() >= 8)
            codeword.assign(frame.payload(), frame.payload() + size);
        codeword.resize(size);
        codewords.push_back(codeword);
    }
    fec_t* code = fec_new(8, 20);
    const gf* in[8];
    unsigned index[8];
    for (unsigned r = 0; r < 8; ++r) {
        index[r] = r < 4 ? 8 + r : r;
        in[r] = codewords[index[r]].data();
    }
    std::vector<Bytes> rebuilt(4, Bytes(size));
    gf* out[4] = {rebuilt[0].data(), rebuilt[1].data(), rebuilt[2].data(), rebuilt[3].data()};
    fec_decode(code, in, out, index, size);
    fec_free(code);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rebuilt[i], codewords[i]) << "data fragment " << i;
}

TEST_F(BroadcastSender, AudioPieceGoesOutAloneInBlockZero)
{
    input(audioPiece(40));
    ASSERT_TRUE(m_link.waitFrames(1));
    // A piece of exactly 32 bytes is video whatever its first word.
    input(audioPiece(32));
    for (uint8_t i = 0; i < 7; ++i)
        input(videoPiece(200, i));
    ASSERT_TRUE(m_link.waitFrames(1 + 12));
    std::vector<std::pair<uint64_t, int>> expected = {{0, 0}};
    for (int f = 0; f < 12; ++f)
        expected.emplace_back(1, f);
    EXPECT_EQ(numbersOf(m_link.frames()), expected);
    EXPECT_EQ(m_link.frames()[0].bytes.size(), 62u + 40u);
    EXPECT_EQ(m_link.frames()[1].bytes.size(), 62u + 32u);
}

TEST_F(BroadcastSender, LongPieceIsSentAsFragmentsOfAtMost2200Bytes)
{
    input(videoPiece(5000));
    ASSERT_TRUE(m_link.waitFrames(3));
    EXPECT_EQ(sizesOf(m_link.frames()), std::vector<size_t>({62 + 2200, 62 + 2200, 62 + 600}));
    EXPECT_EQ(numbersOf(m_link.frames()),
              (std::vector<std::pair<uint64_t, int>>{{1, 0}, {1, 1}, {1, 2}}));
}

TEST_F(BroadcastSender, ParityOfTheLongestPiecesFitsTheFrame)
{
    sendBlock(2200);
    const std::vector<CapturedFrame>& frames = m_link.frames();
    ASSERT_EQ(frames.size(), 12u);
    for (size_t i = 8; i < 12; ++i)
        EXPECT_EQ(frames[i].bytes.size(), 62u + 62u + 2200u) << i;
}

// Requests for block 1 in a row and the parity fragments each one gets.
struct RequestStep {
    uint32_t count;
    uint8_t attempt;
    std::vector<int> resent;
};

struct RequestCase {
    std::string name;
    std::vector<RequestStep> steps;
};

void PrintTo(const RequestCase& c, std::ostream* out)
{
    *out << c.name;
}

class RetransmissionRequests : public BroadcastSender,
                               public testing::WithParamInterface<RequestCase> {};

TEST_P(RetransmissionRequests, ResendTheKeptParityNotYetResent)
{
    sendKeptBlock();
    std::vector<int> expected;
    for (const RequestStep& step : GetParam().steps) {
        m_link.request(kReceiver, 1, step.count, step.attempt, -70);
        expected.insert(expected.end(), step.resent.begin(), step.resent.end());
        // A step that resends nothing is seen as such once the next one's fragments arrive.
        waitResent(expected.size());
    }
    // A last request for another block's fragments closes the run.
    m_link.request(kReceiver, 7, 1, 1, -70);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<int> got;
    for (const CapturedFrame& frame : m_link.resent()) {
        EXPECT_EQ(frame.block(), 1u);
        EXPECT_EQ(frame.bytes.size(), 1596u);
        got.push_back(frame.fragment());
    }
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(
    BroadcastSender, RetransmissionRequests,
    testing::Values(
        RequestCase{"SameBlockAgainAndLarger",
                    {{3, 1, {12, 13, 14}}, {3, 2, {12, 13, 14}}, {3, 2, {}}, {5, 2, {15, 16}}}},
        RequestCase{"UnknownBlockCountTwelve", {{12, 0, {12, 13, 14, 15, 16, 17, 18, 19}}}},
        RequestCase{"HugeCountGetsTheEightKeptOnce",
                    {{0xffffffffu, 1, {12, 13, 14, 15, 16, 17, 18, 19}}, {0xffffffffu, 1, {}}}},
        RequestCase{"CountZeroResendsNothing", {{0, 1, {}}, {1, 1, {12}}}}),
    [](const testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

struct SignalCase {
    std::string name;
    int8_t signal;
    bool byUdp;
};

class RequesterSignal : public BroadcastSender, public testing::WithParamInterface<SignalCase> {};

TEST_P(RequesterSignal, StrongReceiverAlsoGetsTheFragmentsByUdp)
{
    sendKeptBlock();
    m_link.udpResent(kReceiver);
    m_link.request(kReceiver, 1, 2, 1, GetParam().signal);
    const std::vector<CapturedFrame> onAir = waitResent(2);
    ASSERT_EQ(onAir.size(), 2u);
    if (!GetParam().byUdp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(m_link.udpResent(kReceiver).empty());
        return;
    }
    ASSERT_TRUE(vxtest::eventually([&] { return m_link.udpResent(kReceiver).size() >= 2; }));
    // Each datagram is the frame from its block header on.
    for (const Bytes& datagram : m_link.udpResent(kReceiver)) {
        bool matched = false;
        for (const CapturedFrame& frame : onAir)
            matched |=
                Bytes(frame.bytes.begin() + kWifiFramePrefixSize, frame.bytes.end()) == datagram;
        EXPECT_TRUE(matched);
    }
}

INSTANTIATE_TEST_SUITE_P(BroadcastSender, RequesterSignal,
                         testing::Values(SignalCase{"Minus66OnlyOnTheAir", -66, false},
                                         SignalCase{"Minus65AlsoByUdp", -65, true}),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                             return info.param.name;
                         });

// Requests that must not be answered, each followed by one that must.
struct RefusedCase {
    std::string name;
    std::string from;
    std::string bodyAddress;
};

class RefusedRequest : public BroadcastSender, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRequest, IsNotAnswered)
{
    sendKeptBlock();
    m_link.request(GetParam().from, 1, 8, 1, -60, GetParam().bodyAddress);
    m_link.request(kReceiver, 1, 1, 1, -70);
    std::vector<CapturedFrame> resent = waitResent(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    resent = m_link.resent();
    ASSERT_EQ(resent.size(), 1u);
    EXPECT_EQ(resent[0].fragment(), 12);
    EXPECT_TRUE(m_link.udpResent(BroadcastLink::kReceiver5G).empty());
}

INSTANTIATE_TEST_SUITE_P(
    BroadcastSender, RefusedRequest,
    testing::Values(RefusedCase{"From5GHzNetwork", BroadcastLink::kReceiver5G, ""},
                    RefusedCase{"BodyNamesAnotherAddress", kReceiver, BroadcastLink::kReceiver5G}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_F(BroadcastSender, RequestFromAnAddressTheSessionsDoNotKnowIsNotAnswered)
{
    sendKeptBlock();
    m_receiverKnown = false;
    m_link.request(kReceiver, 1, 8, 1, -60);
    ASSERT_TRUE(vxtest::eventually([&] { return m_sender->GetResendCounts().u64Strangers == 1; }));
    m_receiverKnown = true;
    m_link.request(kReceiver, 1, 1, 1, -70);
    waitResent(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(m_link.resent().size(), 1u);
    EXPECT_TRUE(m_link.udpResent(kReceiver).empty());
}

// A known address asking for the same block again and again, each time a new attempt, as a
// forger of the receiver's address would: each fragment goes out at most four times.
TEST_F(BroadcastSender, EachFragmentIsResentAtMostFourTimes)
{
    sendKeptBlock();
    for (uint8_t attempt = 1; attempt <= 10; ++attempt)
        m_link.request(kReceiver, 1, 2, attempt, -70);
    ASSERT_TRUE(vxtest::eventually(
        [&] { return m_sender->GetResendCounts().stBudget.u64OverRepeats == 2 * 6; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(m_link.resent().size(), 2u * ResendBudget::kMaxResends);
    EXPECT_EQ(m_sender->GetResendCounts().stBudget.u64Admitted, 2u * ResendBudget::kMaxResends);
}

// The sender with the default budget, on a clock that stands still: one second in which the
// link sent one block.
class BroadcastSenderBudget : public BroadcastSender {
protected:
    unsigned share() const override { return VX_RESEND_SHARE_PERCENT; }
    vxtest::FakeClock m_clock;
};

TEST_F(BroadcastSenderBudget, ResendsNoMoreThanItsShareOfTheLinkPerSecond)
{
    sendKeptBlock();
    const std::vector<CapturedFrame> sent = m_link.frames();
    size_t streamBytes = 0;
    for (const CapturedFrame& frame : sent)
        streamBytes += frame.bytes.size();
    // All eight kept fragments, asked for twice: the budget lets out what fits its share.
    m_link.request(kReceiver, 1, 8, 1, -70);
    m_link.request(kReceiver, 1, 8, 2, -70);
    ASSERT_TRUE(vxtest::eventually([&] {
        const ResendBudget::Counts counts = m_sender->GetResendCounts().stBudget;
        return counts.u64Admitted + counts.u64OverRate == 16;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    size_t resentBytes = 0;
    for (const CapturedFrame& frame : m_link.resent())
        resentBytes += frame.bytes.size();
    EXPECT_GT(resentBytes, 0u);
    EXPECT_LE(resentBytes, streamBytes * VX_RESEND_SHARE_PERCENT / 100);
    EXPECT_GT(m_sender->GetResendCounts().stBudget.u64OverRate, 0u);
}

TEST_F(BroadcastSender, RequestRecordKeepsTheLatestHundredBlocks)
{
    sendKeptBlock();
    m_link.request(kReceiver, 1, 3, 1, -70);
    waitResent(3);
    for (uint64_t block = 2; block <= 101; ++block)
        m_link.request(kReceiver, block, 3, 1, -70);
    // Block 1 left the record: the same request counts as a first one again.
    m_link.request(kReceiver, 1, 3, 1, -70);
    EXPECT_EQ(waitResent(6).size(), 6u);
}

TEST_F(BroadcastSender, ClearForgetsTheKeptParity)
{
    sendKeptBlock();
    m_sender->Clear();
    m_link.request(kReceiver, 1, 8, 1, -70);
    input(videoPiece(10));
    ASSERT_TRUE(m_link.waitFrames(14));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(m_link.resent().empty());
}

TEST_F(BroadcastSender, KeepAliveOnlyWhileNoPieceIsQueued)
{
    auto keepAlives = [&] {
        size_t count = 0;
        for (const CapturedFrame& frame : m_link.frames())
            count += frame.bytes.size() == kWifiFrameHeaderSize && frame.block() == 0;
        return count;
    };
    // Pieces every 100 ms for three timer periods: no keep-alive.
    for (int i = 0; i < 30; ++i) {
        input(videoPiece(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(keepAlives(), 0u);
    // Idle: one keep-alive per period.
    ASSERT_TRUE(vxtest::eventually([&] { return keepAlives() >= 2; }, std::chrono::seconds(30),
                                   std::chrono::milliseconds(20)));
    for (const CapturedFrame& frame : m_link.frames()) {
        if (frame.bytes.size() == kWifiFrameHeaderSize) {
            EXPECT_EQ(frame.fragment(), 0);
            EXPECT_EQ(frame.info.fragment.u16Length, 0);
        }
    }
}

TEST_F(BroadcastSender, McsChangesReachLaterFrames)
{
    // Each frame is built when the send thread takes its piece: each change waits for the
    // frame before it.
    auto sendOne = [&](uint8_t seed) {
        const size_t before = m_link.frames().size();
        input(videoPiece(100, seed));
        ASSERT_TRUE(m_link.waitFrames(before + 1));
    };
    m_sender->SetMcs(12);
    sendOne(1);
    m_sender->SetMcs(25);  // refused: MCS 12 stays
    sendOne(2);
    EXPECT_EQ(m_sender->SetRadiotapFlag(40, 0, 1, 20), -1);
    EXPECT_EQ(m_sender->SetRadiotapFlag(80, 0, 1, 9), -1);
    sendOne(3);
    EXPECT_EQ(m_sender->SetRadiotapFlag(20, 1, 0, 9), 0);
    sendOne(4);
    const std::vector<CapturedFrame>& frames = m_link.frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].bytes[14], 0x22);
    EXPECT_EQ(frames[1].bytes[14], 0x22);
    EXPECT_EQ(frames[2].bytes[14], 0x22);
    EXPECT_EQ(frames[2].bytes[13], 1);  // 40 MHz
    EXPECT_EQ(frames[3].bytes[14], 0x91);
    EXPECT_EQ(frames[3].bytes[13], 0);     // 20 MHz
    EXPECT_EQ(frames[3].bytes[12], 0x04);  // short guard interval, no STBC
}

TEST_F(BroadcastSender, StoppedSenderRefusesPieces)
{
    EXPECT_EQ(m_sender->InputData(nullptr, 10, 0), -1);
    const Bytes piece = videoPiece(10);
    EXPECT_EQ(m_sender->InputData(piece.data(), 0, 0), -1);
    m_sender->UnInit();
    EXPECT_EQ(m_sender->InputData(piece.data(), uint32_t(piece.size()), 0), -1);
}

TEST(BroadcastSenderStart, FailsWithoutItsInterface)
{
    vxtest::BoxRoot box;
    BroadcastLink link(false);
    if (!link.problem().empty())
        GTEST_SKIP() << link.problem();
    std::shared_ptr<WifiBroadcastSender> sender = std::make_shared<WifiBroadcastSender>();
    EXPECT_EQ(sender->Init(), -1);
    sender->UnInit();
}

std::string findTshark()
{
    for (const char* candidate : {"/usr/bin/tshark", "/usr/sbin/tshark"}) {
        if (access(candidate, X_OK) == 0)
            return candidate;
    }
    return std::string();
}

// The frames of one block as captured on the receiving end, written into a radiotap capture
// file and read by tshark.
TEST_F(BroadcastSender, TsharkReadsTheFieldsAndSequenceOfABlock)
{
    const std::string tshark = findTshark();
    if (tshark.empty())
        GTEST_SKIP() << "tshark is not installed (scripts/setup installs it)";
    m_sender->SetMcs(12);
    sendBlock();
    const std::string file = vx_path("/tmp/block.pcap");
    pcap_t* dead = pcap_open_dead(DLT_IEEE802_11_RADIO, 65535);
    pcap_dumper_t* dumper = pcap_dump_open(dead, file.c_str());
    ASSERT_NE(dumper, nullptr);
    for (const CapturedFrame& frame : m_link.frames()) {
        pcap_pkthdr record = {};
        record.caplen = record.len = bpf_u_int32(frame.bytes.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper), &record, frame.bytes.data());
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
    std::istringstream rows(vxtest::hostOutput(
        tshark + " -n -r '" + file +
        "' -T fields -E separator=, -e frame.len -e radiotap.vht.bw -e radiotap.vht.mcs.0"
        " -e radiotap.vht.nss.0 -e radiotap.vht.stbc -e wlan.fc.type_subtype -e wlan.ra"
        " -e wlan.ta -e wlan.seq 2>/dev/null"));
    std::vector<std::string> got;
    std::string row;
    while (std::getline(rows, row))
        got.push_back(row);
    std::vector<std::string> expected;
    for (int i = 0; i < 12; ++i)
        expected.push_back(std::string(i < 8 ? "1534" : "1596") +
                           ",1,2,2,1,0x0020,ff:ff:ff:ff:ff:ff," + BroadcastLink::kTransmitterMac +
                           "," + std::to_string(i));
    EXPECT_EQ(got, expected);
}

}  // namespace
