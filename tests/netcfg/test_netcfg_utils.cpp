// The Wi-Fi library's network interface utilities on a box with its stand-in board commands:
// the line reader through the box's shell, the fallback addresses and bridge commands as the
// command log shows them, DHCP on the process clock with the test playing the DHCP server (an
// address on an interface of a private network namespace once udhcpc is in the command log), the
// channel from iw, a station's signal from iw's station dump, interface MACs, and the SSID and
// passphrase of the access point files.
#include "BoxRoot.h"
#include "EarlierStart.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "NetNamespace.h"
#include "NetcfgRecordingUser.h"
#include "Polling.h"
#include "RadioDriver.h"
#include "vx_misc.h"
#include "vx_netcfg.h"
#include "vx_netcfg_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Most log checks below match on this logger name together with a level and a text; only the
// address reads are looked up under "util.socket" instead.
const char* const kLogger = "sys.netcfgutils4019";
const std::string kData = VX_NETCFG_DATA;
const std::string kReplies = VX_REPLIES_DIR;

std::vector<uint8_t> addressText(const std::string& address)
{
    std::vector<uint8_t> text(16, 0);
    memcpy(text.data(), address.data(), address.size());
    return text;
}

// Copies the number as it lies in memory, so the expected bytes follow the host's byte order; on a
// little-endian host link 1 is 01 00 00 00.
std::vector<uint8_t> linkWord(int32_t link)
{
    std::vector<uint8_t> bytes(4);
    memcpy(bytes.data(), &link, 4);
    return bytes;
}

// Reduces the events to their ids, so that one comparison settles both their number and their
// order. The tests assert this first, which makes the later events[0] to events[2] valid indexes.
std::vector<VX_NETCFG_UCMD_E> idsOf(const std::vector<vxtest::NetcfgRecordingUser::Event>& events)
{
    std::vector<VX_NETCFG_UCMD_E> ids;
    for (const auto& event : events)
        ids.push_back(event.id);
    return ids;
}

// An interface of the box in a private namespace, up and without an address: one end of a veth
// pair (the other end, NAME-p, stays unused), since the dummy interface type is not built into
// every kernel the tests run on.
bool addStandInInterface(vxtest::NetNamespace& ns, const std::string& name)
{
    // The pair has to exist before either end can be set up, and && stops at the first step that
    // fails. The peer is set up although nothing uses it, because a veth end has a carrier only
    // while the other end is up too. With the "-p" added, a name must still fit Linux's 15
    // characters for interface names.
    return ns.addVethPair(name, name + "-p") && ns.setUp(name + "-p") && ns.setUp(name);
}

// ---- the line reader ----

class LineReader : public testing::Test {
protected:
    // Refills the buffer with 'x' before each call, so text left by an earlier read can't pass for
    // the result of this one. buflen must be positive, and the command length is passed without
    // the NUL.
    int read(const std::string& command, int buflen = 64)
    {
        m_line.assign(size_t(buflen), 'x');
        return vx_netcfg_popen_getline_check(command.c_str(), int(command.size()), &m_line[0],
                                             buflen);
    }
    // m_line keeps its full buffer size after a read, with the 'x' filling behind the text, so
    // c_str() is used to cut it at the NUL that the reader wrote.
    std::string line() const { return m_line.c_str(); }

    vxtest::BoxRoot m_box;
    vxtest::LogCapture m_log;
    std::string m_line;
};

TEST_F(LineReader, TakesCommandsOfUpTo1024Characters)
{
    // "echo first" padded with blanks to the length.
    auto padded = [](size_t length) {
        std::string command = "echo first";
        // For 1024 the ten characters get 1014 blanks. The shell drops blanks at the end of a
        // command, so the output is the same at any length and only the length check can make a
        // difference.
        command.resize(length, ' ');
        return command;
    };
    EXPECT_EQ(read(padded(1024)), 0);
    EXPECT_EQ(line(), "first\n") << "the line feed is kept";
    EXPECT_EQ(read(padded(1025)), -1);
    EXPECT_TRUE(m_log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "input command length error"));
    // m_line still has the 64 bytes of the last read(), so the buffer and its size of 8 are valid
    // and the negative command length alone causes the refusal.
    EXPECT_EQ(vx_netcfg_popen_getline_check("echo x", -1, &m_line[0], 8), -1);
}

TEST_F(LineReader, ReadsTheFirstLineWithinTheBuffer)
{
    EXPECT_EQ(read("echo first; echo second"), 0);
    EXPECT_EQ(line(), "first\n");
    // Five bytes hold four characters and the NUL, so the rest of the line and its line feed are
    // lost, and the call still succeeds.
    EXPECT_EQ(read("echo abcdefgh", 5), 0);
    EXPECT_EQ(line(), "abcd") << "buffer length - 1 characters";
    EXPECT_EQ(read("true"), -1) << "no output";
    // Output decides the result here: no output is -1, while the next command prints a line
    // without a line feed and counts as a success.
    EXPECT_EQ(read("printf ''; exit 3"), -1);
    EXPECT_EQ(read("printf last"), 0);
    EXPECT_EQ(line(), "last");
}

// ---- fallback addresses and the bridge ----

// A box with its radios and an initialised library instance of a role, whose events go to a
// recording user.
class NetcfgUtils : public testing::Test {
protected:
    // A fatal failure in SetUp() keeps googletest from running the test body, so no test starts
    // without its radios.
    void SetUp() override { ASSERT_TRUE(m_radio.ok()) << m_radio.why(); }
    void TearDown() override
    {
        // Tests that never call init() leave the handle null and have nothing to end. TearDown()
        // runs before the members are destroyed, so the recording user is still there for events
        // sent while the library shuts down.
        if (m_handle != nullptr) {
            EXPECT_EQ(vx_netcfg_deinit(m_handle), 0);
        }
    }

