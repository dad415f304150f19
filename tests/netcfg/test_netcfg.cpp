// The Wi-Fi library's frame: the life cycle of its instance, the dispatch of commands by the low
// byte of their id with the length each command's argument must have, and the events raised to
// the user (queries keep their presets when the user does not answer; the library lock is free
// while a handler runs).
#include "BoxRoot.h"
#include "EarlierStart.h"
#include "LogCapture.h"
#include "NetcfgRecordingUser.h"
#include "RadioDriver.h"
#include "vx_netcfg.h"
#include "vx_netcfg_ap.h"
#include "vx_netcfg_events.h"
#include "vx_netcfg_inst.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const char* const kLogger = "system.netcfg";

// An initialised instance, on a box whose radios come up, whose events go to a recording user.
class NetcfgFrame : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_radio.ok()) << m_radio.why();
        vxtest::prepareAnEarlierStartsFiles();
        vx_netcfg_cfg_t cfg = {};
        cfg.event_cb = &vxtest::NetcfgRecordingUser::handle;
        cfg.user = &m_user;
        ASSERT_EQ(vx_netcfg_init(&m_handle, &cfg), 0);
        vxtest::waitForTheFiveGhzStart();
    }
    void TearDown() override
    {
        if (m_handle != nullptr) {
            EXPECT_EQ(vx_netcfg_deinit(m_handle), 0);
        }
    }

    int ctrl(uint32_t cmd, void* data, int len) { return vx_netcfg_ctrl(m_handle, cmd, data, len); }

    vxtest::BoxRoot m_box;
    vxtest::RadioDriver m_radio{m_box};
    vxtest::LogCapture m_log;
    vxtest::NetcfgRecordingUser m_user;
    vx_netcfg_inst_t* m_handle = nullptr;
};

TEST_F(NetcfgFrame, LifeCycleAnswersEachRepeatAndLogsIt)
{
    ASSERT_TRUE(m_log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, "netcfg init successed!!"));
    struct Step {
        const char* what;
        int (*call)(vx_netcfg_inst_t*);
        const char* logged;
    };
    const Step steps[] = {
        {"start", vx_netcfg_start, "netcfg start successed!!"},
        {"start twice", vx_netcfg_start, "already start"},
        {"stop", vx_netcfg_stop, "netcfg stop successed!!"},
        {"stop twice", vx_netcfg_stop, "already stop"},
        {"start again", vx_netcfg_start, "netcfg start successed!!"},
    };
    for (const Step& step : steps) {
        m_log.clear();
        EXPECT_EQ(step.call(m_handle), 0) << step.what;
        EXPECT_FALSE(m_log.find(kLogger, step.logged).empty()) << step.what;
    }
    // Deinit of a started instance stops it first.
    m_log.clear();
    EXPECT_EQ(vx_netcfg_deinit(m_handle), 0);
    m_handle = nullptr;
    EXPECT_FALSE(m_log.find(kLogger, "netcfg deinit successed!!").empty());
}

TEST(NetcfgLifeCycle, RefusesWhatIsMissingOrNotInitialised)
{
    vxtest::LogCapture log;
    vx_netcfg_inst_t* handle = nullptr;
    EXPECT_EQ(vx_netcfg_init(&handle, nullptr), -1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "bad param!"));
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(vx_netcfg_start(nullptr), -1);
    EXPECT_EQ(vx_netcfg_stop(nullptr), -1);
    EXPECT_EQ(vx_netcfg_deinit(nullptr), -1);
    EXPECT_EQ(vx_netcfg_ctrl(nullptr, EM_NETCFG_GET_MCS, nullptr, 0), -1);

    // A handle of an instance that was never initialised.
    vx_netcfg_inst_t never{};
    for (auto call : {vx_netcfg_stop, vx_netcfg_start, vx_netcfg_deinit}) {
        log.clear();
        EXPECT_EQ(call(&never), -1);
        EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "not init"));
    }
}

