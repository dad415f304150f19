// The transmitter's access point files: each writer's file against one written by hand (data/
// and data/ap/) and judged by Debian's hostapd in a private network namespace with only
// loopback (a file it accepts ends at "Failed to initialize driver 'nl80211'", a refusal names
// its line); values no access point can use refused with the old file kept; the files' mode;
// the SSIDs of the country, group id and MAC; the channel a rewritten 5 GHz file starts on; and
// command 19, which rewrites the 5 GHz file and restarts its access point.
#include "BootEnv.h"
#include "BoxRoot.h"
#include "ChannelList.h"
#include "EarlierStart.h"
#include "Emulation.h"
#include "HostTool.h"
#include "LogCapture.h"
#include "NetNamespace.h"
#include "Polling.h"
#include "RadioDriver.h"
#include "vx_netcfg.h"
#include "vx_netcfg_ap.h"
#include "vx_netcfg_inst.h"
#include "vx_netcfg_utils.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Golden files sit on the host and are read with readHostFile, while the writers take paths inside
// the box.
const std::string kData = VX_NETCFG_DATA;
// A path inside the box. The library's writers take it as it stands; host tools such as stat and
// hostapd need m_box.path(kFile) instead.
const char* const kFile = "/opt/config/hostapd_test.conf";

const vx_chnlist_info_t kCn24g = vxtest::channelList({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
// Holds channels inside the radar band of 52 to 144 (52, 60, 104 up to 140) as well as outside it,
// so the DFS writer has something to pick and something to leave out.
const vx_chnlist_info_t kCnUnicast =
    vxtest::channelList({36, 44, 52, 60, 104, 108, 116, 124, 132, 140, 149, 157, 165});
// Has no channel between 52 and 144, which the case DfsWithoutDfsBand relies on, and ends in 165,
// which BroadcastWithout165 relies on.
const vx_chnlist_info_t kRuUnicast = vxtest::channelList({36, 40, 44, 48, 149, 153, 157, 165});
const vx_chnlist_info_t kVmList = vxtest::channelList({36, 44, 149, 157});
const vx_chnlist_info_t kNoList = vxtest::channelList({});

// What Debian's hostapd says of a file: its lines up to the driver's start, in a namespace
// without radios.
std::string hostapdVerdict(const std::string& hostPath)
{
    // The caller must already be in its NetNamespace, or the daemon would see the host's own
    // interfaces. Both output streams are taken because the verdict is read from the text, not
    // from the exit status, and the time limit ends a daemon that would otherwise keep running.
    return vxtest::hostOutput("timeout 20 hostapd " + hostPath + " 2>&1");
}

bool hostapdAccepts(const std::string& verdict)
{
    // Both halves are needed. Reaching the driver's failure is as far as a good file can get
    // without a radio, and a "Line " message means the parser objected to something in the file.
    return verdict.find("Failed to initialize driver 'nl80211'") != std::string::npos &&
           verdict.find("Line ") == std::string::npos;
}

// The names in the folder of a file (to see that no new file stays behind).
std::vector<std::string> namesBeside(const std::string& hostPath)
{
    // A folder that cannot be opened gives an empty list, not a failure. Names that begin with a
    // dot are left out, "." and ".." among them.
    std::vector<std::string> names;
    const std::string dir = hostPath.substr(0, hostPath.rfind('/'));
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(d))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(d);
    }
    // readdir promises no order, so without the sort two listings of an unchanged folder could
    // compare as different.
    std::sort(names.begin(), names.end());
    return names;
}

class NetcfgApFile : public testing::Test {
protected:
    // Starts each test with an existing, empty file, so written() returning "" later means that no
    // writer has put anything there.
    void SetUp() override { m_box.writeFile(kFile, ""); }
    std::string written() const { return m_box.readFile(kFile); }
    std::string host() const { return m_box.path(kFile); }

    vxtest::BoxRoot m_box;
    vxtest::LogCapture m_log;
};