    void init(uint8_t role)
    {
        vx_netcfg_cfg_t cfg = {};
        cfg.role = role;
        cfg.event_cb = &vxtest::NetcfgRecordingUser::handle;
        cfg.user = &m_user;
        // The order matters: the files are prepared before the library starts, and afterTheStart()
        // follows it. Tests compare the whole command log straight after init(), so commands of
        // the start itself must not be in it by then.
        vxtest::prepareAnEarlierStartsFiles();
        ASSERT_EQ(vx_netcfg_init(&m_handle, &cfg), 0);
        vxtest::afterTheStart(m_box);
    }

    // Declared before the radio driver, which is constructed from it; members are destroyed in
    // reverse order, so the box also outlives the driver.
    vxtest::BoxRoot m_box;
    vxtest::RadioDriver m_radio{m_box};
    vxtest::LogCapture m_log;
    // Its address goes to the library as cfg.user, so it has to live until vx_netcfg_deinit() in
    // TearDown().
    vxtest::NetcfgRecordingUser m_user;
    vx_netcfg_inst_t* m_handle = nullptr;
};

struct FallbackCase {
    // Becomes part of the test's name, where googletest accepts only letters, digits and
    // underscores.
    const char* name;
    int (*set)(vx_netcfg_inst_t*);
    uint8_t role;
    // The complete command log expected after the call, in order; an extra command fails the test
    // as well.
    std::vector<std::string> commands;
    VX_NETCFG_UCMD_E event;
    const char* address;
};

class NetcfgFallback : public NetcfgUtils, public testing::WithParamInterface<FallbackCase> {};

TEST_P(NetcfgFallback, SetsTheAddressOfTheRoleAndTellsTheUser)
{
    const FallbackCase& c = GetParam();
    init(c.role);
    // The result is 0 for the bridge too, although its second command, the route, can fail.
    EXPECT_EQ(c.set(m_handle), 0);
    EXPECT_EQ(m_box.commands(), c.commands);
    auto events = m_user.snapshot();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, c.event);
    EXPECT_EQ(events[0].data, addressText(c.address));
}

// The two inputs act separately: the function picks the interface, the network (219 for br0, 218
// for wlan1) and the event, while the role picks the host number, 10 for role 0 and 20 for role 1.
INSTANTIATE_TEST_SUITE_P(Roles, NetcfgFallback,
                         testing::Values(
                             // The default route goes through the 5 GHz network's gateway: off
                             // br0's network the route fails, unchecked, and the address stays.
                             FallbackCase{"BridgeOfTheTransmitter",
                                          vx_netcfg_setip,
                                          0,
                                          {"ifconfig br0 192.168.219.10 netmask 255.255.255.0",
                                           "route add default gw 192.168.218.1 dev br0"},
                                          EM_UCMD_UPDATE_LOCAL_IP,
                                          "192.168.219.10"},
                             FallbackCase{"BridgeOfAReceiver",
                                          vx_netcfg_setip,
                                          1,
                                          {"ifconfig br0 192.168.219.20 netmask 255.255.255.0",
                                           "route add default gw 192.168.218.1 dev br0"},
                                          EM_UCMD_UPDATE_LOCAL_IP,
                                          "192.168.219.20"},
                             FallbackCase{"Wlan1OfTheTransmitter",
                                          vx_netcfg_set_ipaddr,
                                          0,
                                          {"ifconfig wlan1 192.168.218.10 netmask 255.255.255.0"},
                                          EM_UCMD_UPDATE_IP_ADDR,
                                          "192.168.218.10"},
                             FallbackCase{"Wlan1OfAReceiver",
                                          vx_netcfg_set_ipaddr,
                                          1,
                                          {"ifconfig wlan1 192.168.218.20 netmask 255.255.255.0"},
                                          EM_UCMD_UPDATE_IP_ADDR,
                                          "192.168.218.20"}),
                         [](const testing::TestParamInfo<FallbackCase>& info) {
                             return std::string(info.param.name);
                         });

// These helpers take no instance, so the test runs without init().
TEST_F(NetcfgUtils, BridgeHelpersRunTheirCommands)
{
    struct Helper {
        int (*run)(void);
        std::vector<std::string> commands;
    };
    m_radio.set("wlan0", "type", "AP");
    for (const Helper& helper :
         {Helper{vx_add_bridge_wlan0, {"brctl addif br0 wlan0"}},
          Helper{vx_remove_bridge_wlan0, {"brctl delif br0 wlan0"}},
          Helper{vx_remove_bridge, {"brctl delif br0 eth1", "ifconfig eth1 down"}}}) {
        // Emptying the log before each helper makes the comparison cover that helper's commands
        // alone. The helper's result is not checked.
        m_box.writeFile("/var/log/commands.log", "");
        helper.run();
        EXPECT_EQ(m_box.commands(), helper.commands);
    }
}

