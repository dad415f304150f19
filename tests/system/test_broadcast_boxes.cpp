// A transmitter box and a receiver box in broadcast mode (sim/boxpair up --broadcast): the
// transmitter's H.265 main stream goes as raw 802.11 frames over the 5 GHz link, with random
// loss on the receiver's side of the link (an nftables rule on the relay before its capture).
// For each loss level the test runs the link for 10 s and reports the frames sent and received,
// the blocks the receiver rebuilt from parity and those it got whole after retransmission
// requests, and the frames lost; up to 10 % loss every frame arrives. After 5 s of total loss
// the link comes back by itself: how soon the first frame sent after it arrives is reported.
//
// A flood of retransmission requests from the receiver's box at 2000/s, once from a stranger's
// address there and once with the receiver's own address, for the newest block on the air:
// what the transmitter resends meanwhile (the kept parity fragments 12 to 19 on the air, each
// also by UDP) stays within its resend budget of the stream it sends (nothing for the
// stranger), and every frame still arrives.
//
// Delivery is judged by the receiver's AV buffer tap (sim/avbuf_tap): every H.265 frame record
// the receiver's transport writes into "TX_HD" for its decoder, compared with the transmitter's
// own records: a frame "arrives" when its record is there, whole and in order. The frames its
// output showed in the window (sim/vo_stats) are reported beside them. The receiver's figures come
// from its broadcast receiver's "broadcast stats" log line (once a second), the air loss from the
// loss rule's counters.
#include "BoxPair.h"
#include "BroadcastLink.h"
#include "ChannelTap.h"
#include "Emulation.h"
#include "MessageHeader.h"
#include "NetNamespace.h"
#include "Polling.h"
#include "Program.h"
#include "RealTime.h"
#include "ResendBudget.h"
#include "SimStats.h"
#include "WifiFrame.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Figures = std::map<std::string, uint64_t>;

const auto kWindow = vxtest::judgedStretch(10s);
// Pictures the output shows before the windows begin.
const uint64_t kSettled = 120;

const auto kTotalLoss = 5s;

// Requests a second from the flooding receiver.
const int kFloodPerSecond = 2000;

// The lines of a program's output from an offset on that tell why frames went: key-frame
// requests and flushes, warnings and errors (at most the first 60).
std::string tellingLines(const std::string& output, size_t from)
{
    std::string lines;
    int kept = 0;
    for (size_t at = from; at < output.size() && kept < 60;) {
        size_t end = output.find('\n', at);
        end = end == std::string::npos ? output.size() : end + 1;
        const std::string line = output.substr(at, end - at);
        for (const char* mark : {"IFrame", " WARN ", " ERROR "})
            if (line.find(mark) != std::string::npos) {
                lines += line;
                ++kept;
                break;
            }
        at = end;
    }
    return lines;
}

// The receiver's figures of its last "broadcast stats" line.
struct LinkStats {
    unsigned long long blocks = 0, rebuilt = 0, afterRequest = 0, givenUp = 0, dropped = 0,
                       requests = 0, fragmentsAsked = 0;
};

LinkStats lastStats(const std::string& output)
{
    LinkStats stats;
    const size_t at = output.rfind("broadcast stats: ");
    if (at != std::string::npos)
        std::sscanf(output.c_str() + at,
                    "broadcast stats: blocks %llu rebuilt %llu after_request %llu given_up %llu "
                    "dropped %llu requests %llu fragments_asked %llu",
                    &stats.blocks, &stats.rebuilt, &stats.afterRequest, &stats.givenUp,
                    &stats.dropped, &stats.requests, &stats.fragmentsAsked);
    return stats;
}

// Where each received frame lies among the sent ones (they come in order, with gaps); false
// when one of them is no sent frame (changed, or out of order).
bool placeReceived(const std::vector<vxtest::TappedFrame>& sent,
                   const std::vector<vxtest::TappedFrame>& received, std::vector<size_t>* places)
{
    places->clear();
    size_t next = 0;
    for (const vxtest::TappedFrame& frame : received) {
        while (next < sent.size() && sent[next].payload != frame.payload)
            ++next;
        if (next == sent.size())
            return false;
        places->push_back(next++);
    }
    return true;
}

