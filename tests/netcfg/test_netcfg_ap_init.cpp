// The start-up of the transmitter's radios on a box with its simulated driver and the board's
// stand-in scripts: the driver's plan by country and role, its reloads on the process clock while
// an interface is held back, the order of the start-up commands in both transport modes, the
// files it writes and what the interfaces become; a box without the DFS radio. Interfaces of a
// private network namespace give wlan1 and wlan2 their MACs.
#include "BootEnv.h"
#include "BoxRoot.h"
#include "ChannelList.h"
#include "EarlierStart.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "NetNamespace.h"
#include "Polling.h"
#include "RadioDriver.h"
#include "vx_netcfg.h"
#include "vx_netcfg_ap.h"
#include "vx_netcfg_inst.h"
#include "vx_netcfg_utils.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

bool isQuery(const std::string& command)
{
    return command.rfind("ifconfig -a", 0) == 0 || command.rfind("iw ", 0) == 0 ||
           command.rfind("hostapd", 0) == 0 || command == "fw_printenv";
}

// Whether a process runs the box's run.sh (a driver load under way).
bool driverLoadRunning(const vxtest::BoxRoot& box)
{
    const std::string script = box.path("/opt/config/run.sh");
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return false;
    bool running = false;
    while (dirent* entry = readdir(proc)) {
        if (!isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        std::string cmdline =
            vxtest::readHostFile(std::string("/proc/") + entry->d_name + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(script) != std::string::npos) {
            running = true;
            break;
        }
    }
    closedir(proc);
    return running;
}

// A box with its radios, wlan1 and wlan2 given MACs by interfaces of a private namespace, and an
// instance of the library made from a configuration of country CN.
class NetcfgApInit : public testing::Test {
protected:
    void SetUp() override
    {
        VXTEST_REQUIRE_NETNS(m_ns);
        for (const char* name : {"wlan1", "wlan2"})
            ASSERT_TRUE(m_ns.addVethPair(name, std::string(name) + "-p"));
        ASSERT_TRUE(m_ns.ip({"link", "set", "wlan1", "address", "00:11:22:33:44:55"}));
        ASSERT_TRUE(m_ns.ip({"link", "set", "wlan2", "address", "aa:bb:cc:dd:ee:ff"}));
        m_cfg.chnlist[0] = vxtest::channelList("CN", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
        m_cfg.chnlist[1] =
            vxtest::channelList("CN", {36, 44, 52, 60, 100, 108, 116, 124, 132, 140, 149, 157});
        m_cfg.chnlist[2] = vxtest::channelList(
            "CN", {36, 44, 52, 60, 104, 108, 116, 124, 132, 140, 149, 157, 165});
        memcpy(m_cfg.ssid5g_b, "VXN_PCSET", 9);
        memcpy(m_cfg.passwd5g_b, "tqxnrwvm", 8);
    }
    void TearDown() override
    {
        if (m_handle != nullptr) {
            EXPECT_EQ(vx_netcfg_deinit(m_handle), 0);
        }
        vx_set_ap_monitor_status(0);
    }
    void startDriver()
    {
        m_radio = std::make_unique<vxtest::RadioDriver>(m_box);
        ASSERT_TRUE(m_radio->ok()) << m_radio->why();
        vx_set_ap_monitor_status(0);
    }
    // The library's start, which brings the radios up, until its detached start of wlan1 has
    // issued its command.
    void start()
    {
        startDriver();
        ASSERT_EQ(vx_netcfg_init(&m_handle, &m_cfg), 0);
        vxtest::waitForTheFiveGhzStart();
    }
    // The commands that change something, in their order (the line checks, the country's read
    // and the daemons the scripts start left out).
    std::vector<std::string> actions() const
    {
        std::vector<std::string> result;
        for (const std::string& command : m_box.commands())
            if (!isQuery(command))
                result.push_back(command);
        return result;
    }
    size_t count(const std::string& line) const
    {
        const auto commands = m_box.commands();
        return size_t(std::count(commands.begin(), commands.end(), line));
    }

    vxtest::NetNamespace m_ns;
    vxtest::BoxRoot m_box;
    vxtest::LogCapture m_log;
    std::unique_ptr<vxtest::RadioDriver> m_radio;
    vx_netcfg_cfg_t m_cfg = {};
    vx_netcfg_inst_t* m_handle = nullptr;
};

// ---- the driver ----

struct PlanCase {
    const char* name;
    const char* country;
    uint8_t role;
    const char* command;
};

class NetcfgApInitPlan : public NetcfgApInit, public testing::WithParamInterface<PlanCase> {};

TEST_P(NetcfgApInitPlan, OfTheCountryAndRole)
{
    const PlanCase& c = GetParam();
    memset(m_cfg.chnlist[0].country, 0, 4);
    memcpy(m_cfg.chnlist[0].country, c.country, strlen(c.country));
    m_cfg.role = c.role;
    start();
    const std::vector<std::string> done = actions();
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.front(), c.command);
    EXPECT_EQ(count(c.command), 1u);
    EXPECT_TRUE(m_log.contains("root", log4cplus::DEBUG_LOG_LEVEL,
                               std::string("insmod ko: cmd[/opt/config/") + c.command + "]."));
    EXPECT_TRUE(m_log.contains("root", log4cplus::DEBUG_LOG_LEVEL, "wlan0/wlan1 exist"));
}

INSTANTIATE_TEST_SUITE_P(Countries, NetcfgApInitPlan,
                         testing::Values(PlanCase{"Cn", "CN", 0, "run.sh ap init 0x76"},
                                         PlanCase{"CnReceiver", "CN", 1, "run.sh ap init 0x7d"},
                                         PlanCase{"Jp", "JP", 0, "run.sh ap init 0x7d"},
                                         PlanCase{"Ru", "RU", 1, "run.sh ap init 0x76"},
                                         PlanCase{"None", "", 0, "run.sh ap init 0x76"}),
                         [](const testing::TestParamInfo<PlanCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(NetcfgApInit, AHeldBackRadioCostsThreeReloadsFiveSecondsApart)
{
    m_box.writeFile("/var/lib/standins/run.sh.held", "wlan1\n");
    startDriver();
    vxtest::FakeClock clock;
    auto done = std::async(std::launch::async, [&] { return vx_netcfg_init(&m_handle, &m_cfg); });
    for (size_t reloads = 1; reloads <= 3; ++reloads) {
        ASSERT_TRUE(vxtest::eventually([&] {
            return count("run.sh ap init 0x76") == reloads + 1 && !driverLoadRunning(m_box);
        })) << "reload "
            << reloads;
        // The load has ended: the wait after it begins now, on the clock as it stands.
        EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);
        clock.advance(4999ms);
        EXPECT_EQ(count("run.sh ap init 0x76"), reloads + 1) << "not before 5 s";
        clock.advance(1ms);
    }
    // The start goes on without wlan1, and its check of the interfaces gives up after 10 s.
    ASSERT_TRUE(vxtest::eventually(
        [&] {
            clock.advance(100ms);
            return done.wait_for(0s) == std::future_status::ready;
        },
        60s, 5ms));
    EXPECT_EQ(done.get(), 0);
    vxtest::waitForTheFiveGhzStart();
    EXPECT_EQ(count("run.sh ap init 0x76"), 4u);
    EXPECT_TRUE(m_log.contains("root", log4cplus::DEBUG_LOG_LEVEL,
                               "wlan0/wlan1 no exist, time[2] restart insmod ko cmd[/opt/config/"
                               "run.sh ap init 0x76]"));
}

TEST_F(NetcfgApInit, ABoxWithoutTheDfsRadioNeitherWaitsForNorChecksIt)
{
    m_box.writeFile("/tmp/no_wlan2", "");
    start();
    EXPECT_EQ(count("run.sh ap init 0x76"), 1u);
    const auto done = actions();
    EXPECT_EQ(std::count(done.begin(), done.end(), "wlan_restart.sh wlan2 ap"), 0);
    EXPECT_TRUE(m_log.contains("root", log4cplus::DEBUG_LOG_LEVEL,
                               "Device mode is unicast, interface wlan0/wlan1 AP OK"));
    EXPECT_EQ(m_box.readFile(VX_HOSTAPD_DFS_CONF), "");
}

// ---- the start-up sequence ----

struct ModeCase {
    const char* name;
    int32_t mode;
    const char* start5g;  // the start thread's command
    const char* wlan1;    // what wlan1 becomes
    const char* checked;  // the check's line
};

class NetcfgApInitMode : public NetcfgApInit, public testing::WithParamInterface<ModeCase> {};

TEST_P(NetcfgApInitMode, CommandsInOrderAndTheRadiosTheyMake)
{
    const ModeCase& c = GetParam();
    m_cfg.trans_mode = c.mode;
    start();

    std::vector<std::string> done = actions();
    const std::vector<std::string> ordered = {
        "run.sh ap init 0x76",
        "ifconfig wlan0 up",
        "brctl addbr br0",
        "ifconfig br0 192.168.219.10 netmask 255.255.255.0",
        "route add default gw 192.168.219.1 dev br0",
        "ifconfig wlan1 up",
        "wlan_restart.sh wlan0 ap",
        "wlan_restart.sh wlan2 ap",
    };
    // The detached start of wlan1 runs beside the rest: its place is free.
    const auto thread = std::find(done.begin(), done.end(), c.start5g);
    ASSERT_NE(thread, done.end()) << c.start5g;
    done.erase(thread);
    EXPECT_EQ(done, ordered);

    EXPECT_EQ(m_radio->get("wlan0", "type"), "AP");
    EXPECT_EQ(m_radio->get("wlan0", "ssid"), "VXN_A");
    EXPECT_EQ(m_radio->get("wlan2", "type"), "AP");
    EXPECT_EQ(m_radio->get("wlan2", "ssid"), "VXN_33DEEFF");
    ASSERT_TRUE(vxtest::eventually([&] { return m_radio->get("wlan1", "type") == c.wlan1; }));
    if (c.mode == 0) {
        EXPECT_EQ(m_radio->get("wlan1", "ssid"), "VXN_3334455");
    }
    EXPECT_TRUE(m_log.contains("root", log4cplus::DEBUG_LOG_LEVEL, c.checked));
    EXPECT_TRUE(m_log.contains("root", log4cplus::DEBUG_LOG_LEVEL, "vx_network_ap_init: over"));
    EXPECT_TRUE(m_log.contains(
        "root", log4cplus::DEBUG_LOG_LEVEL,
        "Group: setGroupApConfig realSsid[VXN_A], passwd #define GROUP_MODE_PASSWD "));
    for (const char* secret : {"mkvr7051", "tqxnrwvm", "ptruvmzgbel", "58069705"})
        EXPECT_TRUE(m_log.find("", secret).empty()) << "a pass phrase is never logged";
    for (const char* file :
         {VX_HOSTAPD_24G_CONF, VX_HOSTAPD_5G_CONF, VX_HOSTAPD_5G_MONITOR_CONF, VX_HOSTAPD_DFS_CONF})
        EXPECT_NE(m_box.readFile(file).find("\nwps_state=2\n"), std::string::npos) << file;
}

INSTANTIATE_TEST_SUITE_P(
    TransportModes, NetcfgApInitMode,
    testing::Values(ModeCase{"Unicast", 0, "wlan_restart.sh wlan1 ap", "AP",
                             "Device mode is unicast, interface wlan0/wlan1 AP OK"},
                    ModeCase{"Broadcast", 1, "wlan_restart.sh wlan1 tx_monitor", "monitor",
                             "Device mode is boardcast, interface wlan0 AP, wlan1 monitor OK"}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST_F(NetcfgApInit, ThePcSetSsidNamesTheFiveGhzAccessPoint)
{
    m_box.writeFile("/opt/config/pcSetSsid", "");
    start();
    EXPECT_NE(m_box.readFile(VX_HOSTAPD_5G_CONF).find("\nssid=VXN_PCSET\n"), std::string::npos);
    EXPECT_TRUE(m_log.contains("root", log4cplus::DEBUG_LOG_LEVEL,
                               "pc set TelSsid already, no need to check ssid with MAC\n"));
    ASSERT_TRUE(vxtest::eventually([&] { return m_radio->get("wlan1", "ssid") == "VXN_PCSET"; }));
}

TEST_F(NetcfgApInit, TheCheckGivesUpAfterAHundredLooksAndOnlyLogs)
{
    start();
    m_radio->set("wlan0", "type", "managed");
    vxtest::FakeClock clock;
    auto result =
        std::async(std::launch::async, [] { return vx_network_check_all_interface_status(0); });
    // Each look sleeps 100 ms of the clock, which moves on until the check gives up. (Moved once
    // a look, the clock could move before that look's sleep began and the sleep never end.)
    ASSERT_TRUE(vxtest::eventually(
        [&] {
            clock.advance(100ms);
            return result.wait_for(0s) == std::future_status::ready;
        },
        60s, 5ms));
    for (int look = 0; look < 100; ++look) {
        EXPECT_TRUE(m_log.contains(
            "root", log4cplus::DEBUG_LOG_LEVEL,
            "[vx_network_check_all_interface_status]check count[" + std::to_string(look) + "]"));
    }
    EXPECT_FALSE(m_log.contains("root", log4cplus::DEBUG_LOG_LEVEL,
                                "[vx_network_check_all_interface_status]check count[100]"));
    EXPECT_EQ(result.get(), -1);
    EXPECT_TRUE(m_log.contains("root", log4cplus::ERROR_LOG_LEVEL,
                               "[vx_network_check_all_interface_status]:: failed mode[0]"));
}

}  // namespace