TEST_F(NetcfgUtils, CheckPidStateEndsTheBoxsProcessesOfTheName)
{
    // The results tell three outcomes apart: 0 when no process of the name runs, 1 when one was
    // found and killed, -1 when the name is refused.
    EXPECT_EQ(CheckPidState("udhcpc"), 0);
    EXPECT_EQ(m_box.commands(), std::vector<std::string>{"ps"}) << "nothing to end";

    // A DHCP client of the box; a name with a path ends it by its last component.
    ASSERT_EQ(vx_system_cmd("udhcpc -q -i br0 &", 1), 0);
    // The client is started in the background and may not be in the process list yet, so the call
    // is repeated until it finds one. The call that returns 1 has also sent the kill, which is why
    // killall is the last command in the log on the next line.
    ASSERT_TRUE(vxtest::eventually([] { return CheckPidState("bin/udhcpc") == 1; }, 30s, 20ms));
    EXPECT_EQ(m_box.commands().back(), "killall -kill udhcpc");
    // A killed process can stay in the list for a moment, so this too is repeated until the name
    // is gone.
    EXPECT_TRUE(vxtest::eventually([] { return CheckPidState("udhcpc") == 0; }, 30s, 20ms));

    // Names with shell characters or a blank, and the empty name, must be refused before anything
    // reaches the shell: not even "ps" may show up in the log, which is emptied for each name.
    for (const char* name : {"udhcpc; reboot", "a b", "$(reboot)", ""}) {
        m_box.writeFile("/var/log/commands.log", "");
        EXPECT_EQ(CheckPidState(name), -1) << name;
        EXPECT_TRUE(m_box.commands().empty()) << name;
    }
    EXPECT_EQ(CheckPidState(nullptr), -1);
}

// ---- DHCP ----

// The library's DHCP on br0, wlan0 and wlan1 of a private namespace, on the fake clock.
class NetcfgDhcp : public NetcfgUtils {
protected:
    void SetUp() override
    {
        NetcfgUtils::SetUp();
        VXTEST_REQUIRE_NETNS(m_ns);
        // The interfaces are in place before the library starts. br0 is a veth end here and not a
        // real bridge, which is enough for a test that only gives it an address.
        for (const char* name : {"br0", "wlan0", "wlan1"})
            ASSERT_TRUE(addStandInInterface(m_ns, name));
        init(1);
    }

    // The failed reads of the interface's address so far.
    size_t failedReads(const std::string& ifname) const
    {
        // The library's own log is the only view the test has of reads made on another thread. The
        // name in brackets keeps two links apart when both run at once.
        return m_log.find("util.socket", "[" + ifname + "] get local ip failure").size();
    }

    bool startedDhcp(const std::string& ifname) const
    {
        auto commands = m_box.commands();
        // Asks for exactly one start: a second client on the same interface would make this false
        // again. Whole command lines are compared, so the other interface's client doesn't count.
        return std::count(commands.begin(), commands.end(), "udhcpc -q -i " + ifname) == 1;
    }

    // Moves the clock on in small steps, calling step() between them, until every result is in.
    void runClock(std::vector<std::future<int>*> results, const std::function<void()>& step)
    {
        // The limit is counted on std::chrono::steady_clock and not on the fake clock that the
        // loop moves, so a DHCP run that never ends still lets the loop finish.
        auto deadline = std::chrono::steady_clock::now() + vxtest::realTimeLimit(120s);
        auto pending = [&] {
            return std::any_of(results.begin(), results.end(), [](std::future<int>* result) {
                // Waiting for zero seconds only looks at the state; the value stays in the future
                // for the test's later get().
                return result->wait_for(0s) != std::future_status::ready;
            });
        };
        while (pending() && std::chrono::steady_clock::now() < deadline) {
            // step() comes before the clock moves, so the test can answer what the library has
            // just done before its next read falls due. The short real sleep then lets the
            // library's threads run; without it the clock could race seconds ahead of them. One
            // second of fake time takes ten rounds, at least 20 ms of real time.
            step();
            m_clock.advance(100ms);
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_FALSE(pending()) << "DHCP did not end";
    }

    std::future<int> changeip(const char* ifname, int link)
    {
        // The call blocks until DHCP has ended, and DHCP ends only as the test thread moves the
        // clock, so it needs a thread of its own. A deferred launch would never report ready in
        // runClock(). The lambda copies the ifname pointer, not the text, so the name must outlive
        // the call, as string literals do.
        return std::async(std::launch::async,
                          [=] { return vx_netcfg_changeip(m_handle, ifname, link); });
    }

    vxtest::NetNamespace m_ns;
    vxtest::FakeClock m_clock;
};

// The link number goes into vx_netcfg_changeip() and is expected back as the data of the close and
// open events. The interface decides which event carries the address.
struct LeaseCase {
    const char* name;
    const char* ifname;
    int link;
    VX_NETCFG_UCMD_E addressEvent;
    const char* address;
};

class NetcfgLease : public NetcfgDhcp, public testing::WithParamInterface<LeaseCase> {};

TEST_P(NetcfgLease, ALeaseAfterTheThirdReadOpensTheLink)
{
    const LeaseCase& c = GetParam();
    auto result = changeip(c.ifname, c.link);
    // Set once the address is on the interface, so it is added only once; if adding fails, the
    // next step tries again while the count is still three. The assertion after the loop makes
    // sure that the server really answered.
    bool leased = false;
    runClock({&result}, [&] {
        // The DHCP server answers once the client runs and three reads have found nothing.
        if (!leased && startedDhcp(c.ifname) && failedReads(c.ifname) == 3)
            leased = m_ns.addAddress(c.ifname, std::string(c.address) + "/24");
    });
    ASSERT_TRUE(leased);
    EXPECT_EQ(result.get(), 1);
    // The fourth read finds the address, so the count of failures stays where it was when the
    // server answered.
    EXPECT_EQ(failedReads(c.ifname), 3u);
    auto events = m_user.snapshot();
    // The link is closed first and opened last, so the user hears of the new address while the
    // link is closed.
    ASSERT_EQ(idsOf(events), (std::vector<VX_NETCFG_UCMD_E>{EM_UCMD_CLOSE_NETCOMM, c.addressEvent,
                                                            EM_UCMD_OPEN_NETCOMM}));
    EXPECT_EQ(events[0].data, linkWord(c.link));
    EXPECT_EQ(events[1].data, addressText(c.address));
    EXPECT_EQ(events[2].data, linkWord(c.link));
    EXPECT_TRUE(
        m_log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL,
                       std::string("[") + c.ifname + "] get szCurIp:[" + c.address + "] ok"));
    // The only DHCP run ends the clients.
    EXPECT_EQ(m_box.commands().back(), "killall -kill udhcpc");
}

