// The Wi-Fi library's channel commands and driver figures on a box with its simulated driver:
// what the driver file, the command log and iw show after a channel change, the settle wait on
// the process clock, and the receive rate and channel load read back from the driver's files.
#include "BoxRoot.h"
#include "EarlierStart.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "Polling.h"
#include "RadioDriver.h"
#include "vx_exec.h"
#include "vx_netcfg.h"
#include "vx_netcfg_radio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <regex>
#include <string>

namespace {

using namespace std::chrono_literals;

const char* const kLogger = "system.netcfg";
const char* const kChangeFile = "/proc/net/rtl88x2cu_5G/wlan1/change_bss_chbw";

// A box with its radio driver and an initialised library instance.
class NetcfgRadio : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_radio.ok()) << m_radio.why();
        vxtest::prepareAnEarlierStartsFiles();
        vx_netcfg_cfg_t cfg = {};
        ASSERT_EQ(vx_netcfg_init(&m_handle, &cfg), 0);
        vxtest::afterTheStart(m_box);
    }
    void TearDown() override { EXPECT_EQ(vx_netcfg_deinit(m_handle), 0); }

    int ctrlWord(uint32_t cmd, uint32_t word)
    {
        return vx_netcfg_ctrl(m_handle, cmd, &word, sizeof(word));
    }

    // wlan1's channel as the box's iw shows it, 0 when it shows none.
    int iwChannel() const
    {
        std::string info;
        vx_exec_capture({"iw", "dev", "wlan1", "info"}, &info);
        std::smatch found;
        return std::regex_search(info, found, std::regex("\tchannel ([0-9]+) "))
                   ? std::stoi(found[1])
                   : 0;
    }

    size_t commandCount(const std::string& line) const
    {
        auto commands = m_box.commands();
        return size_t(std::count(commands.begin(), commands.end(), line));
    }

    vxtest::BoxRoot m_box;
    vxtest::RadioDriver m_radio{m_box};
    vxtest::LogCapture m_log;
    vx_netcfg_inst_t* m_handle = nullptr;
};

// A channel command on wlan1 of a given type and channel, and what must follow.
struct ChannelCase {
    const char* name;
    uint32_t cmd;
    uint32_t channel;
    const char* type;  // of wlan1 before
    int result;
    const char* written;  // what the driver file holds afterwards
    const char* iwLine;   // the iw command run, "" when none
    int channelAfter;     // as iw shows it
    const char* logged;   // "" when nothing particular
};

class NetcfgChannel : public NetcfgRadio, public testing::WithParamInterface<ChannelCase> {};

TEST_P(NetcfgChannel, MovesWlan1AsTheDriverAndIwShow)
{
    const ChannelCase& c = GetParam();
    m_radio.set("wlan1", "type", c.type);
    m_radio.set("wlan1", "channel", "44");
    m_radio.set("wlan1", "width", "ht20");

    EXPECT_EQ(ctrlWord(c.cmd, c.channel), c.result);

    EXPECT_EQ(m_box.readFile(kChangeFile), c.written);
    const std::string iwLine = "iw dev wlan1 set channel " + std::to_string(c.channel) + " HT40+";
    EXPECT_EQ(commandCount(iwLine), *c.iwLine != '\0' ? 1u : 0u);
    // The driver applies a write to its file on its own time.
    EXPECT_TRUE(vxtest::eventually([&] { return iwChannel() == c.channelAfter; }, 30s,
                                   std::chrono::milliseconds(20)))
        << "iw shows channel " << iwChannel();
    if (*c.logged != '\0') {
        EXPECT_TRUE(m_log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, c.logged));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, NetcfgChannel,
    testing::Values(ChannelCase{"AccessPointTo149", EM_NETCFG_SET_5G_CHANNEL, 149, "AP", 0,
                                "149 0 0 /\n", "", 149, ""},
                    // The channel byte is unsigned: 165 is a channel, not a negative number.
                    ChannelCase{"AccessPointTo165", EM_NETCFG_SET_5G_CHANNEL, 165, "AP", 0,
                                "165 0 0 /\n", "", 165, ""},
                    ChannelCase{"AccessPointTo35", EM_NETCFG_SET_5G_CHANNEL, 35, "AP", -1, "", "",
                                44, "set 5G unicast wifi channel error"},
                    ChannelCase{"MonitorTo36", EM_NETCFG_SET_MONITOR_CHANNEL, 36, "monitor", 0, "",
                                "iw", 36, ""},
                    // CN opens no 40 MHz partner above 165: iw refuses.
                    ChannelCase{"MonitorTo165", EM_NETCFG_SET_MONITOR_CHANNEL, 165, "monitor", -1,
                                "", "iw", 44, ""},
                    ChannelCase{"MonitorTo35", EM_NETCFG_SET_MONITOR_CHANNEL, 35, "monitor", -1, "",
                                "", 44, "set wifi channel error: channel:35"},
                    ChannelCase{"MonitorTo166", EM_NETCFG_SET_MONITOR_CHANNEL, 166, "monitor", -1,
                                "", "", 44, "set wifi channel error: channel:166"},
                    // iw takes a channel only on a monitor interface.
                    ChannelCase{"AccessPointAsMonitorTo36", EM_NETCFG_SET_MONITOR_CHANNEL, 36, "AP",
                                -1, "", "iw", 44, ""}),
    [](const testing::TestParamInfo<ChannelCase>& info) { return std::string(info.param.name); });