// ---- each writer against its file written by hand ----

struct GoldenCase {
    const char* name;
    const char* golden;  // under data/
    // Gets the box path and returns the writer's own result, 0 for success. A case may change
    // library state before it writes, as GroupEmptyList does.
    std::function<int(const char* path)> write;
};

class NetcfgApGolden : public NetcfgApFile, public testing::WithParamInterface<GoldenCase> {};

TEST_P(NetcfgApGolden, WritesTheFileHostapdAccepts)
{
    const GoldenCase& c = GetParam();
    // The 2.4 GHz list is not an argument of the group writer but is set in the library
    // beforehand. Setting it for each case also undoes the empty list that GroupEmptyList leaves
    // behind.
    vx_set_24G_ap_chanlist(&kCn24g);
    ASSERT_EQ(c.write(kFile), 0);
    // Compared byte for byte, so the order of lines and the blanks count too. A deliberate change
    // to a writer's output needs the same change in its golden file.
    EXPECT_EQ(written(), vxtest::readHostFile(kData + "/" + c.golden));

    struct stat st = {};
    ASSERT_EQ(stat(host().c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permissions: read and write for
    // the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds a pass phrase";

    // Entered only after the comparison and the mode check, which need no namespace. It has to
    // stay in scope while hostapd runs.
    vxtest::NetNamespace ns;
    VXTEST_REQUIRE_NETNS(ns);
    const std::string verdict = hostapdVerdict(host());
    EXPECT_TRUE(hostapdAccepts(verdict)) << verdict;
}

INSTANTIATE_TEST_SUITE_P(
    Writers, NetcfgApGolden,
    testing::Values(
        GoldenCase{"GroupCn", "hostapd_wlan0.conf",
                   [](const char* p) {
                       return vx_set_wireless_24Gap_config_file(p, "VXN_A", "mkvr7051");
                   }},
        GoldenCase{"GroupRu", "ap/group_ru.conf",
                   [](const char* p) {
                       return vx_set_wireless_24Gap_config_file(p, "QRT_A", "mkvr7051");
                   }},
        GoldenCase{"GroupEmptyList", "ap/group_30_empty_list.conf",
                   [](const char* p) {
                       // Runs after the test body has set the list of 13 channels and replaces it,
                       // so the writer meets an empty list.
                       vx_set_24G_ap_chanlist(&kNoList);
                       return vx_set_wireless_24Gap_config_file(p, "VXN_30", "mkvr7051");
                   }},
        GoldenCase{"FixedChannel6", "ap/fixed_channel_6.conf",
                   [](const char* p) {
                       return vx_24Gap_fix_channel_config_file(p, "VXN_A", "mkvr7051", 6);
                   }},
        GoldenCase{"FiveGhzOfTheVm", "hostapd_wlan1.conf",
                   [](const char* p) {
                       return vx_set_wireless_5Gap_config_file(p, "VXN_3300100", "tqxnrwvm",
                                                               &kVmList, 0);
                   }},
        GoldenCase{"FiveGhzCn", "ap/5g_cn.conf",
                   [](const char* p) {
                       return vx_set_wireless_5Gap_config_file(p, "VXN_33DEEFF", "tqxnrwvm",
                                                               &kCnUnicast, 36);
                   }},
        // Only the channel's low byte is written.
        GoldenCase{"FiveGhzRu", "ap/5g_ru.conf",
                   [](const char* p) {
                       // The sum is 405, or 0x195; its low byte 0x95 is 149, so the file must look
                       // as if 149 had been passed.
                       return vx_set_wireless_5Gap_config_file(p, "QRT_33DEEFF", "tqxnrwvm",
                                                               &kRuUnicast, 0x100 + 149);
                   }},
        GoldenCase{"FiveGhzFirstChannelZero", "ap/5g_no_chanlist.conf",
                   [](const char* p) {
                       // No list and channel 0 together are still a valid call: the writer returns
                       // 0 and hostapd has to accept the result.
                       return vx_set_wireless_5Gap_config_file(p, "VXN_3300100", "tqxnrwvm",
                                                               &kNoList, 0);
                   }},
        GoldenCase{"BroadcastWithout165", "ap/broadcast_ru.conf",
                   [](const char* p) {
                       return vx_set_wireless_monitor_5G_ap_config_file(p, &kRuUnicast, 36);
                   }},
        GoldenCase{"DfsBandOnly", "ap/dfs_cn.conf",
                   [](const char* p) {
                       return vx_set_wireless_dfs_ap_config_file(p, "VXN_33DEEFF", &kCnUnicast);
                   }},
        GoldenCase{"DfsWithoutDfsBand", "ap/dfs_without_dfs_band.conf",
                   [](const char* p) {
                       // None of the list's channels lies in the radar band. The writer is still
                       // expected to succeed and to leave a file hostapd accepts, rather than to
                       // refuse the call.
                       return vx_set_wireless_dfs_ap_config_file(p, "VXN_33DEEFF", &kRuUnicast);
                   }}),
    [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

// ---- values no access point can use ----

struct RefusedCase {
    // Each case spoils one of the two values and keeps the other usable, so a refusal can only
    // come from the spoiled one. Either pointer may be null.
    const char* name;
    const char* ssid;
    const char* passphrase;
};

class NetcfgApRefused : public NetcfgApFile, public testing::WithParamInterface<RefusedCase> {};

TEST_P(NetcfgApRefused, NoWriterChangesTheFile)
{
    const RefusedCase& c = GetParam();
    // Unlike anything the writers produce, so even a partial write would show in the comparison.
    const std::string old = "interface=wlan0\nssid=VXN_A\n";
    m_box.writeFile(kFile, old);
    // Taken after the old file is in place, so that file is in both listings and only an extra
    // name, such as a leftover temporary file, makes them differ.
    const auto before = namesBeside(host());
    vx_set_24G_ap_chanlist(&kCn24g);
    const std::vector<std::pair<const char*, std::function<int()>>> writers = {
        {"group", [&] { return vx_set_wireless_24Gap_config_file(kFile, c.ssid, c.passphrase); }},
        {"fixed", [&] { return vx_24Gap_fix_channel_config_file(kFile, c.ssid, c.passphrase, 6); }},
        {"5g",
         [&] {
             return vx_set_wireless_5Gap_config_file(kFile, c.ssid, c.passphrase, &kCnUnicast, 36);
         }},
    };
    // The writers run one after another on the same file. The content is checked after each call,
    // so a change is blamed on the writer that made it.
    for (const auto& writer : writers) {
        EXPECT_EQ(writer.second(), -1) << writer.first;
        EXPECT_EQ(written(), old) << writer.first;
    }
    // The DFS writer takes an SSID only.
    if (!vx_netcfg_ap_ssid_ok(c.ssid)) {
        EXPECT_EQ(vx_set_wireless_dfs_ap_config_file(kFile, c.ssid, &kCnUnicast), -1);
        EXPECT_EQ(written(), old);
    }
    EXPECT_EQ(namesBeside(host()), before) << "no new file left behind";
    // The null test has to come before strlen. The minimum length keeps a trivially short text
    // from matching unrelated log lines.
    if (c.passphrase != nullptr && strlen(c.passphrase) >= 2) {
        EXPECT_TRUE(m_log.find("", c.passphrase).empty()) << "a pass phrase is never logged";
    }
}

// The line feed cases stay within the length limits: "VXN_A\nwpa=0" has 11 characters and
// "mkvr7051\nwpa=0" has 14. Only the character can be the reason for the refusal; written out, it
// would start a configuration line of its own. The pass phrase with the delete character likewise
// has an allowed length of 8.
INSTANTIATE_TEST_SUITE_P(
    Values, NetcfgApRefused,
    testing::Values(RefusedCase{"EmptySsid", "", "mkvr7051"},
                    RefusedCase{"NullSsid", nullptr, "mkvr7051"},
                    RefusedCase{"SsidOf12", "VXN_12345678", "mkvr7051"},
                    RefusedCase{"SsidWithLineFeed", "VXN_A\nwpa=0", "mkvr7051"},
                    RefusedCase{"SsidWithTab", "VXN\tA", "mkvr7051"},
                    RefusedCase{"PassphraseOf7", "VXN_A", "mkvr705"},
                    RefusedCase{"PassphraseOf16", "VXN_A", "mkvr7051mkvr7051"},
                    RefusedCase{"PassphraseWithLineFeed", "VXN_A", "mkvr7051\nwpa=0"},
                    RefusedCase{"PassphraseWithDelete", "VXN_A", "mkvr705\x7f"},
                    RefusedCase{"NullPassphrase", "VXN_A", nullptr}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(NetcfgApValues, LongestAcceptedValuesAreTheFieldsLessTheirNul)
{
    // 11 characters, the most a 12-byte field holds with its NUL; the refused case SsidOf12 is one
    // longer.
    EXPECT_TRUE(vx_netcfg_ap_ssid_ok("VXN_3312345"));
    EXPECT_TRUE(vx_netcfg_ap_ssid_ok("A"));
    EXPECT_TRUE(vx_netcfg_ap_passphrase_ok("12345678"));
    // 15 characters, the most a 16-byte field holds with its NUL. With the 8 of the line above,
    // this marks both ends of the accepted range, next to the refused lengths 7 and 16.
    EXPECT_TRUE(vx_netcfg_ap_passphrase_ok("a b~c!d\"e$f'g;h"));  // printable, blanks included
}

TEST_F(NetcfgApFile, AFileThatCannotBeReplacedStaysAndIsLogged)
{
    // The missing folder makes it impossible to create any file there, whichever way the writer
    // goes about it. The values themselves are valid, so the refusal comes from the file system
    // and not from the value checks.
    const char* path = "/opt/config/no-such-folder/hostapd_wlan1.conf";
    EXPECT_EQ(vx_set_wireless_5Gap_config_file(path, "VXN_A", "mkvr7051", &kCnUnicast, 36), -1);
    EXPECT_TRUE(m_log.contains("root", log4cplus::DEBUG_LOG_LEVEL,
                               std::string("fopen ") + path + " is error!!!"));
    EXPECT_EQ(vx_set_wireless_24Gap_config_file(path, "VXN_A", "mkvr7051"), -1);
    // The 2.4 GHz writer's message is expected without the "fopen " that the 5 GHz writer puts in
    // front of the path.
    EXPECT_TRUE(
        m_log.contains("root", log4cplus::DEBUG_LOG_LEVEL, std::string(path) + " is error!!!"));
}

// ---- SSIDs ----

struct SsidCase {
    const char* name;
    const char* country;  // "" : no CountryCode
    // Groups 0 to 24 become the letters A to Y, so 24 gives "VXN_Y"; from 25 on the number itself
    // is written, as in "VXN_25".
    int group;            // -1: the MAC's SSID
    // Twelve hex digits without colons. The SSID takes the last five after a fixed "33":
    // AABBCCDDEEFF gives "VXN_33DEEFF", 11 characters and so just within the SSID limit.
    const char* mac;
    const char* ssid;
};

class NetcfgApSsid : public testing::TestWithParam<SsidCase> {};

TEST_P(NetcfgApSsid, OfCountryGroupAndMac)
{
    const SsidCase& c = GetParam();
    vxtest::BoxRoot box;
    // An empty country leaves the variable out of the boot environment altogether, which is not
    // the same as setting it to "".
    std::map<std::string, std::string> env;
    if (c.country[0] != '\0')
        env["CountryCode"] = c.country;
    // Must come before the prefix is asked for, since the prefix follows from the country: "RU" at
    // its start gives "QRT_", so "RUS" does too, while "XRU" and no country give "VXN_".
    ASSERT_TRUE(vxtest::setBootEnv(env));
    const std::string prefix = vx_netcfg_ssid_prefix();
    const std::string ssid =
        c.group < 0 ? vx_netcfg_mac_ssid(prefix, c.mac) : vx_netcfg_group_ssid(prefix, c.group);
    EXPECT_EQ(ssid, c.ssid);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, NetcfgApSsid,
    testing::Values(
        SsidCase{"Group0", "CN", 0, "", "VXN_A"}, SsidCase{"Group24", "CN", 24, "", "VXN_Y"},
        SsidCase{"Group25", "CN", 25, "", "VXN_25"}, SsidCase{"Group30", "", 30, "", "VXN_30"},
        SsidCase{"GroupRu", "RU", 0, "", "QRT_A"}, SsidCase{"GroupRuSuffix", "RUS", 2, "", "QRT_C"},
        SsidCase{"GroupNotRu", "XRU", 0, "", "VXN_A"},
        SsidCase{"Mac", "CN", -1, "AABBCCDDEEFF", "VXN_33DEEFF"},
        SsidCase{"MacRu", "RU", -1, "001122334455", "QRT_3334455"}),
    [](const testing::TestParamInfo<SsidCase>& info) { return std::string(info.param.name); });

// ---- on a box with its radios: the MAC's SSID, the channel match, command 19 ----

class NetcfgApRadio : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_radio.ok()) << m_radio.why();
        // No event callback is set, so the library's questions to its user, the transmission mode
        // among them, go unanswered and keep their presets.
        vx_netcfg_cfg_t cfg = {};
        cfg.chnlist[0] = kCn24g;
        // The two 5 GHz lists differ only in their third channel, 100 here and 104 in the next, so
        // a result shows which list was used: mode 1 reads this one, mode 0 the next.
        cfg.chnlist[1] = vxtest::channelList({36, 44, 100, 149});
        cfg.chnlist[2] = vxtest::channelList({36, 44, 104, 149});
        vxtest::prepareAnEarlierStartsFiles();
        ASSERT_EQ(vx_netcfg_init(&m_handle, &cfg), 0);
        // Two tests expect the box's command list to be empty, so the start has to be over, and
        // its commands gone from the list, before a test body runs.
        vxtest::afterTheStart(m_box);
    }
    void TearDown() override
    {
        // This status is set without a handle and so outlives the instance. Left at 1, it would
        // make the next test look as if its 5 GHz access point had already been started.
        vx_set_ap_monitor_status(0);
        EXPECT_EQ(vx_netcfg_deinit(m_handle), 0);
    }
    // wlan1 on a channel, its access point started.
    void onChannel(int channel)
    {
        // The channel is set before the status, so the library never sees a started access point
        // on the previous channel.
        m_radio.set("wlan1", "channel", std::to_string(channel));
        vx_set_ap_monitor_status(1);
    }

    vxtest::BoxRoot m_box;
    // Built from m_box, so it has to be declared after it; it is then also destroyed first.
    vxtest::RadioDriver m_radio{m_box};
    vxtest::LogCapture m_log;
    vx_netcfg_inst_t* m_handle = nullptr;
};

TEST_F(NetcfgApRadio, ChannelMatchOfTheModesList)
{
    struct Case {
        int current;  // 0: before the start command
        int mode;
        int match;
    };
    // A channel in the mode's list is kept (44 stays 44). 100 and 104 stand in for each other when
    // the list has only the other one. Anything else falls back to the list's first channel: 52
    // gives 36, although 44 would be nearer.
    for (const Case& c : {Case{44, 0, 44}, Case{100, 0, 104}, Case{104, 1, 100}, Case{104, 0, 104},
                          Case{149, 1, 149}, Case{52, 0, 36}, Case{52, 1, 36}, Case{0, 0, 36}}) {
        if (c.current == 0) {
            // The radio is on 44, which the list contains, yet 36 is expected: without the start
            // command the radio's current channel does not count.
            m_radio.set("wlan1", "channel", "44");
            vx_set_ap_monitor_status(0);
        } else {
            onChannel(c.current);
        }
        EXPECT_EQ(vx_netcfg_get_channel_match_mode(m_handle, c.mode), c.match)
            << "on " << c.current << " in mode " << c.mode;
    }
}

TEST_F(NetcfgApRadio, SetSsidRewritesTheFiveGhzFileAndRestartsItsAccessPoint)
{
    // 100 is not in the list of mode 0, so the 104 expected below shows that the rewrite goes
    // through the channel match instead of copying the current channel.
    onChannel(100);
    vx_netcfg_ssid_rec_t rec = {};
    // 11 bytes into a zeroed 12-byte field, so the last byte stays as the terminating NUL.
    memcpy(rec.ssid, "VXN_3312345", 11);
    memcpy(rec.passphrase, "tqxnrwvm", 8);
    ASSERT_EQ(vx_netcfg_ctrl(m_handle, EM_NETCFG_SET_5G_SSID_PWD, &rec, sizeof(rec)), 0);
    const std::string file = m_box.readFile(VX_HOSTAPD_5G_CONF);
    // The leading line feed ties the match to the start of a line, so a longer key that merely
    // ends in "ssid=" cannot satisfy it.
    EXPECT_NE(file.find("\nssid=VXN_3312345\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nwpa_passphrase=tqxnrwvm\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nchannel=104\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\nchanlist= 36 44 104 149\n"), std::string::npos) << file;
    const auto commands = m_box.commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "wlan_restart.sh wlan1 no_acs_ap"),
              commands.end());
    // Rewriting the file alone does not change the radio. The new SSID and the move from 100 to
    // 104 appear only if the restart ran after the file was written and read it.
    EXPECT_EQ(m_radio.get("wlan1", "ssid"), "VXN_3312345") << "the access point restarted";
    EXPECT_EQ(m_radio.get("wlan1", "channel"), "104");
    EXPECT_TRUE(m_log.find("", "tqxnrwvm").empty()) << "a pass phrase is never logged";
}

TEST_F(NetcfgApRadio, SetSsidRefusesWhatNoAccessPointCanUse)
{
    // Written after the start, so the comparison below is against known content and not against
    // the file the start made.
    const std::string old = "interface=wlan1\nssid=VXN_A\n";
    m_box.writeFile(VX_HOSTAPD_5G_CONF, old);
    struct Case {
        const char* name;
        std::string ssid;        // up to 12 bytes, the rest NUL
        std::string passphrase;  // up to 16 bytes
    };
    // The two values that fill their fields, 12 and 16 bytes, leave no room for a NUL. The library
    // has to notice this without reading on into whatever follows the field.
    for (const Case& c : {Case{"empty ssid", "", "tqxnrwvm"},
                          Case{"ssid filling its field", "VXN_33123456", "tqxnrwvm"},
                          Case{"short passphrase", "VXN_A", "tqxnrwv"},
                          Case{"passphrase filling its field", "VXN_A", "tqxnrwvmtqxnrwvm"},
                          Case{"control character", "VXN_\x01", "tqxnrwvm"}}) {
        vx_netcfg_ssid_rec_t rec = {};
        // Copies without a check against the field, so no value in the table may be longer than 12
        // bytes for the SSID or 16 for the pass phrase.
        memcpy(rec.ssid, c.ssid.data(), c.ssid.size());
        memcpy(rec.passphrase, c.passphrase.data(), c.passphrase.size());
        EXPECT_EQ(vx_netcfg_ctrl(m_handle, EM_NETCFG_SET_5G_SSID_PWD, &rec, sizeof(rec)), -1)
            << c.name;
        EXPECT_EQ(m_box.readFile(VX_HOSTAPD_5G_CONF), old) << c.name;
    }
    EXPECT_TRUE(m_box.commands().empty()) << "no restart";
}

// A rewrite in progress elsewhere (the rewrite lock held, as the mode switch and the DMA recovery
// hold it across their file and script): command 19 waits for it before it touches the file.
TEST_F(NetcfgApRadio, SetSsidWaitsForARewriteInProgress)
{
    onChannel(44);
    const std::string before = m_box.readFile(VX_HOSTAPD_5G_CONF);
    // Taken before the command's thread starts, so the command cannot get to the file first.
    std::unique_lock<std::mutex> rewriting(m_handle->ap_rewrite);
    vx_netcfg_ssid_rec_t rec = {};
    memcpy(rec.ssid, "VXN_3311111", 11);
    memcpy(rec.passphrase, "aaaaaaaa", 8);
    // The thread uses rec by reference, so rec must outlive it. It does: the future is declared
    // later and its destructor waits for the thread.
    auto set = std::async(std::launch::async, [&] {
        return vx_netcfg_ctrl(m_handle, EM_NETCFG_SET_5G_SSID_PWD, &rec, sizeof(rec));
    });
    // Until the unlock the checks must stay non-fatal. An early return would destroy the future
    // first, which waits for the command, while the command waits for the lock this test still
    // holds: the test would hang.
    EXPECT_EQ(set.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(m_box.readFile(VX_HOSTAPD_5G_CONF), before);
    EXPECT_TRUE(m_box.commands().empty());
    rewriting.unlock();
    // Once the lock is free the command has to finish on its own; the limit turns a lost wake-up
    // into a failure.
    ASSERT_EQ(set.wait_for(vxtest::realTimeLimit(30s)), std::future_status::ready);
    EXPECT_EQ(set.get(), 0);
    EXPECT_NE(m_box.readFile(VX_HOSTAPD_5G_CONF).find("\nssid=VXN_3311111\n"), std::string::npos);
    const auto commands = m_box.commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "wlan_restart.sh wlan1 no_acs_ap"),
              commands.end());
}