INSTANTIATE_TEST_SUITE_P(
    Links, NetcfgLease,
    testing::Values(LeaseCase{"Bridge", "br0", 0, EM_UCMD_UPDATE_LOCAL_IP, "192.168.219.57"},
                    LeaseCase{"Wlan1", "wlan1", 1, EM_UCMD_UPDATE_IP_ADDR, "192.168.218.57"}),
    [](const testing::TestParamInfo<LeaseCase>& info) { return std::string(info.param.name); });

TEST_F(NetcfgDhcp, NoLeaseClosesTheLinkAndGivesUpAfter21Reads)
{
    auto result = changeip("br0", 0);
    // The empty step is a DHCP server that never answers; only the clock moves.
    runClock({&result}, [] {});
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(failedReads("br0"), 21u);
    auto events = m_user.snapshot();
    // Only the close event arrives: after a failed run there is neither an address nor an open
    // event, so the link stays closed for the user.
    ASSERT_EQ(idsOf(events), std::vector<VX_NETCFG_UCMD_E>{EM_UCMD_CLOSE_NETCOMM});
    EXPECT_EQ(events[0].data, linkWord(0));
    // The flag in this line is 0 for a run on its own; the test with two links sees 1 when wlan1
    // finishes while br0 still runs.
    EXPECT_TRUE(m_log.contains(
        kLogger, log4cplus::DEBUG_LOG_LEVEL,
        "------------------------[br0]: kill udhcpc  [flag]:0----------------------------"));
}

// killall goes by name and would end the clients of both interfaces. The link that finishes first
// must therefore leave them alone, and the one that finishes last ends them.
TEST_F(NetcfgDhcp, TheLaterOfTwoLinksToFinishEndsTheClients)
{
    auto bridge = changeip("br0", 0);
    auto wlan1 = changeip("wlan1", 1);
    bool leased = false;
    // wlan1 gets its address at once; br0 none.
    runClock({&wlan1}, [&] {
        if (!leased && startedDhcp("wlan1"))
            leased = m_ns.addAddress("wlan1", "192.168.218.57/24");
    });
    EXPECT_EQ(wlan1.get(), 1);
    auto commands = m_box.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "killall -kill udhcpc"), 0)
        << "br0's client still runs";
    EXPECT_TRUE(m_log.contains(
        kLogger, log4cplus::DEBUG_LOG_LEVEL,
        "------------------------[wlan1]: kill udhcpc  [flag]:1----------------------------"));

    // Moving the clock further lets br0 use up its remaining reads; the single killall in the log
    // then belongs to its end.
    runClock({&bridge}, [] {});
    EXPECT_EQ(bridge.get(), 0);
    commands = m_box.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "killall -kill udhcpc"), 1);
}

// ---- channel ----

TEST_F(NetcfgUtils, ChannelOfIwsChannelLine)
{
    init(0);
    m_radio.set("wlan0", "type", "AP");
    m_radio.set("wlan0", "channel", "6");
    m_radio.set("wlan0", "width", "ht20");
    m_radio.set("wlan1", "type", "monitor");
    m_radio.set("wlan1", "channel", "149");
    m_radio.set("wlan1", "width", "ht40+");
    auto channel = [&](uint32_t cmd, int* result) {
        // Starts at 77, a value no case expects, so a word set to 0 can be told from one left
        // untouched.
        uint32_t word = 77;
        *result = vx_netcfg_ctrl(m_handle, cmd, &word, sizeof(word));
        return word;
    };
    // Starts at 1, so that a 0 found below must have come from the call.
    int result = 1;
    EXPECT_EQ(channel(EM_NETCFG_GET_24G_CHANNEL, &result), 6u);
    EXPECT_EQ(result, 0);

    // While the 5 GHz access point is not up, its channel is not read.
    vx_set_ap_monitor_status(0);
    // Emptied once for both monitor reads: the first must leave the log empty, and the second adds
    // the single iw command compared below.
    m_box.writeFile("/var/log/commands.log", "");
    EXPECT_EQ(channel(EM_NETCFG_GET_MONITOR_CHANNEL, &result), 0u);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(m_box.commands().empty());
    vx_set_ap_monitor_status(1);
    EXPECT_EQ(channel(EM_NETCFG_GET_MONITOR_CHANNEL, &result), 149u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m_box.commands(), std::vector<std::string>{"iw dev wlan1 info"});

    // A radio on no channel: iw prints no channel line.
    m_radio.set("wlan0", "channel", "");
    // The word is 0 here as it is with the monitor status off; only the result tells them apart,
    // -1 for a failed read against 0 for a read that was skipped.
    EXPECT_EQ(channel(EM_NETCFG_GET_24G_CHANNEL, &result), 0u);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(
        m_log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL,
                       "netcfg get wifi channel cmd:iw dev wlan0 info | grep channel error"));
    EXPECT_EQ(vx_netcfg_get_wifi_channel(nullptr, 4, 0), -1);
    EXPECT_TRUE(m_log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "get channel param error"));
    // The status is set without an instance, so it belongs to the process and would carry over
    // into later tests; it is put back to 0.
    vx_set_ap_monitor_status(0);
}

