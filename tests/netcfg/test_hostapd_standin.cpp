// The box's hostapd stand-in against Debian's hostapd on the same files: what the real daemon
// refuses in a file (an empty or long SSID, a pass phrase outside 8 to 63) the stand-in refuses
// with the same lines; a file both take ends, without a loaded driver, at the driver's failure.
// Debian's hostapd runs in a private network namespace with only loopback (no radio to touch).
#include "BoxRoot.h"
#include "HostTool.h"
#include "NetNamespace.h"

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

}  // namespace