TEST_F(NetcfgFrame, OnlyTheLowByteOfTheIdCounts)
{
    vx_netcfg_scan_req_t req = {};
    EXPECT_EQ(ctrl(0x102, &req, sizeof(req)), 0);  // a scan of the full 344-byte request
    EXPECT_NE(m_handle->scan, nullptr);
    EXPECT_EQ(ctrl(0x303, nullptr, 0), 0);  // and its stop
    EXPECT_EQ(m_handle->scan, nullptr);
    EXPECT_TRUE(m_log.find(kLogger, "not support cmd").empty());
}

TEST_F(NetcfgFrame, UnsupportedIdsAreLoggedWithTheirLowByte)
{
    for (uint32_t id : {4u, 5u, 12u, 13u, 15u, 22u, 24u, 27u, 29u, 33u, 34u, 44u, 0xffu, 0x304u}) {
        m_log.clear();
        uint32_t word = 0;
        EXPECT_EQ(ctrl(id, &word, sizeof(word)), -1) << id;
        char text[32];
        snprintf(text, sizeof(text), "not support cmd: #%02x!", id & 0xff);
        EXPECT_TRUE(m_log.contains(kLogger, log4cplus::WARN_LOG_LEVEL, text)) << text;
    }
}

// A command given an argument of some length: whether it reaches the work behind it (which
// logs that it is not in this build, or logs as the interface utilities and the access points
// do) or is refused
// before it reads the argument.
struct LengthCase {
    const char* name;
    uint32_t cmd;
    int len;
    bool reachesWork;
};

class NetcfgArgumentLength : public NetcfgFrame, public testing::WithParamInterface<LengthCase> {};

