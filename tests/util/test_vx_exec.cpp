#include "vx_exec.h"

#include "BoxRoot.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(VxExec, RunsTheBoxsStandInWithTheArgumentsAsGiven)
{
    vxtest::BoxRoot box;
    EXPECT_EQ(vx_exec_argv({"reboot", "-f", "it's; rm -rf /"}), 0);
    ASSERT_EQ(box.commands().size(), 1u);
    EXPECT_EQ(box.commands()[0], "reboot -f it's; rm -rf /");
}

TEST(VxExec, CommandWithoutStandInIsNotFound)
{
    vxtest::BoxRoot box;
    unlink(box.path("/bin/reboot").c_str());
    EXPECT_EQ(vx_exec_argv({"reboot"}), -1);
    EXPECT_TRUE(box.commands().empty());
}

TEST(VxExec, ChildSeesOnlyTheBoxPathAndGivesItsExitStatus)
{
    vxtest::BoxRoot box;
    std::string out = box.path("/tmp/env.txt");
    EXPECT_EQ(vx_exec_argv({"/bin/sh", "-c", "echo \"$PATH\"; exit 3"}, out), 3);
    EXPECT_EQ(vxtest::readHostFile(out), box.dir() + "/bin\n");
}

TEST(VxExec, ChildKilledBySignalIsAFailure)
{
    vxtest::BoxRoot box;
    EXPECT_EQ(vx_exec_argv({"/bin/sh", "-c", "kill -9 $$"}), -1);
}

}  // namespace
