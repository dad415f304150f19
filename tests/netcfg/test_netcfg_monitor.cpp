// The monitor threads of the Wi-Fi library on a box with its simulated driver (which serves the
// registers through read_reg) and the board's stand-in scripts, on a test clock: wlan1 following
// the manager's transport mode and the mode switch, the transmit DMA checks and their repairs,
// eth1 plugged and unplugged, and a stop that cuts every wait short. Where the addresses of br0
// and wlan1 must be readable, interfaces of a private network namespace stand for them.
#include "BoxRoot.h"
#include "ChannelList.h"
#include "EarlierStart.h"
#include "Emulation.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "NetNamespace.h"
#include "NetcfgRecordingUser.h"
#include "Polling.h"
#include "RadioDriver.h"
#include "vx_netcfg.h"
#include "vx_netcfg_ap.h"
#include "vx_netcfg_inst.h"
#include "vx_netcfg_monitor.h"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const char* const kLogger = "sys.netcfgmonitor";
const std::string kData = VX_NETCFG_DATA;

int32_t wordOf(const std::vector<uint8_t>& data)
{
    int32_t word = 0;
    if (data.size() == sizeof(word))
        memcpy(&word, data.data(), sizeof(word));
    return word;
}

// Whether a command line of the library runs: a child of this process other than the radio
// driver (the daemons the scripts start in the background are not children of ours).
bool commandRunning()
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return false;
    const std::string parent = " " + std::to_string(getpid()) + " ";
    bool running = false;
    while (dirent* entry = readdir(proc)) {
        if (!isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        const std::string stat =
            vxtest::readHostFile(std::string("/proc/") + entry->d_name + "/stat");
        // "PID (COMM) STATE PPID ...": the shell, or the command it became.
        const size_t commEnd = stat.rfind(") ");
        if (commEnd == std::string::npos || stat.compare(commEnd + 3, parent.size(), parent) != 0)
            continue;
        const std::string cmdline =
            vxtest::readHostFile(std::string("/proc/") + entry->d_name + "/cmdline");
        if (cmdline.find("/radiod") == std::string::npos) {
            running = true;
            break;
        }
    }
    closedir(proc);
    return running;
}

// Until the threads' passes have run their commands (and wait on the clock again).
bool settled()
{
    return vxtest::eventually([] {
        if (commandRunning())
            return false;
        std::this_thread::sleep_for(20ms);  // a thread between its last command and its wait
        return !commandRunning();
    });
}

