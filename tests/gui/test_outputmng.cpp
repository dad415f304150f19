// The SDI output control: the video mode to serializer request table, the kept mode, freezing
// the last frame, the HDR trigger and the serializer's power line, against the board's model of
// the serializer's driver.
#include "VXOutputMng.h"

#include "LogCapture.h"
#include "board_sim.h"
#include "vx_misc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Requests = std::vector<std::string>;
using vxtest::LogCapture;

// The manager with its device open and the mode it applied back at its start value.
class OutputMng : public testing::Test {
protected:
    void SetUp() override
    {
        boardsim::reset();
        m_serializer = boardsim::sdi_serializer();
        ASSERT_TRUE(m_serializer);
        ASSERT_EQ(mng()->Init(), 1);
        // 2 is neither of the values the no-input tests set, 0 and 1.
        mng()->SetFreezeStatus(2);
        // The manager is a single instance that outlives each test, and a mode equal to the one it
        // holds sends nothing. 70 is in no case of the table, so the first mode a test sets counts
        // as a change.
        mng()->SetGs2972Handle(70);  // the mode of the process start
        // Drops what the set-up itself sent and logged, so that a test can compare the whole
        // request list with its own calls.
        m_serializer->clear_requests();
        m_log.clear();
    }
    void TearDown() override
    {
        mng()->CleanUp();
        boardsim::reset();
    }

    static CVXOutputMng* mng() { return CVXOutputMng::instance(); }
    Requests requests() const { return m_serializer->requests(); }
    bool logged(log4cplus::LogLevel level, const std::string& text) const
    {
        return m_log.contains("gui.output", level, text);
    }

    // Shared ownership keeps the model readable after a test unregisters it from the board.
    std::shared_ptr<boardsim::SdiSerializerModel> m_serializer;
    LogCapture m_log;
};

// rate3G is the second number of the 0x1004 request: 1 for modes 15, 16 and 46, 0 for the others.
// It is also given for unsupported modes, because their rate request is still sent.
struct ModeCase {
    const char* name;
    VX_VI_MODE_E mode;
    uint32_t rate3G;
    bool supported;
};

class OutputMngModes : public OutputMng, public testing::WithParamInterface<ModeCase> {};

// Mode 15 must give "0x1004 {0, 1}", "0x1001 15" and "0x1002 15", in that order, and return 1.
// Mode 12 gives only "0x1004 {0, 0}", then the error line and 0: the rate goes out before the mode
// is refused.
TEST_P(OutputMngModes, SetsTheRateAndInsertsThePayloadOfASupportedMode)
{
    const ModeCase& mode = GetParam();
    const std::string rate = "0x1004 {0, " + std::to_string(mode.rate3G) + "}";
    const std::string failure =
        "_SetGs2972Res failed!!!, nosupport vimode:" + std::to_string(mode.mode);
    if (mode.supported) {
        EXPECT_EQ(mng()->SetGs2972Handle(mode.mode), 1);
        const std::string payload = " " + std::to_string(mode.mode);
        EXPECT_EQ(requests(), (Requests{rate, "0x1001" + payload, "0x1002" + payload}));
        EXPECT_FALSE(logged(log4cplus::ERROR_LOG_LEVEL, failure));
    } else {
        EXPECT_EQ(mng()->SetGs2972Handle(mode.mode), 0);
        EXPECT_EQ(requests(), Requests{rate});
        EXPECT_TRUE(logged(log4cplus::ERROR_LOG_LEVEL, failure));
    }
    EXPECT_TRUE(logged(log4cplus::DEBUG_LOG_LEVEL, "-------gs2972-----ext_res = " +
                                                       std::to_string(mode.mode) + "------------"));
}