class BroadcastBoxes : public testing::Test {
protected:
    void SetUp() override
    {
        VX_SKIP_UNDER_EMULATION("libpcap captures on the simulated 5 GHz link");
        m_pair = std::make_unique<vxtest::BoxPair>(vxtest::BoxPair::Mode::Broadcast);
        VXTEST_REQUIRE_BOXPAIR(*m_pair);
        m_pair->setInput(vxtest::BoxPair::kLightInput, vxtest::BoxPair::kLightInputMode);
        for (const char* box : {"tx", "rx1"})
            m_pair->writeFile(box, "/sim/avbuf_tap", "");
        ASSERT_TRUE(m_pair->start(m_receiver, "rx1"));
        // The transmitter once the capture is open, so that the stream's first key frame is
        // received.
        ASSERT_TRUE(m_receiver.waitOutput("filter:", 60s)) << m_receiver.output();
        ASSERT_TRUE(m_pair->start(m_transmitter, "tx"));
        m_started = true;
        ASSERT_TRUE(vxtest::eventually([&] { return !received().empty(); }, 120s, 200ms))
            << "no video frame within the time\n"
            << m_receiver.output().substr(0, 20000) << m_transmitter.output().substr(0, 20000);
        // The decoder restarts for the stream once it sees the source, and the restart resets
        // the jitter buffer (frames up to the next key frame go): the windows begin after it.
        ASSERT_TRUE(m_receiver.waitOutput("got complete IDR frame", 120s))
            << m_receiver.output().substr(0, 20000);
        // Settled: the output has shown two seconds of the stream since its last restart (its
        // counts begin anew with every restart).
        ASSERT_TRUE(vxtest::eventuallyWhileProgressing([&] { return shown() >= kSettled; },
                                                       [&] { return shown(); }, 30s, 200ms))
            << m_receiver.output().substr(0, 20000);
    }
    void TearDown() override
    {
        if (!m_started)
            return;
        vxtest::stopWithSigint(m_transmitter, "transmitter");
        vxtest::stopWithSigint(m_receiver, "receiver");
    }

    // The stamped pictures the receiver's HDMI output has shown ("sim/vo_stats", device 0).
    uint64_t shown() const
    {
        Figures figures = vxtest::simStatsLine(m_pair->readFile("rx1", "/sim/vo_stats"), "dev", 0);
        return figures.count("stamped") != 0 ? figures["stamped"] : 0;
    }

    // The transmitter's main-stream encoder figures ("sim/venc_stats", channel 0).
    Figures encoder() const
    {
        Figures figures = vxtest::simStatsLine(m_pair->readFile("tx", "/sim/venc_stats"), "chn", 0);
        figures.emplace("frames", 0);
        figures.emplace("dropped", 0);
        return figures;
    }

    std::vector<vxtest::TappedFrame> sent() const
    {
        return vxtest::tappedFrames(m_pair->readFile("tx", "/sim/avbuf_TX_HD.rec"),
                                    VX_FRAME_CODEC_H265);
    }
    std::vector<vxtest::TappedFrame> received() const
    {
        return vxtest::tappedFrames(m_pair->readFile("rx1", "/sim/avbuf_TX_HD.rec"),
                                    VX_FRAME_CODEC_H265);
    }
    // The places among the sent frames of every frame received so far (asserting that each is
    // a sent one).
    std::vector<size_t> receivedPlaces() const
    {
        std::vector<size_t> places;
        EXPECT_TRUE(placeReceived(sent(), received(), &places))
            << "a received frame is none of the sent ones, or out of order";
        return places;
    }
    // Waits until a frame sent at or after end has arrived: the frames before it are then
    // final (delivery is in order). The sent frames of first to end that never came.
    size_t lostOf(size_t first, size_t end) const
    {
        std::vector<size_t> places;
        EXPECT_TRUE(vxtest::eventually(
            [&] {
                places = receivedPlaces();
                return !places.empty() && places.back() >= end;
            },
            60s, 200ms))
            << "nothing sent after the window arrived";
        size_t lost = end - first;
        for (size_t place : places)
            lost -= place >= first && place < end ? 1 : 0;
        return lost;
    }

    std::unique_ptr<vxtest::BoxPair> m_pair;
    vxtest::Program m_receiver{VX_RECEIVER};
    vxtest::Program m_transmitter{VX_TRANSMITTER};
    bool m_started = false;
};