// A box with its radios and an instance of the library whose user answers the transport mode
// (event 7) and whether the 2.4 GHz session manager is up (event 14) as the test says.
class NetcfgMonitor : public testing::Test {
protected:
    void SetUp() override
    {
        // Under qemu-arm a child that one thread forks while the others fork too can hang
        // before it runs its command (seen in three of the DMA cases: the parent waits for ever).
        VX_SKIP_UNDER_EMULATION("commands started by three threads at once");
        vx_netcfg_monitor_forget_last_seen();
        ASSERT_TRUE(m_radio.ok()) << m_radio.why();
        vxtest::prepareAnEarlierStartsFiles();
        m_cfg.chnlist[0] = vxtest::channelList({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
        m_cfg.chnlist[1] = vxtest::channelList({36, 40, 44, 48, 149, 153, 157, 165});
        m_cfg.chnlist[2] = vxtest::channelList({36, 44, 149, 157});
        m_cfg.event_cb = &vxtest::NetcfgRecordingUser::handle;
        m_cfg.user = &m_user;
        m_user.answer = [this](VX_NETCFG_UCMD_E id, void* data, uint32_t len) {
            int32_t word;
            if (len != sizeof(word))
                return;
            if (id == EM_UCMD_GET_TRANS_MODE)
                word = m_mode;
            else if (id == EM_UCMD_GET_NETCOMM_INIT_STATUS)
                word = m_sessionsUp;
            else
                return;
            memcpy(data, &word, sizeof(word));
        };
    }
    void TearDown() override
    {
        if (m_handle != nullptr) {
            EXPECT_EQ(vx_netcfg_deinit(m_handle), 0);
        }
        m_clock.reset();
    }

    // The library's start in a transport mode (wlan1 comes up as access point or monitor), then
    // its monitor threads on a clock that stands still until the test moves it.
    void start(int32_t startMode)
    {
        m_cfg.trans_mode = startMode;
        ASSERT_EQ(vx_netcfg_init(&m_handle, &m_cfg), 0);
        vxtest::afterTheStart(m_box);
        const char* type = startMode == 0 ? "AP" : "monitor";
        ASSERT_TRUE(vxtest::eventually([&] { return m_radio.get("wlan1", "type") == type; }));
        {
            std::lock_guard<std::mutex> lock(m_user.mutex);
            m_user.events.clear();
        }
        m_log.clear();
        m_clock = std::make_unique<vxtest::FakeClock>();
        ASSERT_EQ(vx_netcfg_start(m_handle), 0);
    }

    std::vector<vxtest::NetcfgRecordingUser::Event> eventsOf(VX_NETCFG_UCMD_E id)
    {
        std::vector<vxtest::NetcfgRecordingUser::Event> found;
        for (const auto& event : m_user.snapshot())
            if (event.id == id)
                found.push_back(event);
        return found;
    }
    size_t count(const std::string& line) const
    {
        const auto commands = m_box.commands();
        return size_t(std::count(commands.begin(), commands.end(), line));
    }
    // The register reads of a radio that the library logged (each pass of its thread logs one
    // while the register holds a value with low bits set).
    size_t registerReads(int radio) const
    {
        return m_log.find(kLogger, "vx_netcfg_read_reg:: [" + std::to_string(radio) + "]").size();
    }
    // Moves the clock on until the condition holds, while the threads pass as it lets them.
    bool whileTheClockMoves(const std::function<bool()>& condition)
    {
        return vxtest::eventually(
            [&] {
                m_clock->advance(50ms);
                return condition();
            },
            60s);
    }
    // One more pass of the 5 GHz thread for each second of the clock.
    bool nextPasses5g(int passes)
    {
        for (int pass = 0; pass < passes; ++pass) {
            const size_t before = eventsOf(EM_UCMD_GET_TRANS_MODE).size();
            if (!settled()) {
                ADD_FAILURE() << "the commands of a pass do not end";
                return false;
            }
            m_clock->advance(1s);
            if (!vxtest::eventually(
                    [&] { return eventsOf(EM_UCMD_GET_TRANS_MODE).size() > before; })) {
                ADD_FAILURE() << "no pass of the 5 GHz thread";
                return false;
            }
        }
        return settled();
    }
    // One more pass of the radio's thread, as the clock moves on.
    bool nextPass(int radio)
    {
        const size_t before = registerReads(radio);
        return whileTheClockMoves([&] { return registerReads(radio) > before; });
    }

    vxtest::BoxRoot m_box;
    vxtest::RadioDriver m_radio{m_box};
    vxtest::LogCapture m_log;
    vxtest::NetcfgRecordingUser m_user;
    std::atomic<int32_t> m_mode{0};
    std::atomic<int32_t> m_sessionsUp{1};
    vx_netcfg_cfg_t m_cfg = {};
    vx_netcfg_inst_t* m_handle = nullptr;
    std::unique_ptr<vxtest::FakeClock> m_clock;
};

// ---- wlan1 and the transport mode ----

TEST_F(NetcfgMonitor, BroadcastOnTheFirstPassMakesWlan1AMonitorOnce)
{
    m_mode = 1;
    start(0);
    ASSERT_TRUE(vxtest::eventually([&] { return !eventsOf(EM_UCMD_SET_MODE_RESULT).empty(); }));
    EXPECT_EQ(m_box.readFile(VX_HOSTAPD_5G_MONITOR_CONF),
              vxtest::readHostFile(kData + "/ap/broadcast_ru.conf"));
    EXPECT_EQ(count("run.sh ap utob 36"), 1u);
    EXPECT_EQ(m_radio.get("wlan1", "type"), "monitor");
    EXPECT_TRUE(m_log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "type:1"));
    EXPECT_EQ(access(m_box.path("/sim/air/ap/" + m_radio.get("wlan1", "addr")).c_str(), F_OK), -1)
        << "wlan1's access point is off the air";

    // Five seconds on: nothing more to do.
    ASSERT_TRUE(settled());
    const size_t commands = m_box.commands().size();
    ASSERT_TRUE(nextPasses5g(5));
    EXPECT_EQ(m_box.commands().size(), commands);
    const auto results = eventsOf(EM_UCMD_SET_MODE_RESULT);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(wordOf(results[0].data), 1);
}

TEST_F(NetcfgMonitor, UnicastWithItsAccessPointRunningIsConfirmedAsItIs)
{
    m_mode = 0;
    start(0);
    ASSERT_TRUE(vxtest::eventually([&] { return !eventsOf(EM_UCMD_SET_MODE_RESULT).empty(); }));
    EXPECT_TRUE(m_log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, "AP_MONITOR_BTOU ok"));
    EXPECT_EQ(count("ifconfig wlan1 192.168.218.10 netmask 255.255.255.0"), 1u);
    EXPECT_EQ(count("run.sh ap btou"), 0u);
    const auto events = m_user.snapshot();
    const auto address = std::find_if(events.begin(), events.end(),
                                      [](const auto& e) { return e.id == EM_UCMD_UPDATE_IP_ADDR; });
    const auto result = std::find_if(events.begin(), events.end(),
                                     [](const auto& e) { return e.id == EM_UCMD_SET_MODE_RESULT; });
    ASSERT_NE(address, events.end());
    EXPECT_LT(address - events.begin(), result - events.begin()) << "the address, then the mode";
    EXPECT_EQ(wordOf(result->data), 0);
}

