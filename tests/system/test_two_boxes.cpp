// A transmitter box and a receiver box joined by the simulated links (sim/boxpair): for 20 s the
// transmitter's main stream goes to the receiver over the 5 GHz link, and every frame record the
// receiver writes into its "TX_HD" is one the transmitter wrote into its own, none lost between
// the first and the last, none changed; the video payloads form an H.265 stream that ffprobe
// decodes frame by frame. Both boxes keep the records of their channels (sim/avbuf_tap).
#include "BoxPair.h"
#include "ChannelTap.h"
#include "HostTool.h"
#include "Polling.h"
#include "Program.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const auto kRunFor = 20s;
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

void stop(vxtest::Program& program, const char* name)
{
    program.signal(SIGINT);
    int status = 0;
    ASSERT_TRUE(program.waitExit(60s, &status)) << name << "\n" << program.output();
    ASSERT_TRUE(WIFEXITED(status)) << name << " status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << name;
}

TEST(TwoBoxes, MainStreamReachesTheReceiverWholeForTwentySeconds)
{
    vxtest::BoxPair pair;
    VXTEST_REQUIRE_BOXPAIR(pair);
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
    const auto until = std::chrono::steady_clock::now() + kRunFor;
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(200ms);
    EXPECT_GT(receivedBytes(), 0u);

    stop(transmitter, "transmitter");
    stop(receiver, "receiver");

    const std::string sentTap = pair.readFile("tx", "/sim/avbuf_TX_HD.rec");
    const std::string receivedTap = pair.readFile("rx1", "/sim/avbuf_TX_HD.rec");
    const std::vector<Frame> sentVideo = tappedFrames(sentTap, VX_FRAME_CODEC_H265);
    const std::vector<Frame> receivedVideo = tappedFrames(receivedTap, VX_FRAME_CODEC_H265);
    expectSameRun(sentVideo, receivedVideo, "video");
    EXPECT_EQ(receivedVideo.front().type, VX_FRAME_TYPE_I) << "the stream starts with an I frame";
    expectSameRun(tappedFrames(sentTap, VX_FRAME_CODEC_AAC),
                  tappedFrames(receivedTap, VX_FRAME_CODEC_AAC), "audio");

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