struct LossCase {
    std::string name;
    int percent;
    bool everyFrame;  // every frame of the window must arrive
};

class BroadcastLoss : public BroadcastBoxes, public testing::WithParamInterface<LossCase> {};

TEST_P(BroadcastLoss, ReportsRecoveryAndDeliversTheFrames)
{
    const LossCase& level = GetParam();
    ASSERT_TRUE(m_pair->setLoss(level.percent));
    const LinkStats before = lastStats(m_receiver.output());
    const Figures encoderBefore = encoder();
    const uint64_t shownBefore = shown();
    const size_t receiverFrom = m_receiver.output().size();
    const size_t transmitterFrom = m_transmitter.output().size();
    const vxtest::StallProbe probe;
    const size_t first = sent().size();
    std::this_thread::sleep_for(kWindow);
    const size_t end = sent().size();
    const LinkStats after = lastStats(m_receiver.output());
    const Figures encoderAfter = encoder();
    const uint64_t shownInWindow = shown() - shownBefore;
    const vxtest::BoxPair::LossFigures air = m_pair->lossFigures();
    ASSERT_TRUE(m_pair->setLoss(0));
    const size_t lost = lostOf(first, end);

    const long frames = air.dropped + air.passed;
    std::printf(
        "broadcast, %d %% loss: air frames dropped %ld of %ld (%.1f %%); video frames sent %zu, "
        "received %zu, lost %zu, shown %llu; blocks %llu, rebuilt from parity %llu, whole after "
        "retransmission requests %llu, given up %llu, dropped %llu; requests %llu asking for "
        "%llu fragments\n",
        level.percent, air.dropped, frames, frames > 0 ? 100.0 * air.dropped / frames : 0.0,
        end - first, end - first - lost, lost, static_cast<unsigned long long>(shownInWindow),
        after.blocks - before.blocks, after.rebuilt - before.rebuilt,
        after.afterRequest - before.afterRequest, after.givenUp - before.givenUp,
        after.dropped - before.dropped, after.requests - before.requests,
        after.fragmentsAsked - before.fragmentsAsked);
    EXPECT_GT(end, first) << "the transmitter sent nothing in the window";
    // The levels that must deliver every frame are judged only in real time: under a sanitizer,
    // or on a machine that does not keep up, repairs come too late and the figures are reported
    // only.
    if (!level.everyFrame)
        return;
    const uint64_t dropped = encoderAfter.at("dropped") - encoderBefore.at("dropped");
    const uint64_t captured = encoderAfter.at("frames") - encoderBefore.at("frames") + dropped;
    VXTEST_JUDGE_ONLY_IN_REAL_TIME(captured, dropped, probe);
    const std::string output = m_receiver.output().substr(receiverFrom);
    EXPECT_EQ(lost, 0u) << "frames lost at " << level.percent
                        << " % loss; since the window began: decoder restarts "
                        << vxtest::countOf(output, "start decode reset") << ", I-frame requests "
                        << vxtest::countOf(output, "send IFrame Requests") << ", buffer resets "
                        << vxtest::countOf(output, "### BufReset!!") << "\nreceiver:\n"
                        << tellingLines(output, 0) << "transmitter:\n"
                        << tellingLines(m_transmitter.output(), transmitterFrom);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, BroadcastLoss,
    testing::Values(LossCase{"no_loss", 0, true}, LossCase{"loss_5_percent", 5, true},
                    LossCase{"loss_10_percent", 10, true}, LossCase{"loss_20_percent", 20, false}),
    [](const testing::TestParamInfo<LossCase>& info) { return info.param.name; });

// After 5 s of total loss the link comes back by itself: the frames sent after it arrive again
// (the receiver asks for a key frame). How soon the first of them arrived, and how many of those
// sent in the 2 s after it were lost, are reported.
TEST_F(BroadcastBoxes, RecoversByItselfAfterFiveSecondsOfTotalLoss)
{
    ASSERT_TRUE(m_pair->setLoss(100));
    std::this_thread::sleep_for(kTotalLoss);
    const size_t firstAfter = sent().size();
    ASSERT_TRUE(m_pair->setLoss(0));
    const Clock::time_point restored = Clock::now();
    ASSERT_TRUE(vxtest::eventually(
        [&] {
            const std::vector<size_t> places = receivedPlaces();
            return !places.empty() && places.back() >= firstAfter;
        },
        60s, 200ms))
        << "no frame sent after the loss arrived\n"
        << m_receiver.output().substr(0, 20000);
    const auto recovery =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - restored);
    const size_t back = sent().size();
    std::this_thread::sleep_for(2s);
    const size_t end = sent().size();
    const size_t lost = lostOf(back, end);
    std::printf(
        "broadcast, after 5 s of total loss: the first frame sent after it arrived %lld ms "
        "after the link came back; %zu of the %zu frames sent in the next 2 s lost\n",
        static_cast<long long>(recovery.count()), lost, end - back);
}

