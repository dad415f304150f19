// The box's hostapd stand-in against Debian's hostapd on the same files: what the real daemon
// refuses in a file (an empty or long SSID, a pass phrase outside 8 to 63) the stand-in refuses
// with the same lines; a file both take ends, without a loaded driver, at the driver's failure.
// Debian's hostapd runs in a private network namespace with only loopback (no radio to touch).
// On a box with its radio driver, the board's wlan_restart.sh starts it under the board's process
// name, the radio becomes the file's access point and the access point is on the air until it
// ends.
#include "BoxRoot.h"
#include "HostTool.h"
#include "NetNamespace.h"
#include "Polling.h"
#include "RadioDriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const std::string kGroupFile = std::string(VX_NETCFG_DATA) + "/hostapd_wlan0.conf";

struct FileCase {
    const char* name;
    const char* from;  // a line of the group file ...
    const char* to;    // ... and what it becomes
};

class HostapdStandIn : public testing::TestWithParam<FileCase> {
protected:
    vxtest::BoxRoot m_box;
};

TEST_P(HostapdStandIn, SaysWhatDebiansHostapdSaysOfTheFile)
{
    const FileCase& c = GetParam();
    std::string file = vxtest::readHostFile(kGroupFile);
    ASSERT_NE(file.find(c.from), std::string::npos);
    file.replace(file.find(c.from), strlen(c.from), c.to);
    m_box.writeFile("/opt/config/hostapd_wlan0.conf", file);
    const std::string path = m_box.path("/opt/config/hostapd_wlan0.conf");

    const std::string standIn =
        vxtest::hostOutput(m_box.path("/bin/hostapd") + " " + path + " 2>&1");
    vxtest::NetNamespace ns;
    VXTEST_REQUIRE_NETNS(ns);
    const std::string real = vxtest::hostOutput("timeout 20 hostapd " + path + " 2>&1");
    // The real daemon says more once its driver fails (its clean-up); the lines up to the
    // failure are those the stand-in gives.
    const std::string cut = "Failed to initialize driver 'nl80211'\n";
    const auto end = real.find(cut);
    EXPECT_EQ(
        standIn.substr(0, standIn.find(cut) == std::string::npos ? standIn.size()
                                                                 : standIn.find(cut) + cut.size()),
        end == std::string::npos ? real : real.substr(0, end + cut.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostapdStandIn,
    testing::Values(
        FileCase{"Clean", "", ""}, FileCase{"EmptySsid", "ssid=VXN_A\n", "ssid=\n"},
        FileCase{"SsidOf33", "ssid=VXN_A\n", "ssid=VXN_AVXN_AVXN_AVXN_AVXN_AVXN_AVXN\n"},
        FileCase{"SsidOf32", "ssid=VXN_A\n", "ssid=VXN_AVXN_AVXN_AVXN_AVXN_AVXN_AV\n"},
        FileCase{"PassphraseOf7", "wpa_passphrase=mkvr7051\n", "wpa_passphrase=mkvr705\n"},
        FileCase{
            "PassphraseOf63", "wpa_passphrase=mkvr7051\n",
            "wpa_passphrase=123456789012345678901234567890123456789012345678901234567890123\n"},
        FileCase{
            "PassphraseOf64", "wpa_passphrase=mkvr7051\n",
            "wpa_passphrase=1234567890123456789012345678901234567890123456789012345678901234\n"}),
    [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

class HostapdOnTheRadio : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_radio.ok()) << m_radio.why(); }
    // A box command through the host's shell (the box's stand-ins by their box paths).
    std::string box(const std::string& command) const
    {
        return vxtest::hostOutput(m_box.path(command) + " 2>&1; echo \"status $?\"");
    }
    std::string air(const std::string& file) const { return m_box.readFile("/sim/air/" + file); }

    vxtest::BoxRoot m_box;
    vxtest::RadioDriver m_radio{m_box};
};

TEST_F(HostapdOnTheRadio, TheFilesAccessPointIsOnTheAirUntilItEnds)
{
    m_box.writeFile("/opt/config/hostapd_wlan1.conf",
                    vxtest::readHostFile(std::string(VX_NETCFG_DATA) + "/hostapd_wlan1.conf"));
    EXPECT_EQ(box("/opt/config/wlan_restart.sh wlan1 ap"), "wlan1: AP-ENABLED \nstatus 0\n");
    EXPECT_EQ(m_radio.get("wlan1", "type"), "AP");
    EXPECT_EQ(m_radio.get("wlan1", "ssid"), "VXN_3300100");
    EXPECT_EQ(m_radio.get("wlan1", "channel"), "36") << "the first channel of its chanlist";
    const std::string bssid = m_radio.get("wlan1", "addr");
    EXPECT_EQ(air("ap/" + bssid), "36 -30 " + bssid + " VXN_3300100\n");
    EXPECT_EQ(air("bss/" + bssid + "/passphrase"), "tqxnrwvm\n");
    EXPECT_EQ(air("bss/" + bssid + "/hidden"), "0\n");
    EXPECT_NE(box("/bin/ps -o comm").find("hostapd_1"), std::string::npos);

    EXPECT_EQ(box("/bin/killall hostapd_1"), "status 0\n");
    ASSERT_TRUE(vxtest::eventually([&] { return m_radio.get("wlan1", "type") == "managed"; }));
    EXPECT_TRUE(vxtest::eventually([&] { return air("ap/" + bssid).empty(); }));
}

TEST_F(HostapdOnTheRadio, AHiddenAccessPointIsHeardWithoutItsSsid)
{
    m_box.writeFile("/opt/config/hostapd_wlan2.conf",
                    vxtest::readHostFile(std::string(VX_NETCFG_DATA) + "/ap/dfs_cn.conf"));
    EXPECT_EQ(box("/opt/config/wlan_restart.sh wlan2 ap"), "wlan2: AP-ENABLED \nstatus 0\n");
    const std::string bssid = m_radio.get("wlan2", "addr");
    EXPECT_EQ(air("ap/" + bssid), "52 -30 " + bssid + " \n");
    EXPECT_EQ(air("bss/" + bssid + "/ssid"), "VXN_33DEEFF\n");
    EXPECT_EQ(air("bss/" + bssid + "/hidden"), "1\n");
    EXPECT_EQ(box("/bin/killall hostapd_2"), "status 0\n");
}

TEST_F(HostapdOnTheRadio, ARefusedFileLeavesTheRadioAsItWas)
{
    std::string file = vxtest::readHostFile(std::string(VX_NETCFG_DATA) + "/hostapd_wlan1.conf");
    file.replace(file.find("ssid=VXN_3300100"), 16, "ssid=");
    m_box.writeFile("/opt/config/hostapd_wlan1.conf", file);
    const std::string said = box("/opt/config/wlan_restart.sh wlan1 ap");
    EXPECT_NE(said.find("Line 9: invalid SSID ''\n"), std::string::npos) << said;
    EXPECT_NE(said.find("status 1\n"), std::string::npos) << said;
    EXPECT_EQ(m_radio.get("wlan1", "type"), "managed");
    EXPECT_EQ(box("/bin/ps -o comm").find("hostapd_1"), std::string::npos);
}

TEST_F(HostapdOnTheRadio, TxMonitorMakesWlan1AMonitor)
{
    m_box.writeFile("/opt/config/hostapd_wlan1.conf",
                    vxtest::readHostFile(std::string(VX_NETCFG_DATA) + "/hostapd_wlan1.conf"));
    EXPECT_EQ(box("/opt/config/wlan_restart.sh wlan1 ap"), "wlan1: AP-ENABLED \nstatus 0\n");
    EXPECT_EQ(box("/opt/config/wlan_restart.sh wlan1 tx_monitor"), "status 0\n");
    EXPECT_EQ(m_radio.get("wlan1", "type"), "monitor");
    EXPECT_EQ(box("/bin/ps -o comm").find("hostapd_1"), std::string::npos);
    EXPECT_TRUE(air("ap/" + m_radio.get("wlan1", "addr")).empty());
}

}  // namespace
