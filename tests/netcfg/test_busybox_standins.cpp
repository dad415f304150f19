// The box's stand-ins of the board's busybox applets (ifconfig, brctl, route, killall) answer as
// Debian's busybox-static did in the Wi-Fi test VM (tests/vm/replies): on interfaces in the state
// the VM's were in when each reply was captured, the same commands print the same lines (in
// their keys where the VM's counters ran) with the same exit status, the refusals included. The
// VM's order is followed, since the commands change the interfaces.
#include "BoxRoot.h"
#include "CapturedReplies.h"
#include "RadioDriver.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using vxtest::Reply;

class BusyboxStandins : public vxtest::CapturedRepliesTest {
protected:
    BusyboxStandins() : CapturedRepliesTest(VX_REPLIES_DIR) {}

    // The interfaces of the VM when the applets ran: wlan0 its access point, wlan1 a monitor
    // interface on channel 161, wlan2 a station of wlan0's network, wlan5 managed on none.
    void setUpAsTheVm()
    {
        m_radio.set("wlan0", "type", "AP");
        m_radio.set("wlan0", "ssid", "VXN_A");
        m_radio.set("wlan0", "channel", "6");
        m_radio.set("wlan1", "type", "monitor");
        m_radio.set("wlan1", "channel", "161");
        m_radio.set("wlan1", "width", "ht40+");
        m_radio.set("wlan2", "addr", "02:00:00:00:02:00");
        m_radio.set("wlan2", "ssid", "VXN_A");
        m_radio.set("wlan2", "type", "managed");
        m_radio.set("wlan5", "addr", "02:00:00:00:05:00");
        m_radio.set("wlan5", "type", "managed");
    }
};

TEST_F(BusyboxStandins, AnswerAsDebiansBusyboxInTheVm)
{
    setUpAsTheVm();
    for (const char* name :
         {"busybox-ifconfig-down", "busybox-ifconfig-set", "busybox-ifconfig-set-up",
          "busybox-ifconfig-hw-ether", "busybox-ifconfig-hw-ether-short",
          "busybox-ifconfig-hw-ether-changed", "busybox-ifconfig-ap", "busybox-ifconfig-monitor",
          "busybox-ifconfig-station", "busybox-ifconfig-no-device",
          "busybox-ifconfig-set-no-device", "busybox-ifconfig-down-no-device",
          "busybox-brctl-addif", "busybox-brctl-addif-again", "busybox-brctl-addif-managed",
          "busybox-brctl-addif-no-bridge", "busybox-brctl-delif-no-device",
          "busybox-brctl-delif-not-member", "busybox-brctl-delif"})
        expectReply(name, "busybox ");
    ASSERT_EQ(vxtest::runInBox("ifconfig br0 192.168.219.10 netmask 255.255.255.0").status, 0);
    for (const char* name :
         {"busybox-ifconfig-bridge", "busybox-route-unreachable", "busybox-route-no-device",
          "busybox-route-add", "busybox-killall-none"})
        expectReply(name, "busybox ");
    // A process of the box of that name, as the VM had one.
    ASSERT_EQ(vxtest::runInBox("sleep 300 >/dev/null 2>&1 &").status, 0);
    expectReply("busybox-killall", "busybox ");
}

TEST_F(BusyboxStandins, IfconfigListsTheBoxsInterfaces)
{
    Reply all = vxtest::runInBox("ifconfig -a");
    EXPECT_EQ(all.status, 0);
    for (const char* name :
         {"wlan0     Link encap", "wlan1     Link encap", "br0       Link encap"})
        EXPECT_NE(all.output.find(name), std::string::npos) << all.output;
    // Without -a only the interfaces that are up: none of the idle radios, nor the bridge.
    EXPECT_EQ(vxtest::runInBox("ifconfig").output, "");
    m_radio.set("wlan0", "type", "AP");
    EXPECT_EQ(vxtest::runInBox("ifconfig").output.rfind("wlan0     Link encap", 0), 0u);
}

TEST_F(BusyboxStandins, KillallEndsOnlyTheBoxsProcesses)
{
    // A process of the same name outside the box (its environment names no box root) stays.
    pid_t outside = fork();
    ASSERT_GE(outside, 0);
    if (outside == 0) {
        char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("300"), nullptr};
        char* const envp[] = {nullptr};
        execve("/bin/sleep", argv, envp);
        _exit(127);
    }
    ASSERT_EQ(vxtest::runInBox("sleep 300 >/dev/null 2>&1 &").status, 0);
    EXPECT_EQ(vxtest::runInBox("killall -kill sleep").status, 0);
    EXPECT_EQ(waitpid(outside, nullptr, WNOHANG), 0) << "the outside process still runs";
    EXPECT_EQ(vxtest::runInBox("killall -kill sleep").status, 1) << "none left in the box";
    kill(outside, SIGKILL);
    waitpid(outside, nullptr, 0);
}

}  // namespace
