// The transmitter's hostapd files as its writers make them (the group access point on wlan0
// and a 5 GHz access point of channels without radar detection on wlan1, country CN), judged by
// Debian's real hostapd and wpa_supplicant on simulated radios in the Wi-Fi test VM, all in one
// boot (the script hostapd_files_vm.sh): both access points come up on a channel of their own
// list, a station with the group pass phrase joins and one with another is refused for a wrong
// key, a 5 GHz station joins; without the country the 5 GHz access point does not start.
#include "BoxRoot.h"
#include "ChannelList.h"
#include "VmHarness.h"
#include "vx_netcfg_ap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <set>
#include <sstream>

namespace {

// The channels of a file's "chanlist=" line.
std::set<int> chanlistOf(const std::string& data, const std::string& file)
{
    std::istringstream lines(vxtest::readHostFile(data + "/" + file));
    std::set<int> channels;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("chanlist=", 0) != 0)
            continue;
        std::istringstream numbers(line.substr(9));
        for (int channel; numbers >> channel;)
            channels.insert(channel);
    }
    return channels;
}

// The value of the script's line "KEY: VALUE" ("" when there is none).
std::string reported(const std::string& output, const std::string& key)
{
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + ": ", 0) == 0)
            return line.substr(key.size() + 2);
    return "";
}

TEST(HostapdFilesVm, AccessPointsComeUpAndAdmitTheirPassPhraseOnly)
{
    vxtest::VmHarness vm;
    VXTEST_REQUIRE_VM(vm);
    vxtest::BoxRoot box;
    const vx_chnlist_info_t list24g =
        vxtest::channelList({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    vx_set_24G_ap_chanlist(&list24g);
    ASSERT_EQ(vx_set_wireless_24Gap_config_file(VX_HOSTAPD_24G_CONF,
                                                vx_netcfg_group_ssid("VXN_", 0).c_str(),
                                                vx_netcfg_group_passphrase()),
              0);
    const vx_chnlist_info_t list5g = vxtest::channelList({36, 44, 149, 157});
    ASSERT_EQ(vx_set_wireless_5Gap_config_file(VX_HOSTAPD_5G_CONF,
                                               vx_netcfg_mac_ssid("VXN_", "020000000100").c_str(),
                                               "tqxnrwvm", &list5g, 0),
              0);
    const std::string data = box.path("/opt/config");
    ASSERT_EQ(chanlistOf(data, "hostapd_wlan0.conf"),
              (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    ASSERT_EQ(chanlistOf(data, "hostapd_wlan1.conf"), (std::set<int>{36, 44, 149, 157}));
    vxtest::VmOptions options;
    options.radios = 5;
    options.country = "CN";
    options.modules = {"bridge"};
    options.timeout = std::chrono::seconds(200);
    options.share = data;

    auto result = vm.run("sh " VX_HOSTAPD_FILES_VM " " + data, options);
    ASSERT_EQ(result.status, 0) << result.output << result.log;

    struct Event {
        const char* what;
        const char* key;
        const char* value;
    };
    const Event events[] = {
        {"the group access point starts", "group-ap", "AP-ENABLED"},
        {"the 5 GHz access point starts", "ap-5g", "AP-ENABLED"},
        {"a station with the group pass phrase joins", "group-station", "CTRL-EVENT-CONNECTED"},
        {"a station with another pass phrase is refused", "wrong-station", "WRONG_KEY"},
        {"a 5 GHz station joins", "station-5g", "CTRL-EVENT-CONNECTED"},
        {"without the country the 5 GHz access point stops", "ap-5g-world", "AP-DISABLED"},
    };
    for (const Event& event : events)
        EXPECT_EQ(reported(result.output, event.key), event.value) << event.what << "\n"
                                                                   << result.output;

    struct Chosen {
        const char* key;
        const char* file;
    };
    for (const Chosen& chosen : {Chosen{"group-ap channel", "hostapd_wlan0.conf"},
                                 Chosen{"ap-5g channel", "hostapd_wlan1.conf"}}) {
        int channel = std::atoi(reported(result.output, chosen.key).c_str());
        EXPECT_EQ(chanlistOf(data, chosen.file).count(channel), 1u)
            << chosen.key << " " << channel << " is not in the chanlist of " << chosen.file;
    }
}

}  // namespace