TEST(NetcfgChannelLine, NumberAfterTheFirstChannel)
{
    uint32_t channel = 0;
    // The line holds three numbers, and the one behind "channel" counts: 36, not 5180 or 20.
    EXPECT_EQ(vx_netcfg_channel_of_line("\tchannel 36 (5180 MHz), width: 20 MHz\n", &channel), 0);
    EXPECT_EQ(channel, 36u);
    // A value other than the earlier 36 shows that a failed parse leaves the caller's variable
    // alone. The second line has the word but no number after it.
    channel = 5;
    EXPECT_EQ(vx_netcfg_channel_of_line("\ttxpower 20.00 dBm\n", &channel), -1);
    EXPECT_EQ(vx_netcfg_channel_of_line("\tchannel width\n", &channel), -1);
    EXPECT_EQ(channel, 5u);
}

// ---- signal ----

// The three stations of the VM's access point, in the order they joined.
const char* const kStations[] = {"02:00:00:00:02:00", "02:00:00:00:03:00", "02:00:00:00:04:00"};

TEST_F(NetcfgUtils, SignalOfAStationFromIwsStationDump)
{
    init(0);
    m_radio.set("wlan0", "type", "AP");
    m_radio.set(
        "wlan0", "stations",
        std::string(kStations[0]) + " -30\n" + kStations[1] + " -47\n" + kStations[2] + " -61");
    // The text is fitted to the length under test: 18 adds a NUL to the 17 characters, and 14 is
    // used with a text just as short. Length 0 leaves the string empty and passes a null pointer,
    // so that one call covers both cases. std::max keeps a negative length from turning into a
    // huge size.
    auto rssi = [&](uint32_t cmd, std::string mac, int len) {
        mac.resize(size_t(std::max(len, 0)), '\0');
        return vx_netcfg_ctrl(m_handle, cmd, mac.empty() ? nullptr : &mac[0], len);
    };
    // The signal is itself the return value. Real signals are negative, 0 means that the station
    // isn't in the dump, and -1 stands for a refused request or no output at all.
    EXPECT_EQ(rssi(EM_NETCFG_GET_24G_RSSI, "02:00:00:00:03:00", 17), -47);
    EXPECT_EQ(rssi(EM_NETCFG_GET_24G_RSSI, "02:00:00:00:04:00", 18), -61) << "NUL included";
    EXPECT_EQ(m_box.commands().back(), "iw dev wlan0 station dump");
    EXPECT_EQ(rssi(EM_NETCFG_GET_24G_RSSI, "02:00:00:00:05:00", 17), 0) << "not found";
    // Length 0 (and a null MAC) once gave anyone the first station's signal.
    m_log.clear();
    EXPECT_EQ(rssi(EM_NETCFG_GET_24G_RSSI, "", 0), -1);
    EXPECT_EQ(rssi(EM_NETCFG_GET_24G_RSSI, "02:00:00:00:02", 14), -1);
    // The log was cleared just before, so a count of two shows that each of the two refusals wrote
    // its own line.
    EXPECT_EQ(m_log.find(kLogger, "param error.").size(), 2u);
    // wlan1 has no stations: iw prints nothing.
    EXPECT_EQ(rssi(EM_NETCFG_GET_5G_RSSI, kStations[0], 17), -1);
    EXPECT_TRUE(m_log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL,
                               "netcfg get rssi cmd:iw dev wlan1 station dump error"));
}

TEST(NetcfgStationDump, SignalOfTheCapturedThreeStationDump)
{
    // The expected values are taken from the capture itself, so they follow the file if it is
    // replaced by another dump with three stations.
    const std::string dump = vxtest::readHostFile(kReplies + "/iw-station-dump-three.out");
    // The second station's MAC, and the signal line of its own block.
    std::istringstream lines(dump);
    std::string second, signal;
    int stations = 0;
    for (std::string line; std::getline(lines, line);) {
        // rfind() from position 0 is a test for a prefix. The count goes up only on station lines,
        // because && skips the increment on others, and it ends as the number of stations in the
        // dump. "Station " has 8 characters, and a MAC with colons has 17.
        if (line.rfind("Station ", 0) == 0 && ++stations == 2)
            second = line.substr(8, 17);
        // Takes the first signal line after the second station's header. The colon right after
        // "signal" keeps out a line such as "signal avg:".
        if (stations == 2 && signal.empty() && line.rfind("\tsignal:", 0) == 0)
            signal = line.substr(line.find('-') + 1);
    }
    ASSERT_EQ(stations, 3) << dump;
    ASSERT_EQ(second.size(), 17u);
    ASSERT_FALSE(signal.empty());
    // The text starts behind the minus sign and std::stoi stops at the first character that isn't
    // a digit, so "-47 dBm" gives 47 and is negated again.
    EXPECT_EQ(vx_netcfg_station_signal(dump, second.c_str(), 17), -std::stoi(signal));
    EXPECT_EQ(vx_netcfg_station_signal(dump, "02:00:00:00:09:00", 17), 0);
}