// Two commands 19 of different values and a writer of the 5 GHz file beside them: every file read
// meanwhile is whole, with one caller's SSID and that caller's pass phrase.
TEST_F(NetcfgApRadio, SetSsidRacingTheOtherWritersLeavesWholeFiles)
{
    onChannel(44);
    std::remove(m_box.path(VX_HOSTAPD_5G_CONF).c_str());  // the start's file, of neither caller
    struct Pair {
        const char* ssid;
        const char* passphrase;
    };
    // The pass phrases differ in length as well as in letters, so a shorter file written over a
    // longer one would leave traces at its end.
    const Pair pairs[] = {{"VXN_3311111", "aaaaaaaa"},
                          {"VXN_3322222", "bbbbbbbbbb"},
                          {"VXN_3333333", "cccccccccccc"}};
    std::atomic<bool> writing{true};
    std::vector<std::thread> writers;
    // Each of these two threads sends its own pair three times through command 19, which includes
    // the restart of the access point.
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            vx_netcfg_ssid_rec_t rec = {};
            memcpy(rec.ssid, pairs[w].ssid, strlen(pairs[w].ssid));
            memcpy(rec.passphrase, pairs[w].passphrase, strlen(pairs[w].passphrase));
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(vx_netcfg_ctrl(m_handle, EM_NETCFG_SET_5G_SSID_PWD, &rec, sizeof(rec)),
                          0);
        });
    // The third thread calls the file writer directly, without the command, so the file has to
    // stay whole even between writers that do not share the command's path. It stops after 30
    // writes or once the commands are done.
    writers.emplace_back([&] {
        const vx_chnlist_info_t list = vxtest::channelList({36, 44});
        for (int i = 0; i < 30 && writing; ++i)
            EXPECT_EQ(vx_set_wireless_5Gap_config_file(VX_HOSTAPD_5G_CONF, pairs[2].ssid,
                                                       pairs[2].passphrase, &list, 44),
                      0);
    });
    // Only the test's own thread reads and counts, so unlike the flag above this needs no atomic.
    int reads = 0;
    auto whole = [&](const std::string& file) {
        if (file.empty())
            return true;  // not written yet
        ++reads;
        // The size test has to come before the compare: for a shorter file size() - 20 would wrap
        // around and compare would throw. The closing line is exactly 20 bytes with its line feed,
        // so a file cut short anywhere fails here.
        if (file.rfind("interface=wlan1\n", 0) != 0 || file.size() < 20 ||
            file.compare(file.size() - 20, 20, "os_version=01020300\n") != 0)
            return false;
        // The SSID found decides which pass phrase must be there, so a file mixing two callers'
        // values fails even though each line is valid by itself.
        for (const Pair& pair : pairs)
            if (file.find(std::string("\nssid=") + pair.ssid + "\n") != std::string::npos)
                return file.find(std::string("\nwpa_passphrase=") + pair.passphrase + "\n") !=
                       std::string::npos;
        return false;
    };
    // Runs at least 200 rounds and goes on until 50 reads found content, but never past 2000, so a
    // file that never appears cannot keep the test going.
    for (int round = 0; round < 2000 && (reads < 50 || round < 200); ++round) {
        const std::string file = m_box.readFile(VX_HOSTAPD_5G_CONF);
        if (!whole(file)) {
            // Non-fatal, and followed by a break instead of a return: the threads below must still
            // be joined, since destroying a joinable std::thread ends the whole process.
            ADD_FAILURE() << "a file read back is not whole:\n" << file;
            break;
        }
    }
    // The flag is lowered only after both command threads are done, so the direct writer keeps
    // competing with them up to its 30 writes.
    for (int w = 0; w < 2; ++w)
        writers[size_t(w)].join();
    writing = false;
    writers[2].join();
    EXPECT_TRUE(whole(m_box.readFile(VX_HOSTAPD_5G_CONF)));
}