class Netcfg24gChannel : public NetcfgRadio, public testing::WithParamInterface<uint32_t> {};

TEST_P(Netcfg24gChannel, OutOfRangeLogsWaitsASecondOnTheClockAndFails)
{
    vxtest::FakeClock clock;
    const uint32_t channel = GetParam();
    auto result = std::async(std::launch::async,
                             [&] { return ctrlWord(EM_NETCFG_SET_24G_CHANNEL, channel); });
    EXPECT_EQ(result.wait_for(200ms), std::future_status::timeout);
    clock.advance(999ms);
    EXPECT_EQ(result.wait_for(200ms), std::future_status::timeout);
    clock.advance(1ms);
    ASSERT_EQ(result.wait_for(vxtest::realTimeLimit(30s)), std::future_status::ready);
    EXPECT_EQ(result.get(), -1);
    EXPECT_TRUE(m_log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "set 2.4G wifi channel error"));
    EXPECT_EQ(m_box.commands().size(), 0u) << "no restart of the access point";
}

INSTANTIATE_TEST_SUITE_P(Channels, Netcfg24gChannel, testing::Values(0u, 14u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "Channel" + std::to_string(info.param);
                         });

// wlan1's receive rate as the driver prints it, and the rate code of command 23.
struct RateCase {
    const char* name;
    const char* rxRate;  // "" : the driver prints no rx_rate line
    int code;
};

class NetcfgRate : public NetcfgRadio, public testing::WithParamInterface<RateCase> {};

TEST_P(NetcfgRate, CodeOfTheDriversReceiveRate)
{
    ASSERT_TRUE(m_radio.setFigures(GetParam().rxRate, ""));
    EXPECT_EQ(vx_netcfg_ctrl(m_handle, EM_NETCFG_GET_MCS, nullptr, 0), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, NetcfgRate,
    testing::Values(RateCase{"Ofdm6M", "OFDM_6M", 0}, RateCase{"Ofdm54M", "OFDM_54M", 7},
                    RateCase{"Vht1ssMcs0", "VHT1SMCS0", 10},
                    RateCase{"Vht2ssMcs9", "VHT2SMCS9", 29}, RateCase{"NotInTheTable", "MCS7", 0},
                    RateCase{"NoLine", "", -1}),
    [](const testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

TEST(NetcfgRateCode, ALineEndIsStrippedOnlyWhenThereIsOne)
{
    EXPECT_EQ(vx_netcfg_rate_code("VHT2SMCS9\n"), 29);
    EXPECT_EQ(vx_netcfg_rate_code("VHT2SMCS9"), 29);
    EXPECT_EQ(vx_netcfg_rate_code("OFDM_9M"), 1);
    EXPECT_EQ(vx_netcfg_rate_code("VHT2SMCS"), 0);
    EXPECT_EQ(vx_netcfg_rate_code(""), 0);
    EXPECT_EQ(vx_netcfg_rate_code("\n"), 0);
}

TEST_F(NetcfgRadio, ChannelLoadIsTheDriversClmFigure)
{
    uint32_t load = 7;
    EXPECT_EQ(vx_netcfg_ctrl(m_handle, EM_NETCFG_GET_CHANLOAD, &load, sizeof(load)), -1)
        << "no CLM line yet";
    EXPECT_EQ(load, 7u);
    ASSERT_TRUE(m_radio.setFigures("", "45"));
    EXPECT_EQ(vx_netcfg_ctrl(m_handle, EM_NETCFG_GET_CHANLOAD, &load, sizeof(load)), 0);
    EXPECT_EQ(load, 45u);
}

}  // namespace