// Retransmission requests at a fixed rate from inside the receiver's box, for the newest block
// its relay interface "air" saw from the transmitter: count 8 (all the kept parity), a new
// attempt each time, a strong signal (so that the fragments also go by UDP), the body naming
// the source address. Only to the transmitter's address on the simulated 2.4 GHz network, for
// a bounded time. Meanwhile it adds up the bytes of the frames on the air: resent parity
// fragments (12 to 19, which go on the air only when asked for) and all the others.
class RequestFlood {
public:
    RequestFlood(const std::string& netns, const std::string& source, int perSecond,
                 std::chrono::milliseconds duration)
    {
        m_thread = std::thread([=] { run(netns, source, perSecond, duration); });
    }
    ~RequestFlood() { wait(); }
    // Until the flood is over.
    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    uint64_t sent() const { return m_sent; }
    uint64_t streamBytes() const { return m_streamBytes; }
    uint64_t resentBytes() const { return m_resentBytes; }
    // Frames on the air that the capture missed.
    uint64_t missed() const { return m_missed; }
    const std::string& problem() const { return m_problem; }

private:
    void run(const std::string& netns, const std::string& source, int perSecond,
             std::chrono::milliseconds duration)
    {
        vxtest::NetNamespace inside(netns);
        const int air = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK, htons(ETH_P_ALL));
        const int udp = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_ll link = {};
        link.sll_family = AF_PACKET;
        link.sll_protocol = htons(ETH_P_ALL);
        link.sll_ifindex = int(if_nametoindex("air"));
        sockaddr_in from = {};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(kNackPort);
        inet_pton(AF_INET, "192.168.219.10", &to.sin_addr);
        // Room for the bursts of a key frame, so that the capture misses nothing of the stream.
        const int room = 16 << 20;
        if (air >= 0 && setsockopt(air, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof(room)) != 0)
            setsockopt(air, SOL_SOCKET, SO_RCVBUF, &room, sizeof(room));
        if (!inside.ok() || air < 0 || udp < 0 || link.sll_ifindex == 0 ||
            bind(air, reinterpret_cast<sockaddr*>(&link), sizeof(link)) != 0 ||
            bind(udp, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0) {
            m_problem = "cannot flood from " + source + ": " + strerror(errno);
        } else {
            flood(air, udp, to, from.sin_addr, perSecond, duration);
            tpacket_stats stats = {};
            socklen_t size = sizeof(stats);
            if (getsockopt(air, SOL_PACKET, PACKET_STATISTICS, &stats, &size) == 0)
                m_missed = stats.tp_drops;
        }
        if (air >= 0)
            close(air);
        if (udp >= 0)
            close(udp);
    }

    void flood(int air, int udp, const sockaddr_in& to, const in_addr& source, int perSecond,
               std::chrono::milliseconds duration)
    {
        const auto step = std::chrono::microseconds(1000000 / perSecond);
        const Clock::time_point end = Clock::now() + duration;
        uint64_t newest = 0;
        uint16_t sequence = 0;
        uint8_t attempt = 0;
        for (Clock::time_point next = Clock::now(); next < end; next += step) {
            uint8_t frame[4096];
            ssize_t length;
            while ((length = recv(air, frame, sizeof(frame), 0)) > 0) {
                WifiFrameInfo info;
                if (WifiReadFrame(frame, size_t(length), &info) != 0)
                    continue;
                newest = std::max(newest, info.fragment.u64BlockIndex);
                (info.fragment.u8FragmentIndex >= 12 ? m_resentBytes : m_streamBytes) +=
                    uint64_t(length);
            }
            std::this_thread::sleep_until(next);
            if (newest == 0)
                continue;
            NackInfo body;
            body.u64BlockIndex = newest;
            body.u32Count = 8;
            body.u8Attempt = ++attempt;
            body.s8Signal = -60;
            memcpy(body.au8Address, &source, sizeof(body.au8Address));
            const std::vector<uint8_t> message = mediatest::nackMessage(++sequence, body);
            if (sendto(udp, message.data(), message.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to),
                       sizeof(to)) == ssize_t(message.size()))
                ++m_sent;
        }
    }

    std::atomic<uint64_t> m_sent{0};
    std::atomic<uint64_t> m_streamBytes{0};
    std::atomic<uint64_t> m_resentBytes{0};
    uint64_t m_missed = 0;
    std::string m_problem;
    std::thread m_thread;
};

