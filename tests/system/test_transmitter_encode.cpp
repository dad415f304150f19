// The transmitter in a simulated box encodes what the board's input carries, on both encoder
// channels, and stops cleanly on SIGINT.
#include "BoxRoot.h"
#include "Polling.h"
#include "Program.h"
#include "SimStats.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

// The encoders' first frames: a second or two after the start-up on a quiet machine, far
// longer on a loaded one (full-size pictures at the input's rate); slowed builds get more.
#ifdef VX_TEST_SLOW_BUILD
const auto kEncodersRunWithin = 180s;
#else
const auto kEncodersRunWithin = 60s;
#endif

TEST(TransmitterEncode, BothEncoderChannelsRunUntilSigint)
{
    vxtest::BoxRoot box;
    box.writeFile("/sim/video_input", "1920x1080p60\n");
    vxtest::Program program(VX_TRANSMITTER);
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitOutput("CVXIpcMng Init OK", 20s)) << program.output();

    // Soon after the start-up the simulated encoder reports frames on both channels (sanitizers
    // slow the encoders' start by an order of magnitude).
    bool running = vxtest::eventually(
        [&] {
            const std::string stats = box.readFile("/sim/venc_stats");
            return vxtest::simStatsLine(stats, "chn", 0)["frames"] > 0 &&
                   vxtest::simStatsLine(stats, "chn", 1)["frames"] > 0;
        },
        kEncodersRunWithin, 50ms);
    EXPECT_TRUE(running) << box.readFile("/sim/venc_stats") << program.output();

    program.signal(SIGINT);
    int status = 0;
    ASSERT_TRUE(program.waitExit(20s, &status)) << program.output();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string out = program.output();
    EXPECT_NE(out.find("stop success"), std::string::npos) << out;
    EXPECT_NE(out.find("CVXAVBufMng CleanUp OK"), std::string::npos) << out;
}

}  // namespace
