// The Wi-Fi test VM's runner: what a script prints and its status come back, the host root is
// read-only and the share writable inside, the radios are there and no network device, and a
// script that hangs ends at the run's time-out with the console log.
#include "BoxRoot.h"
#include "VmHarness.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

TEST(VmRun, HandsBackOutputAndStatusWithTheHostRootReadOnlyAndTheShareWritable)
{
    vxtest::VmHarness vm;
    VXTEST_REQUIRE_VM(vm);
    vxtest::BoxRoot share;
    vxtest::VmOptions options;
    options.radios = 3;
    options.share = share.dir();

    // The script starts in the share.
    auto result = vm.run(
        "echo hello\n"
        "touch /etc/vx-vm-probe 2>/dev/null && echo host root writable\n"
        "echo from the VM >vm-probe\n"
        "ls /sys/class/net | tr '\\n' ' '; echo\n"
        "exit 3\n",
        options);

    EXPECT_EQ(result.status, 3) << result.log;
    EXPECT_EQ(result.output, "hello\nhwsim0 lo wlan0 wlan1 wlan2 \n") << result.log;
    EXPECT_EQ(vxtest::readHostFile(share.dir() + "/vm-probe"), "from the VM\n");
    EXPECT_NE(access("/etc/vx-vm-probe", F_OK), 0);
    EXPECT_NE(result.log.find("vm: boot "), std::string::npos) << result.log;
}

TEST(VmRun, HangingScriptEndsAtTheTimeOutWithTheConsoleLog)
{
    vxtest::VmHarness vm;
    VXTEST_REQUIRE_VM(vm);
    vxtest::VmOptions options;
    options.timeout = 40s;

    // A kernel message of level 2, which the console shows.
    auto result = vm.run("echo '<2>script started' >/dev/kmsg; exec sleep 1000", options);

    EXPECT_EQ(result.status, 124) << result.log;
    EXPECT_NE(result.log.find("overran its 40 s"), std::string::npos) << result.log;
    // The console log shows how far the VM got: here into the script.
    EXPECT_NE(result.log.find("vm-ready"), std::string::npos) << result.log;
    EXPECT_NE(result.log.find("script started"), std::string::npos) << result.log;
    // Making the boot files first (a fresh build tree) may add to the time-out, never much.
    EXPECT_LT(result.time, options.timeout + 60s);
}

TEST(VmHarness, WithoutTheEmulatorSkipsNamingIt)
{
    VXTEST_REQUIRE_VM(vxtest::VmHarness());
    vxtest::VmHarness vm("qemu-system-vx-absent");

    EXPECT_FALSE(vm.ok());
    EXPECT_NE(vm.why().find("no qemu-system-vx-absent"), std::string::npos) << vm.why();
}

}  // namespace