// What the reader as first written gives: "awk 'NR==n{print $2}'" of lines 4i + 1 (the MAC) and
// 4i + 3 (the signal), for at most four stations.
int fourLineReader(const std::string& dump, const std::string& mac)
{
    // Holds the second word of every line, as awk's $2 would, with an empty string for a line of
    // fewer than two words, so that indexes match line numbers.
    std::vector<std::string> second;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        // If the line ends after its first word, the next read fails and leaves the string as it
        // was; without the clear, the first word would be taken for the second.
        word.clear();
        words >> word;
        second.push_back(word);
    }
    for (size_t i = 0; i < 4; ++i) {
        if (4 * i >= second.size())
            return -1;  // no output
        std::string station = second[4 * i];
        // Only the dump's MAC is turned to upper case, so the caller has to pass one in upper
        // case.
        std::transform(station.begin(), station.end(), station.begin(), ::toupper);
        if (station.compare(0, mac.size(), mac) != 0)
            continue;
        if (4 * i + 2 >= second.size())
            return -1;
        // A matching station whose signal has no minus sign doesn't end the search; the loop goes
        // on and normally ends in 0.
        const size_t minus = second[4 * i + 2].find('-');
        if (minus != std::string::npos)
            return -std::stoi(second[4 * i + 2].substr(minus + 1));
    }
    return 0;
}

TEST(NetcfgStationDump, AFourLineDumpGivesWhatTheFourLineReaderGives)
{
    // Each block is exactly four lines, with the MAC in the first and the signal in the third, the
    // only layout that fourLineReader() can follow.
    auto block = [](const std::string& mac, const std::string& signal) {
        return "Station " + mac + " (on wlan0)\n\tinactive time:\t800 ms\n\tsignal:  \t" + signal +
               " dBm\n\tconnected time:\t2 seconds\n";
    };
    // The second station's signal has no minus sign, the fifth is beyond the four that are read,
    // and the sixth MAC asked for below isn't in the dump; the expected value is 0 in all three
    // cases.
    const std::string dump = block("02:00:00:00:02:00", "-30") + block("02:00:00:00:03:00", "44") +
                             block("02:00:00:00:04:00", "-52") + block("02:00:00:00:05:00", "-55") +
                             block("02:00:00:00:06:00", "-70");
    for (const std::string mac : {"02:00:00:00:02:00", "02:00:00:00:03:00", "02:00:00:00:04:00",
                                  "02:00:00:00:05:00", "02:00:00:00:06:00", "02:00:00:00:07:00"})
        EXPECT_EQ(vx_netcfg_station_signal(dump, mac.c_str(), 17), fourLineReader(dump, mac))
            << mac;
    // Fixed values beside the comparison, so the two readers can't agree on a wrong answer
    // unnoticed.
    EXPECT_EQ(vx_netcfg_station_signal(dump, "02:00:00:00:04:00", 17), -52);
    EXPECT_EQ(vx_netcfg_station_signal(dump, "02:00:00:00:06:00", 17), 0) << "a fifth station";
}

// ---- MACs ----

class NetcfgMac : public NetcfgUtils {
protected:
    void SetUp() override
    {
        NetcfgUtils::SetUp();
        VXTEST_REQUIRE_NETNS(m_ns);
        ASSERT_TRUE(addStandInInterface(m_ns, "wlan0"));
        // A known address in lower case, so that the upper case in the test's expectation must
        // come from the library.
        ASSERT_TRUE(m_ns.ip({"link", "set", "dev", "wlan0", "address", "02:1a:2b:3c:4d:5e"}));
        init(0);
    }

    vxtest::NetNamespace m_ns;
};

TEST_F(NetcfgMac, AnInterfacesMacComesBackAsTwelveUpperCaseDigits)
{
    vx_netcfg_mac_rec_t rec = {};
    strcpy(rec.ifname, "wlan0");
    // The filling shows that the whole field is written: twelve digits and four NULs. The expected
    // string is built with its length because a plain literal would end at the first NUL.
    memset(rec.mac, 'x', sizeof(rec.mac));
    EXPECT_EQ(vx_netcfg_ctrl(m_handle, EM_NETCFG_GET_MAC, &rec, sizeof(rec)), 0);
    EXPECT_EQ(std::string(rec.mac, sizeof(rec.mac)), std::string("021A2B3C4D5E\0\0\0\0", 16));
    EXPECT_TRUE(m_log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, "wlan0 mac:021A2B3C4D5E"));

    // Only wlan0 was added to this namespace, so the query for wlan1 fails.
    strcpy(rec.ifname, "wlan1");
    EXPECT_EQ(vx_netcfg_ctrl(m_handle, EM_NETCFG_GET_MAC, &rec, sizeof(rec)), -1);
    EXPECT_TRUE(m_log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "get_mac ioctl error"));
    // One byte less than the record's 16-byte field is refused, although twelve digits and a NUL
    // would fit; wlan0 exists, so the size is the only reason.
    char small[15];
    EXPECT_EQ(vx_get_dev_mac("wlan0", small, sizeof(small)), -1);
}

struct SetMacCase {
    const char* name;
    std::string ifname;  // up to 8 bytes, NUL-padded
    std::string mac;     // up to 16 bytes, NUL-padded
    // 1 derives a new MAC from the given one; 0, like a missing flag byte, sets it as given.
    int flag;            // -1: no flag byte
    int result;
    // Empty for a record that must be refused before any command runs. A command that fails still
    // leaves all three lines here.
    std::vector<std::string> commands;
};

