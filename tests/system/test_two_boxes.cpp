// A transmitter box and a receiver box joined by the simulated links (sim/boxpair): for 20 s the
// transmitter's main stream goes to the receiver over the 5 GHz link, and once the receiver's
// decoder shows the stream every frame record the receiver writes into its "TX_HD" is one the
// transmitter wrote into its own, none lost from the I frame the decoder started with to the
// last, none changed; the video payloads form an H.265 stream that ffprobe
// decodes frame by frame. Both boxes keep the records of their channels (sim/avbuf_tap).
#include "BoxPair.h"
#include "ChannelTap.h"
#include "Emulation.h"
#include "HostTool.h"
#include "Polling.h"
#include "Program.h"
#include "RealTime.h"
#include "SimStats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// (under a sanitizer, 5 s: see judgedStretch)
const auto kRunFor = vxtest::judgedStretch(20s);
// Frames the transmitter wrote last may still be on their way when it stops.
const size_t kTailInFlight = 30;

using Frame = vxtest::TappedFrame;
using vxtest::tappedFrames;

// Where the receiver's first frame lies among the transmitter's; npos when it is none of them.
size_t firstMatch(const std::vector<Frame>& sent, const std::vector<Frame>& received)
{
    for (size_t i = 0; !received.empty() && i < sent.size(); ++i) {
        if (sent[i].payload == received[0].payload)
            return i;
    }
    return std::string::npos;
}

// Every received frame is the sent one at its place, from the first received on; at most the
// last kTailInFlight sent ones are missing at the end.
void expectSameRun(const std::vector<Frame>& sent, const std::vector<Frame>& received,
                   const char* what)
{
    ASSERT_FALSE(received.empty()) << "no " << what << " frame reached the receiver";
    const size_t first = firstMatch(sent, received);
    ASSERT_NE(first, std::string::npos) << "the receiver's first " << what << " frame was not sent";
    ASSERT_LE(first + received.size(), sent.size()) << what << ": more received than sent";
    for (size_t k = 0; k < received.size(); ++k) {
        ASSERT_EQ(received[k].payload, sent[first + k].payload)
            << what << " frame " << k << " of the receiver differs from the transmitter's "
            << first + k << " (lost or changed)";
        ASSERT_EQ(received[k].type, sent[first + k].type) << what << " frame " << k;
    }
    EXPECT_LE(sent.size() - first - received.size(), kTailInFlight)
        << what << ": frames lost at the end";
}

TEST(TwoBoxes, MainStreamReachesTheReceiverWholeForTwentySeconds)
{
    VX_SKIP_UNDER_EMULATION("two boxes encoding and decoding in real time");
    vxtest::BoxPair pair;
    VXTEST_REQUIRE_BOXPAIR(pair);
    pair.setInput(vxtest::BoxPair::kLightInput, vxtest::BoxPair::kLightInputMode);
    for (const char* box : {"tx", "rx1"})
        pair.writeFile(box, "/sim/avbuf_tap", "");
    vxtest::Program receiver(VX_RECEIVER);
    vxtest::Program transmitter(VX_TRANSMITTER);
    ASSERT_TRUE(pair.start(receiver, "rx1"));
    ASSERT_TRUE(pair.start(transmitter, "tx"));

    // The first frames come once the encoders run and the receiver has its stream.
    auto receivedBytes = [&] { return pair.readFile("rx1", "/sim/avbuf_TX_HD.rec").size(); };
    ASSERT_TRUE(vxtest::eventually(
        [&] {
            return !tappedFrames(pair.readFile("rx1", "/sim/avbuf_TX_HD.rec"), VX_FRAME_CODEC_H265)
                        .empty();
        },
        120s, 200ms))
        << "no video frame within the time\n"
        << receiver.output().substr(0, 20000) << transmitter.output().substr(0, 20000);
    // The receiver starts with its logo and restarts its decoder for the stream once its check
    // sees the source; the restart resets the jitter buffer, which drops what it holds and
    // passes frames on again from an I frame. The run is judged from there: from the last I
    // frame the receiver had when its decoder showed the first picture of the stream.
    ASSERT_TRUE(vxtest::eventually(
        [&] {
            const std::string stats = pair.readFile("rx1", "/sim/vdec_stats");
            return stats.find("codec h265") != std::string::npos &&
                   vxtest::simStatsLine(stats, "chn", 0)["pictures"] > 0;
        },
        120s, 200ms))
        << "the receiver decodes no picture of the stream\n"
        << receiver.output().substr(0, 20000);
    const std::string markTap = pair.readFile("rx1", "/sim/avbuf_TX_HD.rec");
    const size_t videoMark = tappedFrames(markTap, VX_FRAME_CODEC_H265).size();
    const size_t audioMark = tappedFrames(markTap, VX_FRAME_CODEC_AAC).size();
    auto encoder = [&] {
        return vxtest::simStatsLine(pair.readFile("tx", "/sim/venc_stats"), "chn", 0);
    };
    const vxtest::StallProbe probe;
    auto encoderBefore = encoder();
    std::this_thread::sleep_for(kRunFor);
    auto encoderAfter = encoder();
    EXPECT_GT(receivedBytes(), 0u);

    vxtest::stopWithSigint(transmitter, "transmitter");
    vxtest::stopWithSigint(receiver, "receiver");

    const std::string sentTap = pair.readFile("tx", "/sim/avbuf_TX_HD.rec");
    const std::string receivedTap = pair.readFile("rx1", "/sim/avbuf_TX_HD.rec");
    const std::vector<Frame> sentVideo = tappedFrames(sentTap, VX_FRAME_CODEC_H265);
    const std::vector<Frame> allVideo = tappedFrames(receivedTap, VX_FRAME_CODEC_H265);
    ASSERT_FALSE(allVideo.empty());
    EXPECT_EQ(allVideo.front().type, VX_FRAME_TYPE_I) << "the stream starts with an I frame";
    size_t decoded = std::min(videoMark, allVideo.size() - 1);
    while (decoded > 0 && allVideo[decoded].type != VX_FRAME_TYPE_I)
        --decoded;
    ASSERT_EQ(allVideo[decoded].type, VX_FRAME_TYPE_I);
    const std::vector<Frame> receivedVideo(allVideo.begin() + long(decoded), allVideo.end());
    // A machine that did not give the run real time loses frames to the jitter buffer's
    // time-outs: the run is not judged then.
    const uint64_t dropped = encoderAfter["dropped"] - encoderBefore["dropped"];
    const uint64_t captured = encoderAfter["frames"] - encoderBefore["frames"] + dropped;
    VXTEST_JUDGE_ONLY_IN_REAL_TIME(captured, dropped, probe);
    expectSameRun(sentVideo, receivedVideo, "video");
    const std::vector<Frame> allAudio = tappedFrames(receivedTap, VX_FRAME_CODEC_AAC);
    expectSameRun(tappedFrames(sentTap, VX_FRAME_CODEC_AAC),
                  std::vector<Frame>(allAudio.begin() + long(std::min(audioMark, allAudio.size())),
                                     allAudio.end()),
                  "audio");

    const std::string stream = pair.path("rx1", "/sim/received.h265");
    {
        std::ofstream out(stream, std::ios::binary);
        for (const Frame& frame : receivedVideo)
            out << frame.payload;
    }
    const std::string probed = vxtest::hostOutput(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,nb_read_frames -of csv=p=0 '" +
        stream + "'");
    EXPECT_EQ(probed, "hevc," + std::to_string(receivedVideo.size()) + "\n");
}

}  // namespace