// An interface of a private namespace (one end of a veth pair) stands for the radio.
TEST_F(NetcfgApFile, MacSsidOfAnInterfaceAndEmptyWithoutOne)
{
    vxtest::NetNamespace ns;
    VXTEST_REQUIRE_NETNS(ns);
    ASSERT_TRUE(ns.addVethPair("wlan2", "wlan2-p"));
    // The SSID takes the last five digits in upper case, so this address must give "DEEFF" after
    // the "33".
    ASSERT_TRUE(ns.ip({"link", "set", "wlan2", "address", "aa:bb:cc:dd:ee:ff"}));
    // Exactly the 11 characters of such an SSID and its NUL.
    char ssid[12];
    ASSERT_EQ(vx_generate_ssidAndPasswd(ssid, "wlan2"), 0);
    EXPECT_STREQ(ssid, "VXN_33DEEFF");
    EXPECT_TRUE(m_log.contains("root", log4cplus::DEBUG_LOG_LEVEL, "ssid: VXN_33DEEFF"));

    EXPECT_EQ(vx_generate_ssidAndPasswd(ssid, "wlan9"), -1);
    // The buffer still held the SSID of the first call, so the NUL shows that a failure clears it
    // rather than leaving the old name for the caller to use.
    EXPECT_EQ(ssid[0], '\0');
    EXPECT_TRUE(m_log.contains("root", log4cplus::ERROR_LOG_LEVEL, "Get wlan9 mac fail."));
    // The DFS file is not written with the empty SSID, which hostapd would refuse.
    EXPECT_EQ(vx_set_wireless_dfs_ap_config_file(kFile, ssid, &kCnUnicast), -1);
    EXPECT_EQ(written(), "");
}

}  // namespace
