// The video link from end to end: a transmitter box and a receiver box joined by the simulated
// links (sim/boxpair), the receiver decoding what the transmitter encodes and showing it on its
// simulated HDMI output. The link is judged by the output's pictures: the stamps read from them
// (frame number and capture time of the input picture, "sim/vo_stats") against what the
// transmitter's encoder made of the same input ("sim/venc_stats").
#include "BoxPair.h"
#include "Emulation.h"
#include "Polling.h"
#include "Program.h"
#include "RealTime.h"
#include "SimStats.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Figures = std::map<std::string, uint64_t>;

const auto kMeasureFor = vxtest::judgedStretch(30s);
// The loss runs its whole time in every build: under a sanitizer the receiver asks for few
// pieces again, and a shorter loss may see none sent.
const auto kLossFor = 30s;
// Pictures shown before the measurement begins: the link has settled.
const uint64_t kSettled = 120;

struct Stream {
    const char* name;
    int streamType;   // what the transmitter grants the receiver
    int vencChannel;  // the encoder channel that makes it
};

// What the receiver's output and the transmitter's encoder have counted at one moment.
struct Counts {
    Figures output;   // "sim/vo_stats", device 0 (HDMI)
    Figures encoder;  // "sim/venc_stats", the stream's channel
};

class VideoLink : public testing::TestWithParam<Stream> {
protected:
    void SetUp() override
    {
        VX_SKIP_UNDER_EMULATION("two boxes encoding and decoding in real time");
        m_pair = std::make_unique<vxtest::BoxPair>();
        VXTEST_REQUIRE_BOXPAIR(*m_pair);
        const Stream& stream = GetParam();
        m_pair->setInput(vxtest::BoxPair::kLightInput, vxtest::BoxPair::kLightInputMode,
                         stream.streamType);
        m_pair->writeFile("tx", "/sim/unicast_receivers",
                          "192.168.218.20 " + std::to_string(stream.streamType) + "\n");
        ASSERT_TRUE(m_pair->start(m_receiver, "rx1"));
        ASSERT_TRUE(m_pair->start(m_transmitter, "tx"));
        m_started = true;
    }

    void TearDown() override
    {
        if (!m_started)
            return;
        vxtest::stopWithSigint(m_transmitter, "transmitter");
        vxtest::stopWithSigint(m_receiver, "receiver");
    }

    Counts counts() const
    {
        return {vxtest::simStatsLine(m_pair->readFile("rx1", "/sim/vo_stats"), "dev", 0),
                vxtest::simStatsLine(m_pair->readFile("tx", "/sim/venc_stats"), "chn",
                                     GetParam().vencChannel)};
    }

    // Waits until the output has shown kSettled stamped pictures, for as long as it shows more.
    void waitUntilSettled()
    {
        auto stamped = [&] { return counts().output["stamped"]; };
        ASSERT_TRUE(vxtest::eventually([&] { return stamped() > 0; }, 120s, 200ms))
            << "the receiver's output showed no picture of the input\n"
            << logs();
        ASSERT_TRUE(vxtest::eventuallyWhileProgressing([&] { return stamped() >= kSettled; },
                                                       stamped, 30s, 200ms))
            << logs();
    }

    std::string logs() const
    {
        return "receiver:\n" + m_receiver.output().substr(0, 20000) + "\ntransmitter:\n" +
               m_transmitter.output().substr(0, 20000);
    }

    std::unique_ptr<vxtest::BoxPair> m_pair;
    vxtest::Program m_receiver{VX_RECEIVER};
    vxtest::Program m_transmitter{VX_TRANSMITTER};
    bool m_started = false;
};

TEST_P(VideoLink, ShowsTheEncodedFramesInOrder)
{
    waitUntilSettled();
    if (HasFatalFailure())
        return;
    const vxtest::StallProbe probe;
    Counts before = counts();
    std::this_thread::sleep_for(kMeasureFor);
    Counts after = counts();

    // The frame numbers of the input run on with every captured picture; those the encoder
    // dropped were never sent.
    const uint64_t captured = after.output["last_frame"] - before.output["last_frame"];
    const uint64_t dropped = after.encoder["dropped"] - before.encoder["dropped"];
    const uint64_t encoded = captured > dropped ? captured - dropped : 0;
    const uint64_t shown = after.output["stamped"] - before.output["stamped"];
    const uint64_t lost = after.output["missing"] - before.output["missing"];
    const uint64_t disordered = after.output["out_of_order"] - before.output["out_of_order"];
    std::cout << GetParam().name << ": in " << kMeasureFor.count() / 1000 << " s " << encoded
              << " frames encoded, " << shown << " shown, " << lost << " lost, " << disordered
              << " out of order; glass-to-glass p50 " << after.output["latency_p50_us"]
              << " us, p99 " << after.output["latency_p99_us"] << " us\n";

    EXPECT_GT(shown, 0u) << "nothing was shown\n" << logs();
    VXTEST_JUDGE_ONLY_IN_REAL_TIME(captured, dropped, probe);
    EXPECT_GE(shown * 100, encoded * 99) << "fewer than 99 % of the encoded frames were shown\n"
                                         << logs();
    EXPECT_EQ(disordered, 0u) << "pictures were shown out of their order";
}