class NetcfgSetMac : public NetcfgUtils, public testing::WithParamInterface<SetMacCase> {};

TEST_P(NetcfgSetMac, SetsTheMacOrRefusesBeforeAnyCommand)
{
    const SetMacCase& c = GetParam();
    init(0);
    // The record is 8 bytes of name and 16 bytes of MAC, and the optional flag is one more byte
    // behind them. Starting from zeros gives the NUL padding, and the copies are cut to their
    // fields: "w;reboot" fills all eight bytes and leaves no NUL.
    std::vector<uint8_t> data(sizeof(vx_netcfg_mac_rec_t) + (c.flag >= 0 ? 1 : 0), 0);
    memcpy(data.data(), c.ifname.data(), std::min<size_t>(c.ifname.size(), 8));
    memcpy(data.data() + 8, c.mac.data(), std::min<size_t>(c.mac.size(), 16));
    if (c.flag >= 0)
        data.back() = uint8_t(c.flag);
    EXPECT_EQ(vx_netcfg_ctrl(m_handle, EM_NETCFG_SET_MAC, data.data(), int(data.size())), c.result);
    EXPECT_EQ(m_box.commands(), c.commands);
}

// FF plus 2 is 101 in hex; one byte of it is kept and printed without a leading zero, hence
// "1:11:22:33:44:55". Among the refused records, the MAC with a shell command is exactly twelve
// characters long, so a check of the length alone would let it through.
INSTANTIATE_TEST_SUITE_P(
    Records, NetcfgSetMac,
    testing::Values(
        // The first octet plus 2 in "%X": FF gives 1, 00 gives 2.
        SetMacCase{"DerivedFromFF",
                   "wlan0",
                   "FF1122334455",
                   1,
                   0,
                   {"ifconfig wlan0 down", "ifconfig wlan0 hw ether 1:11:22:33:44:55",
                    "ifconfig wlan0 up"}},
        SetMacCase{"DerivedFrom00",
                   "wlan1",
                   "00AABBCCDDEE",
                   1,
                   0,
                   {"ifconfig wlan1 down", "ifconfig wlan1 hw ether 2:AA:BB:CC:DD:EE",
                    "ifconfig wlan1 up"}},
        SetMacCase{"AsGiven",
                   "wlan1",
                   "02aabbccddee",
                   0,
                   0,
                   {"ifconfig wlan1 down", "ifconfig wlan1 hw ether 02:aa:bb:cc:dd:ee",
                    "ifconfig wlan1 up"}},
        SetMacCase{"WithoutAFlagByte",
                   "wlan0",
                   "04AABBCCDDEE",
                   -1,
                   0,
                   {"ifconfig wlan0 down", "ifconfig wlan0 hw ether 04:AA:BB:CC:DD:EE",
                    "ifconfig wlan0 up"}},
        // The box has no wlan5: the command fails.
        SetMacCase{"NoSuchInterface",
                   "wlan5",
                   "02AABBCCDDEE",
                   0,
                   -1,
                   {"ifconfig wlan5 down", "ifconfig wlan5 hw ether 02:AA:BB:CC:DD:EE",
                    "ifconfig wlan5 up"}},
        SetMacCase{"NameWithAShellCommand", "w;reboot", "02AABBCCDDEE", 0, -1, {}},
        SetMacCase{"NameWithABlank", "wlan 0", "02AABBCCDDEE", 0, -1, {}},
        SetMacCase{"EmptyName", "", "02AABBCCDDEE", 0, -1, {}},
        SetMacCase{"MacWithAShellCommand", "wlan0", "0;reboot;#12", 0, -1, {}},
        SetMacCase{"MacOfElevenDigits", "wlan0", "02AABBCCDDE", 0, -1, {}},
        SetMacCase{"MacOfThirteenDigits", "wlan0", "02AABBCCDDEEF", 0, -1, {}},
        SetMacCase{"MacWithColons", "wlan0", "02:AA:BB:CC:DD", 0, -1, {}}),
    [](const testing::TestParamInfo<SetMacCase>& info) { return std::string(info.param.name); });

// ---- SSID and passphrase ----

class NetcfgSsid : public NetcfgUtils {
protected:
    void SetUp() override
    {
        NetcfgUtils::SetUp();
        init(0);
        // Written after the start, so the tests read these contents whatever the start left under
        // the same names.
        for (const char* name : {"hostapd_wlan0.conf", "hostapd_wlan1.conf"})
            m_box.writeFile(std::string("/opt/config/") + name,
                            vxtest::readHostFile(kData + "/" + name));
    }

    // The record a command fills, from a record of 'x's.
    int read(uint32_t cmd, vx_netcfg_ssid_rec_t* rec)
    {
        memset(rec, 'x', sizeof(*rec));
        return vx_netcfg_ctrl(m_handle, cmd, rec, sizeof(*rec));
    }
};