// Several refused modes sit right beside accepted ones (12 and 13, 22 and 23, 33 and 34, 57 and
// 58), so a supported range that grows or shrinks by one at these edges fails a case.
INSTANTIATE_TEST_SUITE_P(
    Modes, OutputMngModes,
    testing::Values(ModeCase{"P1080At60", 15, 1, true}, ModeCase{"P1080At59_94", 16, 1, true},
                    ModeCase{"P1080At50", 46, 1, true}, ModeCase{"Mode13", 13, 0, true},
                    ModeCase{"Mode14", 14, 0, true}, ModeCase{"Mode17", 17, 0, true},
                    ModeCase{"Mode22", 22, 0, true}, ModeCase{"Mode34", 34, 0, true},
                    ModeCase{"Mode45", 45, 0, true}, ModeCase{"Mode47", 47, 0, true},
                    ModeCase{"Mode57", 57, 0, true}, ModeCase{"Mode1", 1, 0, false},
                    ModeCase{"Mode12", 12, 0, false}, ModeCase{"Mode23", 23, 0, false},
                    ModeCase{"Mode25", 25, 0, false}, ModeCase{"Mode33", 33, 0, false},
                    ModeCase{"Mode58", 58, 0, false}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// The repeated call still returns 1, so a caller cannot tell from the result whether the driver
// was reached.
TEST_F(OutputMng, TheSameModeAgainSendsNothing)
{
    ASSERT_EQ(mng()->SetGs2972Handle(15), 1);
    m_serializer->clear_requests();
    EXPECT_EQ(mng()->SetGs2972Handle(15), 1);
    EXPECT_TRUE(requests().empty());
}

TEST_F(OutputMng, NoInputKeepsTheSerializerWhileTheLastFrameStays)
{
    // A supported mode is applied first, so that there is a setting for mode 0, no input, to leave
    // alone.
    ASSERT_EQ(mng()->SetGs2972Handle(47), 1);
    m_serializer->clear_requests();
    mng()->SetFreezeStatus(0);
    EXPECT_TRUE(logged(log4cplus::DEBUG_LOG_LEVEL, "m_u8ClearLastFrame = 0------------"));
    EXPECT_EQ(mng()->SetGs2972Handle(0), 1);
    EXPECT_TRUE(logged(log4cplus::DEBUG_LOG_LEVEL, "doesn't change gs2972"));
    EXPECT_TRUE(requests().empty());
}

TEST_F(OutputMng, NoInputSetsUp1080p60WhenTheLastFrameIsCleared)
{
    ASSERT_EQ(mng()->SetGs2972Handle(47), 1);
    m_serializer->clear_requests();
    mng()->SetFreezeStatus(1);
    EXPECT_EQ(mng()->SetGs2972Handle(0), 1);
    // Mode 0 is sent as mode 15, both in the rate and in the two payload requests; the 47 set
    // before has rate 0, so the rate changes as well.
    EXPECT_EQ(requests(), (Requests{"0x1004 {0, 1}", "0x1001 15", "0x1002 15"}));
    EXPECT_FALSE(logged(log4cplus::DEBUG_LOG_LEVEL, "doesn't change gs2972"));
}

TEST_F(OutputMng, WithoutTheDeviceNothingIsSentAndZeroReturned)
{
    // SetUp has opened the device, so it is closed before its model goes away. The next Init still
    // returns 1 without a device; the failure shows only when a mode is set, with fd -1 in the
    // log.
    mng()->CleanUp();
    boardsim::unregister_model("/dev/gs2972");
    EXPECT_EQ(mng()->Init(), 1);
    EXPECT_EQ(mng()->SetGs2972Handle(15), 0);
    EXPECT_TRUE(logged(log4cplus::ERROR_LOG_LEVEL, "gs2972(fd:-1) no init!!!"));
    EXPECT_TRUE(requests().empty());
}

TEST_F(OutputMng, ATriggerGoesToTheDriverOnlyWhenItChanges)
{
    // The value left by an earlier test is unknown, so this first call may or may not send a
    // request. It only fixes the start at 7, and its traces are cleared before the checks.
    mng()->SetGs2972Trigger(7);
    m_serializer->clear_requests();
    m_log.clear();
    mng()->SetGs2972Trigger(7);
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(m_log.find("gui.output", "trigger set").empty());
    mng()->SetGs2972Trigger(200);
    EXPECT_EQ(requests(), Requests{"0x1005 200"});
    EXPECT_TRUE(logged(log4cplus::DEBUG_LOG_LEVEL, "trigger set 200"));
}

TEST_F(OutputMng, ResetDrivesTheSerializersPowerLine)
{
    EXPECT_EQ(mng()->Reset(1), 1);
    EXPECT_EQ(vx_gpio_get(4, 0x20), 0x20);
    EXPECT_TRUE(logged(log4cplus::DEBUG_LOG_LEVEL, "set Gs2972 Power #####GPIO:4 5, value : 1"));
    EXPECT_EQ(mng()->Reset(0), 1);
    EXPECT_EQ(vx_gpio_get(4, 0x20), 0);
}

}  // namespace
