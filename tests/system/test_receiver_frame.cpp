// The receiver program in a simulated box: start-up order, signals and the order of shutdown.
#include "BoxRoot.h"
#include "OutputOrder.h"
#include "Program.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vxtest::expectInOrder;

// Each test starts the receiver in a fresh simulated box, sends it signals, then judges it by its
// exit status, its output and the files left in the box. Tests that need a running receiver go
// through startReceiver, which returns once the last start-up line is printed, so a signal arrives
// after start-up and not in the middle of it. Output and files are read after expectCleanExit,
// when the process can add nothing more.
const char* const kBanner = "welcome using 4805(RX), Version: v1.0.1.6";
const char* const kExitText = "========exit sytem!!!========";

class ReceiverFrame : public testing::Test {
protected:
    // Starts the receiver and waits until the last manager is up.
    void startReceiver()
    {
        ASSERT_TRUE(m_program.start());
        ASSERT_TRUE(m_program.waitOutput("===== createBroadcastReciever =====", 20s))
            << m_program.output();
    }
    void expectCleanExit()
    {
        // WEXITSTATUS means something only if WIFEXITED holds, so a receiver killed by a signal
        // fails on the line before it, with the raw status shown.
        int status = 0;
        ASSERT_TRUE(m_program.waitExit(60s, &status)) << m_program.output();
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    // The box must be declared before the program: members are built in this order and destroyed
    // in reverse, so the box outlives the process using it.
    vxtest::BoxRoot m_box;
    vxtest::Program m_program{VX_RECEIVER};
};

TEST_F(ReceiverFrame, SigtermShutsDownInOrderWithoutBacktrace)
{
    startReceiver();
    m_program.signal(SIGTERM);
    expectCleanExit();

    const std::string out = m_program.output();
    // Shutdown is not simply start-up reversed: the GUI goes first although the MCU and network
    // managers came up after it. The codec channel stops before its clean-up, and the buffer
    // manager, first up, goes last.
    expectInOrder(out, {kBanner,
                        "CVXAVBufMng Init OK",
                        "CVXIpcMng Init OK",
                        "CVXCodecMng chn[0]Init OK",
                        "CVXCodecMng chn[0] start OK",
                        "CVXGuiMng Init OK",
                        "CVXMcuMng Init OK",
                        "VXNetCfgMng Init OK",
                        "===== createBroadcastReciever =====",
                        "Received Signal 15",
                        kExitText,
                        "CVXGuiMng CleanUp OK",
                        "VXNetCfgMng CleanUp OK",
                        "CVXMcuMng CleanUp OK",
                        "CVXCodecMng chn[0] stop OK",
                        "CVXCodecMng chn[0] CleanUp OK",
                        "CVXIpcMng CleanUp OK",
                        "===== destroyBroadcastSender =====",
                        "CVXAVBufMng CleanUp OK"});
    EXPECT_EQ(vxtest::countOf(out, "Received Signal"), 1u) << out;
    // "[00] " marks the first frame of a backtrace.
    EXPECT_EQ(m_program.errors().find("[00] "), std::string::npos) << "no backtrace";
    EXPECT_NE(m_box.readFile("/opt/firmware/msg.log").find(kExitText), std::string::npos);
}

// The second SIGINT comes while the receiver shuts down: it only asks again (the transmitter's
// second one would end the process). Two signals sent before the first is taken are one signal
// to the kernel; the frame's own test counts two taken ones (tests/sys/test_sysframe.cpp).
TEST_F(ReceiverFrame, SecondSigintDuringShutdownChangesNothing)
{
    startReceiver();
    m_program.signal(SIGINT);
    // Waiting for this line ensures that the first signal was taken before the second is sent.
    ASSERT_TRUE(m_program.waitOutput("Received Signal 2", 20s)) << m_program.output();
    m_program.signal(SIGINT);
    expectCleanExit();

    const std::string out = m_program.output();
    // The second signal may or may not add a line of its own, so one or two pass; the exit text
    // and the clean-up below must still appear exactly once.
    EXPECT_GE(vxtest::countOf(out, "Received Signal 2"), 1u) << out;
    EXPECT_EQ(vxtest::countOf(out, kExitText), 1u) << out;
    EXPECT_EQ(vxtest::countOf(out, "CVXAVBufMng CleanUp OK"), 1u) << out;
}

TEST_F(ReceiverFrame, RefusesToRunWithoutBoxRoot)
{
    unsetenv("VX_ROOT");
    bool started = m_program.start();
    // VX_ROOT is restored before the first assertion, which could otherwise leave the test with
    // the variable still unset.
    setenv("VX_ROOT", m_box.dir().c_str(), 1);
    ASSERT_TRUE(started);
    int status = 0;
    ASSERT_TRUE(m_program.waitExit(10s, &status));
    ASSERT_TRUE(WIFEXITED(status));
    // Status 2 sets the refusal apart from a normal exit with 0.
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(m_program.errors().find("VX_ROOT is not set"), std::string::npos)
        << m_program.errors();
}

TEST_F(ReceiverFrame, FirstStartWritesTheReceiversParameterFiles)
{
    startReceiver();
    m_program.signal(SIGINT);
    expectCleanExit();
    EXPECT_NE(m_box.readFile("/tmp/cfgfs/param/DeviceParam.json").find("\"4826_rx\""),
              std::string::npos);
    EXPECT_NE(m_box.readFile("/tmp/cfgfs/param/VersionParam.json").find("\"VXN_33_RX\""),
              std::string::npos);
}

}  // namespace