TEST_F(NetcfgSsid, SelectorsReadTheirAccessPointsFiles)
{
    struct Case {
        uint32_t cmd;
        const char* ssid;
        const char* passphrase;
    };
    // The last two selectors expect the same network; only the first reads the other access point.
    for (const Case& c : {Case{EM_NETCFG_GET_24G_SSID_PWD, "VXN_A", "mkvr7051"},
                          Case{EM_NETCFG_GET_APP_SSID_PWD, "VXN_3300100", "tqxnrwvm"},
                          Case{EM_NETCFG_GET_5G_SSID_PWD, "VXN_3300100", "tqxnrwvm"}}) {
        vx_netcfg_ssid_rec_t rec;
        ASSERT_EQ(read(c.cmd, &rec), 0) << c.cmd;
        EXPECT_EQ(rec.spare, 'x') << "the spare byte is not written";
        // Compares the whole field, so the bytes behind the text must be NUL: "VXN_A" in 12 bytes
        // is five characters and seven NULs, with none of the 'x' filling left.
        EXPECT_EQ(std::string(rec.ssid, sizeof(rec.ssid)),
                  std::string(c.ssid) + std::string(sizeof(rec.ssid) - strlen(c.ssid), '\0'));
        EXPECT_EQ(std::string(rec.passphrase, sizeof(rec.passphrase)),
                  std::string(c.passphrase) +
                      std::string(sizeof(rec.passphrase) - strlen(c.passphrase), '\0'));
    }
    char ssid[12];
    memset(ssid, 'x', sizeof(ssid));
    EXPECT_EQ(vx_netcfg_ctrl(m_handle, EM_NETCFG_GET_SSID, ssid, sizeof(ssid)), 0);
    EXPECT_EQ(std::string(ssid, sizeof(ssid)), std::string("VXN_A\0\0\0\0\0\0\0", 12));
    // Goes through every captured line at any level, since a passphrase must not reach the log
    // even in a debug message.
    for (const vxtest::LogLine& line : m_log.lines())
        for (const char* secret : {"mkvr7051", "tqxnrwvm"})
            EXPECT_EQ(line.message.find(secret), std::string::npos) << line.message;
}

TEST_F(NetcfgSsid, FieldsOfAFileEditedByHandStayWithinTheRecord)
{
    // A full 16-character passphrase has no NUL in its field; a long SSID is cut at 11.
    std::string conf = vxtest::readHostFile(kData + "/hostapd_wlan1.conf");
    // The counts 16 and 23 are the lengths of the texts searched for, so exactly those are
    // replaced. If the data file no longer held them, find() would give npos and replace() would
    // throw.
    conf.replace(conf.find("ssid=VXN_3300100"), 16, "ssid=ABCDEFGHIJKLMNOP");
    conf.replace(conf.find("wpa_passphrase=tqxnrwvm"), 23, "wpa_passphrase=0123456789abcdefXYZ");
    m_box.writeFile("/opt/config/hostapd_wlan1.conf", conf);
    vx_netcfg_ssid_rec_t rec;
    ASSERT_EQ(read(EM_NETCFG_GET_5G_SSID_PWD, &rec), 0);
    EXPECT_EQ(std::string(rec.ssid, sizeof(rec.ssid)), std::string("ABCDEFGHIJK\0", 12));
    // All 16 bytes are taken by the first 16 of 19 characters. The field then has no terminator,
    // so it must be read by its size and never as a C string.
    EXPECT_EQ(std::string(rec.passphrase, sizeof(rec.passphrase)), "0123456789abcdef");
}

TEST(NetcfgConfValue, ScansAsTheReadersDo)
{
    std::string value;
    // The value runs from the first '=' to the line feed, at most as many characters as the limit.
    // Each success replaces the string rather than adding to it, as the "0" after "VXN_A" shows.
    EXPECT_TRUE(vx_netcfg_conf_value("ssid=VXN_A\n", 11, &value));
    EXPECT_EQ(value, "VXN_A");
    // The key isn't looked at: this line also contains "ssid=", so picking the right line is up to
    // the caller.
    EXPECT_TRUE(vx_netcfg_conf_value("ignore_broadcast_ssid=0", 11, &value));
    EXPECT_EQ(value, "0");
    EXPECT_TRUE(vx_netcfg_conf_value("a=b=c\nd", 11, &value));
    EXPECT_EQ(value, "b=c");
    EXPECT_TRUE(vx_netcfg_conf_value("ssid=0123456789abc", 11, &value));
    EXPECT_EQ(value, "0123456789a");
    // There must be at least one character before the '=' and one after it, so an empty key and an
    // empty value both fail.
    for (const char* line : {"=VXN_A", "ssid=\n", "ssid", ""})
        EXPECT_FALSE(vx_netcfg_conf_value(line, 11, &value)) << line;
}

TEST_F(NetcfgSsid, AMissingFileOrLineLeavesTheRecord)
{
    // The SSID line is there and only the passphrase is missing, yet the SSID field must keep its
    // 'x's: the record is filled only when both values were found.
    m_box.writeFile("/opt/config/hostapd_wlan0.conf", "interface=wlan0\nssid=VXN_A\n");
    vx_netcfg_ssid_rec_t rec;
    EXPECT_EQ(read(EM_NETCFG_GET_24G_SSID_PWD, &rec), -1) << "no passphrase line";
    EXPECT_EQ(std::string(rec.ssid, sizeof(rec.ssid)), std::string(12, 'x'));
    EXPECT_TRUE(m_log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "vx_netcfg_get_pwd cmd:"));
    std::remove(m_box.path("/opt/config/hostapd_wlan1.conf").c_str());
    EXPECT_EQ(read(EM_NETCFG_GET_5G_SSID_PWD, &rec), -1);
    // 28 is one byte short of the record of 12, 16 and 1 bytes, so the call must refuse it.
    EXPECT_EQ(vx_netcfg_get_ssid_pwd(&rec, 28, 0), -1);
    EXPECT_TRUE(m_log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "Bad param."));
    EXPECT_EQ(vx_netcfg_get_ssid(nullptr, 12), -1);
    EXPECT_TRUE(m_log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "netcfg get ssid param error"));
}

}  // namespace