struct FloodCase {
    std::string name;
    std::string source;  // the flood's source address in the receiver's box
    bool known;          // the transmitter's 2.4 GHz sessions know the address
};

class BroadcastFlood : public BroadcastBoxes, public testing::WithParamInterface<FloodCase> {};

TEST_P(BroadcastFlood, ResendsWithinTheBudgetAndEveryFrameArrives)
{
    const FloodCase& flood = GetParam();
    const auto window = vxtest::judgedStretch(10s);
    if (!flood.known) {
        ASSERT_NE(m_pair->exec("rx1", "ip addr add " + flood.source + "/24 dev br0 && echo added"),
                  "")
            << "no address for the stranger";
    }
    const vxtest::StallProbe probe;
    const Figures encoderBefore = encoder();
    const size_t first = sent().size();
    uint64_t requests = 0, stream = 0, resent = 0, missed = 0;
    {
        RequestFlood flooder(m_pair->netns("rx1"), flood.source, kFloodPerSecond, window);
        flooder.wait();
        requests = flooder.sent();
        stream = flooder.streamBytes();
        resent = flooder.resentBytes();
        missed = flooder.missed();
        ASSERT_TRUE(flooder.problem().empty()) << flooder.problem();
    }
    const size_t end = sent().size();
    const size_t lost = lostOf(first, end);
    const Figures encoderAfter = encoder();

    // Each fragment resent on the air also went by UDP to the strong requester.
    const double share = flood.known ? VX_RESEND_SHARE_PERCENT / 100.0 : 0.0;
    const double resentShare = stream > 0 ? 2.0 * double(resent) / double(stream) : 0.0;
    std::printf(
        "broadcast, request flood from %s (%s): %llu requests in %lld s; on the air %llu "
        "bytes of the stream and %llu resent, with the UDP copies %.1f %% of the stream "
        "(budget %.0f %%, %llu frames missed by the capture); video frames sent %zu, lost "
        "%zu\n",
        flood.source.c_str(), flood.known ? "the receiver's address" : "a stranger",
        static_cast<unsigned long long>(requests),
        static_cast<long long>(window.count() / 1000),
        static_cast<unsigned long long>(stream), static_cast<unsigned long long>(resent),
        100.0 * resentShare, 100.0 * share, static_cast<unsigned long long>(missed), end - first,
        lost);
    // At least half the requests the flood was to send.
    EXPECT_GT(requests, static_cast<uint64_t>(kFloodPerSecond / 2 * window.count() / 1000))
        << "the flood did not run";
    EXPECT_GT(stream, 0u) << "nothing seen on the air";
    const uint64_t dropped = encoderAfter.at("dropped") - encoderBefore.at("dropped");
    const uint64_t captured = encoderAfter.at("frames") - encoderBefore.at("frames") + dropped;
    VXTEST_JUDGE_ONLY_IN_REAL_TIME(captured, dropped, probe);
    // The UDP copies are counted here as long as the frames on the air, and each second's
    // budget is a share of the second before it, while the stream's rate varies from second to
    // second: up to ten points beyond the budget are the measure's. A stranger gets nothing,
    // the receiver's own rare requests aside.
    EXPECT_LE(resentShare, share + 0.10);
    EXPECT_EQ(lost, 0u) << "frames lost during the flood";
}

INSTANTIATE_TEST_SUITE_P(Sources, BroadcastFlood,
                         testing::Values(FloodCase{"stranger", "192.168.219.66", false},
                                         FloodCase{"forged_receiver", "192.168.219.20", true}),
                         [](const testing::TestParamInfo<FloodCase>& info) {
                             return info.param.name;
                         });

}  // namespace
