// The simulation's box root (sim/mkboxroot): it names no path of where it was made, so that a
// copy of it runs the transmitter, logs and keeps its boot environment in itself.
#include "BoxRoot.h"
#include "HostTool.h"
#include "Program.h"
#include "vx_exec.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

TEST(BoxRootFiles, NoFileNamesTheFolderTheBoxRootWasMadeIn)
{
    vxtest::BoxRoot box;
    // Links to host tools are not followed: they name the host's programs, not the box root.
    std::string naming = vxtest::hostOutput("grep -rlF -e '" + box.dir() + "' '" + box.dir() + "'");
    EXPECT_EQ(naming, "") << "files that name the box root's folder";
}

TEST(BoxRootCopy, TransmitterAndBootEnvironmentOfACopyStayInTheCopy)
{
    vxtest::BoxRoot original;
    vxtest::BoxRoot copy;  // VX_ROOT names the copy from here on
    ASSERT_EQ(vxtest::hostOutput("rm -rf '" + copy.dir() + "'/* && cp -a '" + original.dir() +
                                 "'/. '" + copy.dir() + "' && echo copied"),
              "copied\n");
    copy.writeFile("/tmp/copied", "");  // older than anything written into a box root below

    vxtest::Program transmitter(VX_TRANSMITTER);
    ASSERT_TRUE(transmitter.start());
    ASSERT_TRUE(transmitter.waitOutput("CVXIpcMng Init OK", 20s)) << transmitter.output();
    transmitter.signal(SIGINT);
    int status = 0;
    ASSERT_TRUE(transmitter.waitExit(20s, &status)) << transmitter.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    EXPECT_NE(copy.readFile("/opt/firmware/msg.log").find("welcome using 4826(TX)"),
              std::string::npos)
        << "the copy's log";
    EXPECT_NE(copy.readFile("/var/log/commands.log").find("fw_printenv"), std::string::npos)
        << "the transmitter reads the boot environment";
    ASSERT_EQ(vx_exec_argv({"fw_setenv", "fan", "0"}), 0);
    std::string printed;
    ASSERT_EQ(vx_exec_capture({"fw_printenv", "fan"}, &printed), 0);
    EXPECT_EQ(printed, "fan=0\n") << "the copy's boot environment";
    EXPECT_EQ(vxtest::hostOutput("find '" + original.dir() + "' -newer '" +
                                 copy.path("/tmp/copied") + "'"),
              "")
        << "files of the original box root that changed";
}

}  // namespace