// The 2.4 GHz session manager never comes up: the switch gives up after ten tries, and the mode
// is confirmed only where wlan1 already had it.
struct GiveUpCase {
    const char* name;
    int32_t startMode;  // what wlan1 is when the threads start
    bool confirmed;
};

class NetcfgMonitorGiveUp : public NetcfgMonitor, public testing::WithParamInterface<GiveUpCase> {};

TEST_P(NetcfgMonitorGiveUp, AfterTenTriesTheModeIsReadBack)
{
    const GiveUpCase& c = GetParam();
    m_mode = 1;
    m_sessionsUp = 0;
    start(c.startMode);
    ASSERT_TRUE(whileTheClockMoves([&] {
        return m_log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL,
                              "type:" + std::to_string(c.startMode));
    }));
    EXPECT_TRUE(m_log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL,
                               "[vx_netcfg_ap_change_mode_set]change mode failed, mode[1]"));
    for (int attempt = 0; attempt < 10; ++attempt)
        EXPECT_TRUE(m_log.contains(
            kLogger, log4cplus::DEBUG_LOG_LEVEL,
            "[vx_netcfg_ap_change_mode_set]check count[" + std::to_string(attempt) + "]"));
    EXPECT_GE(eventsOf(EM_UCMD_GET_NETCOMM_INIT_STATUS).size(), 10u);
    EXPECT_EQ(count("run.sh ap utob 36"), 0u);
    if (c.confirmed) {
        ASSERT_TRUE(
            vxtest::eventually([&] { return eventsOf(EM_UCMD_SET_MODE_RESULT).size() == 1; }));
        EXPECT_EQ(wordOf(eventsOf(EM_UCMD_SET_MODE_RESULT)[0].data), 1);
    } else {
        EXPECT_TRUE(eventsOf(EM_UCMD_SET_MODE_RESULT).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Wlan1, NetcfgMonitorGiveUp,
                         testing::Values(GiveUpCase{"AnAccessPoint", 0, false},
                                         GiveUpCase{"AMonitorAlready", 1, true}),
                         [](const testing::TestParamInfo<GiveUpCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- transmit DMA ----

// The box's br0 and wlan1 as interfaces of a private namespace, with the box's addresses, so
// that no address repair comes between the passes.
class NetcfgMonitorAddresses : public NetcfgMonitor {
protected:
    void SetUp() override
    {
        NetcfgMonitor::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        VXTEST_REQUIRE_NETNS(m_ns);
        for (const auto& [iface, address] :
             {std::pair<const char*, const char*>{"br0", "192.168.219.10/24"},
              {"wlan1", "192.168.218.10/24"}}) {
            ASSERT_TRUE(m_ns.addVethPair(iface, std::string(iface) + "-p"));
            ASSERT_TRUE(m_ns.setUp(iface));
            ASSERT_TRUE(m_ns.addAddress(iface, address));
        }
    }
    // One more second of the clock, and the pass of the radio's thread it lets through.
    bool nextSecond(int radio)
    {
        const size_t before = registerReads(radio);
        if (!settled())
            return false;
        m_clock->advance(1s);
        return vxtest::eventually([&] { return registerReads(radio) > before; }) && settled();
    }

    vxtest::NetNamespace m_ns;
};

struct DmaCase {
    const char* name;
    const char* iface;
    int radio;
    const char* value;
    bool repaired;
};

const char* repairOf(int radio)
{
    return radio == 1 ? "run.sh txdma reset wifi" : "wlan_restart.sh wlan0 tx_24g_restart";
}

class NetcfgMonitorDma : public NetcfgMonitorAddresses,
                         public testing::WithParamInterface<DmaCase> {};

TEST_P(NetcfgMonitorDma, ErrorBitsLeadToARepair)
{
    const DmaCase& c = GetParam();
    m_radio.set(c.iface, "reg_210", c.value);
    start(0);
    // Three passes of each thread (the 5 GHz thread checks wlan1 in unicast).
    ASSERT_TRUE(vxtest::eventually([&] { return !eventsOf(EM_UCMD_SET_MODE_RESULT).empty(); }));
    const size_t passes = eventsOf(EM_UCMD_GET_TRANS_MODE).size();
    ASSERT_TRUE(
        whileTheClockMoves([&] { return eventsOf(EM_UCMD_GET_TRANS_MODE).size() >= passes + 3; }));
    ASSERT_TRUE(settled());
    if (c.repaired) {
        // (The clock ran fast meanwhile: a lasting error may have been repaired again.)
        ASSERT_TRUE(vxtest::eventually([&] { return count(repairOf(c.radio)) >= 1; }));
    } else {
        EXPECT_EQ(count(repairOf(c.radio)), 0u);
    }
    if (c.radio == 1 && c.repaired) {
        ASSERT_TRUE(vxtest::eventually([&] { return count("run.sh ap btou") >= 1; }));
        EXPECT_TRUE(m_log.contains(
            kLogger, log4cplus::ERROR_LOG_LEVEL,
            "handle_tx_5g_wifi_dma:: TXDMA overflow or CHKSUM_ERR, need AP_MONITOR_BTOU"));
    }
}

INSTANTIATE_TEST_SUITE_P(Registers, NetcfgMonitorDma,
                         testing::Values(DmaCase{"Wlan0NoValue", "wlan0", 0, "0xEAEAEAEA", false},
                                         DmaCase{"Wlan0Clean", "wlan0", 0, "0x0", false},
                                         DmaCase{"Wlan0Overflow", "wlan0", 0, "0x2000", true},
                                         DmaCase{"Wlan0Checksum", "wlan0", 0, "0x8000", true},
                                         DmaCase{"Wlan1NoValue", "wlan1", 1, "0xEAEAEAEA", false},
                                         DmaCase{"Wlan1Clean", "wlan1", 1, "0x0", false},
                                         DmaCase{"Wlan1Overflow", "wlan1", 1, "0x2000", true},
                                         DmaCase{"Wlan1Checksum", "wlan1", 1, "0x8000", true}),
                         [](const testing::TestParamInfo<DmaCase>& info) {
                             return std::string(info.param.name);
                         });

struct BackoffCase {
    const char* name;
    const char* iface;
    int radio;
};

class NetcfgMonitorDmaBackoff : public NetcfgMonitorAddresses,
                                public testing::WithParamInterface<BackoffCase> {};

TEST_P(NetcfgMonitorDmaBackoff, ALastingErrorIsRepairedAfter10And20And40And60Seconds)
{
    const BackoffCase& c = GetParam();
    m_radio.set(c.iface, "reg_210", "0x2000");
    start(0);
    ASSERT_TRUE(vxtest::eventually([&] { return registerReads(c.radio) >= 1; }));
    ASSERT_TRUE(vxtest::eventually([&] { return !eventsOf(EM_UCMD_SET_MODE_RESULT).empty(); }));
    ASSERT_TRUE(settled());
    std::vector<int> repairedAt;
    size_t repairs = count(repairOf(c.radio));
    if (repairs > 0)
        repairedAt.push_back(0);
    for (int second = 1; second <= 130; ++second) {
        ASSERT_TRUE(nextSecond(c.radio)) << "second " << second;
        const size_t now = count(repairOf(c.radio));
        if (now > repairs)
            repairedAt.push_back(second);
        repairs = now;
    }
    EXPECT_EQ(repairedAt, (std::vector<int>{0, 10, 30, 70, 130}));

    // A clean read (no error bits) ends the wait: the next error is repaired at once.
    m_radio.set(c.iface, "reg_210", "0x1");
    ASSERT_TRUE(nextSecond(c.radio));
    ASSERT_TRUE(nextSecond(c.radio));
    repairs = count(repairOf(c.radio));
    m_radio.set(c.iface, "reg_210", "0x8000");
    ASSERT_TRUE(nextSecond(c.radio));
    ASSERT_TRUE(nextSecond(c.radio));
    EXPECT_EQ(count(repairOf(c.radio)), repairs + 1);
}

INSTANTIATE_TEST_SUITE_P(Radios, NetcfgMonitorDmaBackoff,
                         testing::Values(BackoffCase{"Wlan0", "wlan0", 0}),
                         [](const testing::TestParamInfo<BackoffCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- eth1 ----

TEST_F(NetcfgMonitorAddresses, Eth1WithoutALeaseJoinsTheBridgeAtThe22ndFailedRead)
{
    m_radio.set("wlan0", "reg_210", "0xEAEAEAEA");  // each pass of the 2.4 GHz thread reads it
    m_box.writeFile("/sys/class/net/wlan0/operstate", "up\n");
    start(0);
    ASSERT_TRUE(vxtest::eventually([&] { return count("brctl addif br0 wlan0") == 1; }));
    ASSERT_TRUE(nextPass(0));

    m_box.writeFile("/sys/class/net/eth1/operstate", "up\n");
    ASSERT_TRUE(nextPass(0));  // the plug, and the first failed read of its address
    EXPECT_EQ(count("ifconfig eth1 up"), 1u);
    EXPECT_EQ(count("udhcpc -q -i eth1"), 1u);
    const auto plugged = eventsOf(EM_UCMD_EXCARD_STATUS);
    ASSERT_EQ(plugged.size(), 1u);
    EXPECT_EQ(wordOf(plugged[0].data), 1);
    for (int failed = 2; failed <= 22; ++failed) {
        ASSERT_TRUE(nextPass(0)) << "read " << failed;
        EXPECT_EQ(count("udhcpc -q -i eth1"), failed < 10 ? 1u : 2u) << "read " << failed;
        EXPECT_EQ(count("brctl addif br0 eth1"), failed < 22 ? 0u : 1u) << "read " << failed;
    }
    ASSERT_TRUE(nextPass(0));
    EXPECT_EQ(count("brctl addif br0 eth1"), 1u) << "a plain member of the bridge from now on";

    m_box.clearCommands();
    unlink(m_box.path("/sys/class/net/eth1/operstate").c_str());
    ASSERT_TRUE(nextPass(0));
    EXPECT_EQ(m_box.commands(),
              (std::vector<std::string>{"brctl delif br0 eth1", "ifconfig eth1 down",
                                        "ifconfig eth1 down", "ping 192.168.219.55 -c 2 -W 2"}));
    const auto unplugged = eventsOf(EM_UCMD_EXCARD_STATUS);
    ASSERT_EQ(unplugged.size(), 2u);
    EXPECT_EQ(wordOf(unplugged[1].data), 0);
}

// ---- stop ----

TEST_F(NetcfgMonitor, StopEndsTheWaitsAtOnceEvenUnderCac)
{
    start(0);
    // wlan2 has no load figure: the DFS thread waits 60 s on the clock, which does not move.
    ASSERT_TRUE(vxtest::eventually([&] {
        return !m_log.find("system.scan", "wlan2 under CAC or NOP").empty() &&
               eventsOf(EM_UCMD_SET_MODE_RESULT).size() == 1;
    }));
    auto stop = std::async(std::launch::async, [&] { return vx_netcfg_stop(m_handle); });
    ASSERT_EQ(stop.wait_for(vxtest::realTimeLimit(30s)), std::future_status::ready);
    EXPECT_EQ(stop.get(), 0);
    EXPECT_FALSE(m_handle->monitor_24g.joinable());
}

// Commands 7 and 19 from the caller's threads while the monitors run (for ThreadSanitizer).
TEST_F(NetcfgMonitor, ChannelAndSsidCommandsBesideTheMonitors)
{
    start(0);
    std::atomic<bool> moving{true};
    std::thread clock([&] {
        while (moving) {
            m_clock->advance(100ms);
            std::this_thread::sleep_for(5ms);
        }
    });
    auto channels = std::async(std::launch::async, [&] {
        int failures = 0;
        for (uint32_t channel : {44u, 149u, 36u})
            failures +=
                vx_netcfg_ctrl(m_handle, EM_NETCFG_SET_5G_CHANNEL, &channel, sizeof(channel)) != 0;
        return failures;
    });
    auto ssids = std::async(std::launch::async, [&] {
        int failures = 0;
        for (const char* ssid : {"VXN_3311111", "VXN_3322222"}) {
            vx_netcfg_ssid_rec_t rec = {};
            memcpy(rec.ssid, ssid, strlen(ssid));
            memcpy(rec.passphrase, "tqxnrwvm", 8);
            failures += vx_netcfg_ctrl(m_handle, EM_NETCFG_SET_5G_SSID_PWD, &rec, sizeof(rec)) != 0;
        }
        return failures;
    });
    EXPECT_EQ(channels.get(), 0);
    EXPECT_EQ(ssids.get(), 0);
    moving = false;
    clock.join();
    EXPECT_EQ(vx_netcfg_stop(m_handle), 0);
}

}  // namespace
