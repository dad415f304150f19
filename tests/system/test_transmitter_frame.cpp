// The transmitter program in a simulated box: start-up, signals and the order of shutdown.
#include "BoxRoot.h"
#include "OutputOrder.h"
#include "Emulation.h"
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

const char* const kBanner = "welcome using 4826(TX), Version: v1.0.1.6";
const char* const kExitText = "=======exit sytem!!!=======";

class TransmitterFrame : public testing::Test {
protected:
    // Starts the transmitter and waits until it idles.
    void startTransmitter()
    {
        ASSERT_TRUE(m_program.start());
        ASSERT_TRUE(m_program.waitOutput("CVXIpcMng Init OK", 20s)) << m_program.output();
    }
    // The exit waits for the frames the encoders are coding, which the emulator (and a sanitizer
    // on a loaded machine) takes long for.
    void expectCleanExit()
    {
        int status = 0;
        ASSERT_TRUE(m_program.waitExit(vxtest::underEmulation() ? 120s : 60s, &status))
            << m_program.output();
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    // Starts the transmitter with VX_ROOT set to root (unset for null) and expects it to refuse
    // to run: exit status 2, the reason on standard error and nothing else done.
    void expectRefused(const char* root, const std::string& reason)
    {
        if (root == nullptr)
            unsetenv("VX_ROOT");
        else
            setenv("VX_ROOT", root, 1);
        bool started = m_program.start();
        setenv("VX_ROOT", m_box.dir().c_str(), 1);
        ASSERT_TRUE(started);
        int status = 0;
        ASSERT_TRUE(m_program.waitExit(10s, &status));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_NE(m_program.errors().find(reason), std::string::npos) << m_program.errors();
        EXPECT_EQ(m_program.output(), "") << "nothing ran";
    }

    vxtest::BoxRoot m_box;
    vxtest::Program m_program{VX_TRANSMITTER};
};

TEST_F(TransmitterFrame, SigintShutsDownInReverseOrder)
{
    startTransmitter();
    // Once the codec manager has taken the board's input, shutdown has running encoders to stop.
    ASSERT_TRUE(m_program.waitOutput("new ensize:", 30s)) << m_program.output();
    m_program.signal(SIGINT);
    expectCleanExit();

    std::string out = m_program.output();
    expectInOrder(
        out, {kBanner, "CVXAVBufMng Init OK", "CVXMcuMng Init OK", "VXNetCfgMng Init OK",
              "CVXNetCommMng Init OK", "CVXMediaTransMng Init OK", "encode Init ok!!!",
              "CVXRtmpMng Init OK", "CVXIpcMng Init OK", "Received Signal 2", kExitText,
              "CVXIpcMng CleanUp OK", "CVXRtmpMng CleanUp OK", "stop success",
              "CVXMediaTransMng CleanUp OK", "CVXNetCommMng CleanUp OK", "VXNetCfgMng CleanUp OK",
              "CVXMcuMng CleanUp OK", "CVXAVBufMng CleanUp OK"});
    EXPECT_EQ(m_program.errors().find("[00] "), std::string::npos) << "SIGINT writes no backtrace";
    EXPECT_NE(m_box.readFile("/opt/firmware/msg.log").find(kExitText), std::string::npos);
}

TEST_F(TransmitterFrame, SigtermWritesBacktraceAndStillShutsDown)
{
    startTransmitter();
    m_program.signal(SIGTERM);
    expectCleanExit();

    expectInOrder(m_program.output(), {"Received Signal 15", kExitText, "CVXAVBufMng CleanUp OK"});
    std::string errors = m_program.errors();
    EXPECT_NE(errors.find("[00] "), std::string::npos) << errors;
    EXPECT_EQ(errors.find("[16] "), std::string::npos) << "at most 16 frames";
}

TEST_F(TransmitterFrame, RefusesToRunWithoutBoxRoot)
{
    expectRefused(nullptr, "VX_ROOT is not set");
}

TEST_F(TransmitterFrame, RefusesABoxRootWithoutTheBoxShell)
{
    const std::string notABox = m_box.path("/tmp/notabox");
    m_box.writeFile("/tmp/notabox/opt/config/readme", "a folder, but no box root\n");
    expectRefused(notABox.c_str(), "VX_ROOT=" + notABox + " is not a box root");
}

TEST_F(TransmitterFrame, StartsWithoutLogConfiguration)
{
    unlink(m_box.path("/opt/vxfs/cfg/log/vxsys.cfg").c_str());
    startTransmitter();
    m_program.signal(SIGINT);
    expectCleanExit();
    EXPECT_NE(m_box.readFile("/opt/firmware/msg.log").find(kBanner), std::string::npos);
}

}  // namespace