// The bytes the transmitter sent again for lost pieces: the sum of its "nack send dataLen:"
// lines.
unsigned long long resentBytes(const std::string& output)
{
    const std::string text = "nack send dataLen:";
    unsigned long long bytes = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
        bytes += std::stoull(output.substr(at + text.size(), 24));
    return bytes;
}

class VideoLinkUnderLoss : public VideoLink {};

// With 5 % of the 5 GHz link's datagrams lost at random, the H.265 stream goes on: lost pieces
// are sent again and the decoder asks for I frames where a frame could not be repaired; once
// the loss ends, the output shows every frame again.
TEST_P(VideoLinkUnderLoss, RecoversByRetransmissionAndIFrames)
{
    waitUntilSettled();
    if (HasFatalFailure())
        return;
    const std::string receiverBefore = m_receiver.output();
    const std::string transmitterBefore = m_transmitter.output();
    Counts before = counts();
    ASSERT_TRUE(m_pair->setLoss(5));
    std::this_thread::sleep_for(kLossFor);
    const vxtest::BoxPair::LossFigures air = m_pair->lossFigures();
    ASSERT_TRUE(m_pair->setLoss(0));
    Counts after = counts();

    const uint64_t captured = after.output["last_frame"] - before.output["last_frame"];
    const uint64_t shown = after.output["stamped"] - before.output["stamped"];
    const uint64_t lost = after.output["missing"] - before.output["missing"];
    const size_t iFrameRequests = vxtest::countOf(m_receiver.output(), "send IFrame Requests") -
                                  vxtest::countOf(receiverBefore, "send IFrame Requests");
    const unsigned long long resent =
        resentBytes(m_transmitter.output()) - resentBytes(transmitterBefore);
    std::cout << GetParam().name << ", 5 % loss: datagrams dropped " << air.dropped << " of "
              << air.dropped + air.passed << "; in " << kLossFor.count() << " s " << captured
              << " frames captured, " << shown << " shown, " << lost
              << " lost; repaired: " << resent << " bytes sent again, " << iFrameRequests
              << " I-frame requests\n";
    EXPECT_GT(air.dropped, 0) << "the loss rule dropped nothing";
    EXPECT_GT(shown, 0u) << "nothing was shown under loss\n" << logs();
    EXPECT_GT(resent, 0u) << "nothing was sent again";

    // Recovered: after the loss, the frames of a whole measured stretch are shown again.
    auto shownNow = [&] { return counts().output["stamped"]; };
    const uint64_t atEnd = shownNow();
    ASSERT_TRUE(vxtest::eventuallyWhileProgressing([&] { return shownNow() >= atEnd + kSettled; },
                                                   shownNow, 30s, 200ms))
        << "the output did not show frames again after the loss\n"
        << logs();
    const vxtest::StallProbe probe;
    Counts settled = counts();
    std::this_thread::sleep_for(5s);
    Counts later = counts();
    const uint64_t capturedLater = later.output["last_frame"] - settled.output["last_frame"];
    const uint64_t droppedLater = later.encoder["dropped"] - settled.encoder["dropped"];
    const uint64_t shownLater = later.output["stamped"] - settled.output["stamped"];
    VXTEST_JUDGE_ONLY_IN_REAL_TIME(capturedLater, droppedLater, probe);
    EXPECT_GE(shownLater * 100, (capturedLater - droppedLater) * 99)
        << "after the loss fewer than 99 % of the frames are shown\n"
        << logs();
}

INSTANTIATE_TEST_SUITE_P(Streams, VideoLinkUnderLoss, testing::Values(Stream{"H265", 1, 0}),
                         [](const testing::TestParamInfo<Stream>& info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Streams, VideoLink,
                         testing::Values(Stream{"H265", 1, 0}, Stream{"H264", 0, 1}),
                         [](const testing::TestParamInfo<Stream>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
