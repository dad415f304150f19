/*
 * Checks how commands are started and how their end is reported, inside a box directory whose bin
 * holds substitutes for the system's programs. Each test makes its own box first and then compares
 * return values, captured output or the box's list of commands run.
 */
#include "vx_exec.h"

#include "BoxRoot.h"
#include "Function.h"
#include "vx_misc.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

TEST(VxExec, RunsTheBoxsStandInWithTheArgumentsAsGiven)
{
    vxtest::BoxRoot box;
    // The quote and the semicolon must arrive as plain text: the arguments go to the program
    // without a shell reading them.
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

TEST(VxExec, ShellCommandWithoutStandInIsNotFound)
{
    vxtest::BoxRoot box;
    unlink(box.path("/bin/reboot").c_str());
    // Looked up first without running anything: the test never runs a reboot of the host.
    std::string found;
    int status = vx_shell_run("command -v reboot", &found);
    // Fatal on purpose: if the shell still finds a reboot, the test ends here, before the calls
    // below could run it.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    ASSERT_EQ(found, "");

    EXPECT_EQ(vx_system_cmd("reboot", 1), -1);
    EXPECT_EQ(vx_system_cmd("reboot", 0), 0);  // not waited for: nothing to report
    EXPECT_EQ(ExecCommand("reboot"), 0);       // cannot report a command's failure
    // 127 is the status a shell gives for a command it cannot find.
    EXPECT_EQ(ExecCommand2("reboot", nullptr), 127);
    EXPECT_EQ(ExecCommandBackground("reboot", nullptr), -1);
    EXPECT_EQ(vx_system_cmd("uname", 1), -1);  // a host tool the box does not have
    EXPECT_TRUE(box.commands().empty());
}

TEST(VxExec, CapturesTheOutput)
{
    vxtest::BoxRoot box;
    // Starts with old text to show that capturing replaces the string and doesn't append to it.
    std::string output = "old";
    EXPECT_EQ(vx_exec_capture({"fw_printenv", "CountryCode"}, &output), 0);
    EXPECT_EQ(output, "CountryCode=CN\n");
    // A non-zero exit is handed back as it is, and the output written before it is kept.
    EXPECT_EQ(vx_exec_capture({"/bin/sh", "-c", "echo partial; exit 2"}, &output), 2);
    EXPECT_EQ(output, "partial\n");
    EXPECT_EQ(vx_exec_capture({"no_such_program"}, &output), -1);
    // Tells a program that was not found from other failures, and must be read before another call
    // changes errno.
    EXPECT_EQ(errno, ENOENT);
}

TEST(VxExec, ChildSeesOnlyTheBoxPathAndGivesItsExitStatus)
{
    vxtest::BoxRoot box;
    std::string out = box.path("/tmp/env.txt");
    // The second argument sends the child's output to a file, so the test can see the PATH the
    // child was given.
    EXPECT_EQ(vx_exec_argv({"/bin/sh", "-c", "echo \"$PATH\"; exit 3"}, out), 3);
    EXPECT_EQ(vxtest::readHostFile(out), box.dir() + "/bin\n");
}

TEST(VxExec, ChildKilledBySignalIsAFailure)
{
    vxtest::BoxRoot box;
    // The shell kills itself, $$ being its own process number, so there is no exit status to
    // return and the result is -1.
    EXPECT_EQ(vx_exec_argv({"/bin/sh", "-c", "kill -9 $$"}), -1);
}

}  // namespace