TEST_P(NetcfgArgumentLength, IsCheckedBeforeTheArgumentIsRead)
{
    const LengthCase& c = GetParam();
    // Exactly the length given, on the heap: a read past it is a finding of AddressSanitizer.
    std::vector<uint8_t> argument(size_t(c.len), 0);
    // Without the access points' files the work behind a command fails, and says so.
    for (const char* file : {VX_HOSTAPD_24G_CONF, VX_HOSTAPD_5G_CONF})
        std::remove(m_box.path(file).c_str());
    m_log.clear();
    EXPECT_EQ(ctrl(c.cmd, argument.empty() ? nullptr : argument.data(), c.len), -1);
    const bool worked = !m_log.find(kLogger, "not available in this build").empty() ||
                        !m_log.find("sys.netcfgutils4019", "").empty() ||
                        !m_log.find("root", "").empty();
    EXPECT_EQ(worked, c.reachesWork);
    EXPECT_EQ(!m_log.find(kLogger, "bad param").empty(), !c.reachesWork);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, NetcfgArgumentLength,
    testing::Values(LengthCase{"ScanRequestShort", EM_NETCFG_START_SCAN, 343, false},
                    LengthCase{"ScanRequestLong", EM_NETCFG_START_SCAN, 345, false},
                    LengthCase{"ScanRequestMissing", EM_NETCFG_START_SCAN, 0, false},
                    LengthCase{"Get24gSsidShort", EM_NETCFG_GET_24G_SSID_PWD, 28, false},
                    LengthCase{"Get24gSsid", EM_NETCFG_GET_24G_SSID_PWD, 29, true},
                    LengthCase{"GetAppSsidLong", EM_NETCFG_GET_APP_SSID_PWD, 30, false},
                    LengthCase{"GetAppSsid", EM_NETCFG_GET_APP_SSID_PWD, 29, true},
                    LengthCase{"Get5gSsidShort", EM_NETCFG_GET_5G_SSID_PWD, 12, false},
                    LengthCase{"Get5gSsid", EM_NETCFG_GET_5G_SSID_PWD, 29, true},
                    LengthCase{"Set5gSsidShort", EM_NETCFG_SET_5G_SSID_PWD, 28, false},
                    LengthCase{"Set5gSsid", EM_NETCFG_SET_5G_SSID_PWD, 29, true},
                    LengthCase{"GetMacShort", EM_NETCFG_GET_MAC, 23, false},
                    LengthCase{"GetMac", EM_NETCFG_GET_MAC, 24, true},
                    LengthCase{"SetMacShort", EM_NETCFG_SET_MAC, 23, false},
                    LengthCase{"SetMacWithoutFlag", EM_NETCFG_SET_MAC, 24, true},
                    LengthCase{"SetMacWithFlag", EM_NETCFG_SET_MAC, 25, true},
                    LengthCase{"GroupIdShort", EM_NETCFG_SET_GROUP_ID, 56, false},
                    LengthCase{"GroupIdLong", EM_NETCFG_SET_GROUP_ID, 58, false},
                    LengthCase{"GroupId", EM_NETCFG_SET_GROUP_ID, 57, true}),
    [](const testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

TEST_F(NetcfgFrame, ChannelCommandsWithoutAWordAreRefused)
{
    struct Refusal {
        uint32_t cmd;
        const char* logged;
    };
    for (const Refusal& r : {Refusal{EM_NETCFG_SET_24G_CHANNEL, "Bad param."},
                             Refusal{EM_NETCFG_SET_5G_CHANNEL, "Bad param."},
                             Refusal{EM_NETCFG_SET_MONITOR_CHANNEL, "set channel param error"},
                             Refusal{EM_NETCFG_GET_CHANLOAD, "param error."}}) {
        m_log.clear();
        uint8_t shortWord[3] = {};
        EXPECT_EQ(ctrl(r.cmd, nullptr, 4), -1) << r.cmd;
        EXPECT_EQ(ctrl(r.cmd, shortWord, sizeof(shortWord)), -1) << r.cmd;
        EXPECT_EQ(m_log.find(kLogger, r.logged).size(), 2u) << r.cmd;
    }
}

TEST_F(NetcfgFrame, QueriesWithoutAnAnswerKeepTheirPresets)
{
    // Command 10 before the 5 GHz start command was issued.
    vx_set_ap_monitor_status(0);
    uint32_t channel = 77;
    EXPECT_EQ(ctrl(EM_NETCFG_GET_5G_CHANNEL, &channel, sizeof(channel)), 0);
    EXPECT_EQ(channel, 0u);
    // Stopping a scan when none runs.
    EXPECT_EQ(ctrl(EM_NETCFG_STOP_SCAN, nullptr, 0), 0);

    EXPECT_EQ(vx_get_netcomm_init_status(m_handle), 0);
    int status = 5;
    EXPECT_EQ(vx_get_netcomm_connect_status(m_handle, &status), 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(m_user.events.size(), 2u);
    EXPECT_EQ(m_user.events[0].id, EM_UCMD_GET_NETCOMM_INIT_STATUS);
    EXPECT_EQ(m_user.events[0].data, std::vector<uint8_t>(4, 0));
    EXPECT_EQ(m_user.events[1].id, EM_UCMD_GET_NETCOMM_STATUS);
    EXPECT_EQ(m_user.events[1].data, std::vector<uint8_t>(8, 0));
}

TEST(NetcfgEvents, WithoutACallbackQueriesKeepTheirPresets)
{
    vxtest::BoxRoot box;
    vxtest::RadioDriver radio(box);
    ASSERT_TRUE(radio.ok()) << radio.why();
    vxtest::prepareAnEarlierStartsFiles();
    vx_netcfg_cfg_t cfg = {};
    vx_netcfg_inst_t* handle = nullptr;
    ASSERT_EQ(vx_netcfg_init(&handle, &cfg), 0);
    vxtest::waitForTheFiveGhzStart();
    EXPECT_EQ(vx_get_netcomm_init_status(handle), 0);
    int status = 5;
    EXPECT_EQ(vx_get_netcomm_connect_status(handle, &status), 0);
    EXPECT_EQ(status, 0);
    int mode = -1;
    EXPECT_EQ(vx_netcfg_get_transmode(handle, &mode), 0);
    EXPECT_EQ(mode, -1);
    EXPECT_EQ(vx_netcfg_deinit(handle), 0);
}

// One raiser: the event it raises, the bytes the user gets, and what the caller gets back from
// a user that writes 1 into the first word of a query (and 1 into the second of event 9).
struct RaiserCase {
    const char* name;
    std::function<int(vx_netcfg_inst_t*)> raise;  // what the caller gets back
    VX_NETCFG_UCMD_E event;
    std::vector<uint8_t> handedIn;
    int answered;
};

std::vector<uint8_t> word(int32_t value)
{
    std::vector<uint8_t> bytes(4);
    memcpy(bytes.data(), &value, 4);
    return bytes;
}

class NetcfgRaiser : public NetcfgFrame, public testing::WithParamInterface<RaiserCase> {};

TEST_P(NetcfgRaiser, ReachesTheUser)
{
    const RaiserCase& c = GetParam();
    m_user.answer = [](VX_NETCFG_UCMD_E id, void* data, uint32_t len) {
        const int32_t one = 1;
        if (id == EM_UCMD_GET_NETCOMM_STATUS && len == 8)
            memcpy(static_cast<uint8_t*>(data) + 4, &one, 4);
        else if (len == 4)
            memcpy(data, &one, 4);
    };
    EXPECT_EQ(c.raise(m_handle), c.answered);
    ASSERT_EQ(m_user.events.size(), 1u);
    EXPECT_EQ(m_user.events[0].id, c.event);
    EXPECT_EQ(m_user.events[0].len, c.handedIn.size());
    EXPECT_EQ(m_user.events[0].data, c.handedIn);
}

INSTANTIATE_TEST_SUITE_P(
    Events, NetcfgRaiser,
    testing::Values(RaiserCase{"GetTransMode",
                               [](vx_netcfg_inst_t* h) {
                                   int mode = 7;
                                   vx_netcfg_get_transmode(h, &mode);
                                   return mode;
                               },
                               EM_UCMD_GET_TRANS_MODE, word(7), 1},
                    RaiserCase{"NotifyTransMode",
                               [](vx_netcfg_inst_t* h) { return vx_netcfg_notify_transmode(h, 1); },
                               EM_UCMD_SET_MODE_RESULT, word(1), 0},
                    RaiserCase{"NotifyMode",
                               [](vx_netcfg_inst_t* h) { return vx_netcfg_notify_mode(h, 0); },
                               EM_UCMD_NOTIFY_MODE, word(0), 0},
                    RaiserCase{"GetBindRestartFlag",
                               [](vx_netcfg_inst_t* h) {
                                   int flag = 0;
                                   vx_netcfg_get_bind_restart_flag(h, &flag);
                                   return flag;
                               },
                               EM_UCMD_GET_BIND_RESTART_FLAG, word(0), 1},
                    RaiserCase{"SetBindRestartFlag",
                               [](vx_netcfg_inst_t* h) {
                                   int flag = 3;
                                   return vx_netcfg_set_bind_restart_flag(h, &flag);
                               },
                               EM_UCMD_SET_BIND_RESTART_FLAG, word(3), 0},
                    RaiserCase{"GetConnectStatus",
                               [](vx_netcfg_inst_t* h) {
                                   int status = 0;
                                   vx_get_netcomm_connect_status(h, &status);
                                   return status;
                               },
                               EM_UCMD_GET_NETCOMM_STATUS, std::vector<uint8_t>(8, 0), 1},
                    RaiserCase{"GetInitStatus",
                               [](vx_netcfg_inst_t* h) { return vx_get_netcomm_init_status(h); },
                               EM_UCMD_GET_NETCOMM_INIT_STATUS, word(0), 1}),
    [](const testing::TestParamInfo<RaiserCase>& info) { return std::string(info.param.name); });

TEST_F(NetcfgFrame, TheLibraryLockIsFreeWhileAHandlerRuns)
{
    // The handler has another thread command the library, which takes the library lock, and
    // waits for it: that returns only when the raiser does not hold the lock.
    std::future_status commanded = std::future_status::deferred;
    m_user.answer = [&](VX_NETCFG_UCMD_E, void*, uint32_t) {
        auto other = std::async(std::launch::async, [this] {
            vx_netcfg_rx_bind_t bind = {};
            return ctrl(EM_NETCFG_SET_RX_BIND_INFO, &bind, sizeof(bind));
        });
        commanded = other.wait_for(30s);
        if (commanded != std::future_status::ready)
            std::abort();  // the raiser holds the lock: the other thread cannot finish
    };
    vx_netcfg_notify_transmode(m_handle, 0);
    EXPECT_EQ(commanded, std::future_status::ready);
}

}  // namespace
