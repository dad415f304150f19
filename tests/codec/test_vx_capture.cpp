// Video capture and processing wrappers over the simulated SDK: the encode pipeline's bring-up
// and teardown, undo of failed steps, and real pictures flowing from the input to a channel.
#include "vx_ss524v100_sys.h"
#include "vx_ss524v100_vi.h"
#include "vx_ss524v100_vpss.h"

#include "Emulation.h"
#include "LogCapture.h"
#include "SdkSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using vxtest::LogCapture;
using vxtest::SdkSim;

// Selects the calls to compare by the start of their names. Other system calls of the SDK stay out
// of the expected lists.
const std::initializer_list<const char*> kCapturePrefixes = {
    "ss_mpi_vi_", "ss_mpi_vpss_", "ss_mpi_sys_bind", "ss_mpi_sys_unbind"};

// The encode pipeline's order on video input device `dev`, as the video encode module runs it.
void bringUp(int32_t dev, const ss_size& size, uint32_t interlaced)
{
    // A failed ASSERT leaves only this function, not the test that called it. Group 0 passes the
    // input's rate on unchanged and group 1 reduces 60 to 30.
    ASSERT_EQ(vx_vi_create(dev), 0);
    ASSERT_EQ(vx_vi_start_chnl(dev, 0, size.width, size.height, interlaced), 0);
    ASSERT_EQ(vx_vpss_create_grp(0, &size), 0);
    ASSERT_EQ(vx_vpss_start_chn(0, 0, &size, -1, -1), 0);
    ASSERT_EQ(vx_vpss_create_grp(1, &size), 0);
    ASSERT_EQ(vx_vpss_start_chn(1, 0, &size, 60, 30), 0);
    // Both groups take the same input channel: a source may feed several destinations, while a
    // destination accepts one source. Binding comes last, when both ends are running.
    ASSERT_EQ(vx_vpss_bindvi(1, 0, dev, 0), 0);
    ASSERT_EQ(vx_vpss_bindvi(0, 0, dev, 0), 0);
}

// Releases in dependency order: bindings first, then each group's channel before the group, and
// the input last. EXPECT lets the remaining steps run after a failure, so one bad step doesn't
// leave the rest in place.
void tearDown(int32_t dev)
{
    EXPECT_EQ(vx_vpss_unbindvi(1, 0, dev, 0), 0);
    EXPECT_EQ(vx_vpss_unbindvi(0, 0, dev, 0), 0);
    EXPECT_EQ(vx_vpss_stop_chn(1, 0), 0);
    EXPECT_EQ(vx_vpss_destroy_grp(1), 0);
    EXPECT_EQ(vx_vpss_stop_chn(0, 0), 0);
    EXPECT_EQ(vx_vpss_destroy_grp(0), 0);
    EXPECT_EQ(vx_vi_stop_chnl(dev, 0), 0);
    EXPECT_EQ(vx_vi_destroy(dev), 0);
}

class VxCapture : public testing::Test {
protected:
    void SetUp() override
    {
        // The input is chosen before the media system starts. The calls made by the start are then
        // dropped, so that each test sees only its own.
        m_sdk.setInput("1920x1080p60");
        ASSERT_EQ(vx_sys_init(&m_size), 0);
        m_sdk.clearCalls();
    }
    // Must succeed even when a test leaves devices, groups or bindings running, as several here
    // do.
    void TearDown() override { EXPECT_EQ(vx_sys_uninit(), 0); }

    SdkSim m_sdk;
    ss_size m_size = {1920, 1080};
};

TEST_F(VxCapture, BringsUpInOrderAndTearsDownInReverse)
{
    // Created before the bring-up, because the messages checked below are logged during it.
    LogCapture log;
    bringUp(2, m_size, 0);
    // The eight wrappers make 19 SDK calls: four to create the device, three for its channel, two
    // per group, three per group channel and one per binding. A binding reads
    // module:device:channel, so 16:2:0 -> 7:1:0 is input device 2, channel 0, feeding group 1,
    // channel 0.
    const std::vector<std::string> bringUpCalls = {
        "ss_mpi_vi_get_mod_param()",
        "ss_mpi_vi_set_mod_param(vb source 0)",
        "ss_mpi_vi_set_dev_attr(2, intf 1)",
        "ss_mpi_vi_enable_dev(2)",
        "ss_mpi_vi_bind_chn(2, 0)",
        "ss_mpi_vi_set_chn_attr(2, 0, 1920x1080, scan 1, format 27, rate -1/-1)",
        "ss_mpi_vi_enable_chn(2, 0)",
        "ss_mpi_vpss_create_grp(0, 1920x1080, format 27)",
        "ss_mpi_vpss_start_grp(0)",
        "ss_mpi_vpss_get_chn_attr(0, 0)",
        "ss_mpi_vpss_set_chn_attr(0, 0, mode 1, 1920x1080, format 28, rate -1/-1, queue 1)",
        "ss_mpi_vpss_enable_chn(0, 0)",
        "ss_mpi_vpss_create_grp(1, 1920x1080, format 27)",
        "ss_mpi_vpss_start_grp(1)",
        "ss_mpi_vpss_get_chn_attr(1, 0)",
        "ss_mpi_vpss_set_chn_attr(1, 0, mode 1, 1920x1080, format 28, rate 60/30, queue 1)",
        "ss_mpi_vpss_enable_chn(1, 0)",
        "ss_mpi_sys_bind(16:2:0 -> 7:1:0)",
        "ss_mpi_sys_bind(16:2:0 -> 7:0:0)",
    };
    EXPECT_EQ(m_sdk.calls(kCapturePrefixes), bringUpCalls);
    EXPECT_TRUE(
        log.contains("codec.vi", log4cplus::TRACE_LOG_LEVEL, "vx_vi_create Dev[2] successed."));
    EXPECT_TRUE(
        log.contains("codec.vpss", log4cplus::TRACE_LOG_LEVEL, "vx_vpss_create_grp succcess."));

    // Without this the second list would begin with the bring-up's calls.
    m_sdk.clearCalls();
    tearDown(2);
    // Stopping the input channel both disables and unbinds it, and destroying a group stops it
    // first, so eight wrappers give 11 calls.
    const std::vector<std::string> tearDownCalls = {
        "ss_mpi_sys_unbind(16:2:0 -> 7:1:0)",
        "ss_mpi_sys_unbind(16:2:0 -> 7:0:0)",
        "ss_mpi_vpss_disable_chn(1, 0)",
        "ss_mpi_vpss_stop_grp(1)",
        "ss_mpi_vpss_destroy_grp(1)",
        "ss_mpi_vpss_disable_chn(0, 0)",
        "ss_mpi_vpss_stop_grp(0)",
        "ss_mpi_vpss_destroy_grp(0)",
        "ss_mpi_vi_disable_chn(2, 0)",
        "ss_mpi_vi_unbind_chn(2, 0)",
        "ss_mpi_vi_disable_dev(2)",
    };
    EXPECT_EQ(m_sdk.calls(kCapturePrefixes), tearDownCalls);
    EXPECT_TRUE(log.contains("codec.vi", log4cplus::TRACE_LOG_LEVEL, "Dev[2]success"));
}

TEST_F(VxCapture, ReleaseOfTheMediaSystemRemovesWhatStillRuns)
{
    // The pipeline is left running on purpose. The second bring-up, with the same device and group
    // numbers, can only succeed if the release removed the first one. The system is started again
    // in between, which also leaves TearDown() something to release.
    bringUp(0, m_size, 0);
    EXPECT_EQ(vx_sys_uninit(), 0);
    EXPECT_EQ(vx_sys_init(&m_size), 0);
    bringUp(0, m_size, 0);
    tearDown(0);
}

struct ScanCase {
    uint32_t interlaced;
    // The SDK's scan mode expected for the flag.
    int32_t scanMode;
};

void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << "interlaced " << c.interlaced;
}

class VxCaptureScan : public VxCapture, public testing::WithParamInterface<ScanCase> {};

TEST_P(VxCaptureScan, InterlaceFlagGivesTheScanMode)
{
    ASSERT_EQ(vx_vi_create(0), 0);
    ASSERT_EQ(vx_vi_start_chnl(0, 0, 1920, 1080, GetParam().interlaced), 0);
    // Read back from the SDK rather than from the call log, which shows fewer of the fields.
    ss_vi_chn_attr attr = {};
    ASSERT_EQ(ss_mpi_vi_get_chn_attr(0, 0, &attr), 0);
    EXPECT_EQ(attr.scan_mode, GetParam().scanMode);
    EXPECT_EQ(attr.capture_sel, SS_VI_CAPTURE_BOTH);
    EXPECT_EQ(attr.pixel_format, 27);
    EXPECT_EQ(attr.capture_rect.width, 1920u);
    EXPECT_EQ(attr.dst_size.height, 1080u);
    EXPECT_EQ(attr.frame_rate.src_frame_rate, -1);
    EXPECT_EQ(attr.frame_rate.dst_frame_rate, -1);
    EXPECT_EQ(vx_vi_stop_chnl(0, 0), 0);
    EXPECT_EQ(vx_vi_destroy(0), 0);
}

// Only the value 1 selects interlaced scanning. The case with 2 keeps the flag from being treated
// as "anything but zero".
INSTANTIATE_TEST_SUITE_P(Flags, VxCaptureScan,
                         testing::Values(ScanCase{1, SS_VI_SCAN_INTERLACED},
                                         ScanCase{0, SS_VI_SCAN_PROGRESSIVE},
                                         ScanCase{2, SS_VI_SCAN_PROGRESSIVE}),
                         [](const testing::TestParamInfo<ScanCase>& info) {
                             return "Flag" + std::to_string(info.param.interlaced);
                         });

TEST_F(VxCapture, DeviceAttributesAreTheBt1120Record)
{
    // The comparison below covers the whole record byte for byte, so its size has to match the
    // array's 23 words, 92 bytes.
    static_assert(sizeof(ss_vi_dev_attr) == 23 * 4, "23 words");
    // Eleven words are given and the language sets the other twelve to zero, so these must be zero
    // in the record too.
    const uint32_t expected[23] = {1, 0, 0xFF0, 0xFF000, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(&g_sample_vi_dev_attr_bt1120, expected, sizeof(expected)), 0);
}

struct FailCase {
    const char* name;
    // Runs the wrapper under test, with any preparation it needs, and must return -1 while the
    // failure is set.
    std::function<int()> call;
    // Start of the SDK call's name: it selects the call that fails and later finds it in the call
    // list.
    const char* failing;
    const char* logger;
    const char* message;
    std::vector<std::string> undo;  // the calls after the failing one
    std::function<int()> retry;     // succeeds when exactly the undone steps were undone
};

void PrintTo(const FailCase& c, std::ostream* os)
{
    *os << c.failing;
}

class VxCaptureFailure : public VxCapture, public testing::WithParamInterface<FailCase> {};

TEST_P(VxCaptureFailure, UndoesExactlyTheStepsThatSucceeded)
{
    const FailCase& c = GetParam();
    // The channel cases need a group to work on. It is created before the failure is set and
    // before the list is cleared, so it appears in neither the failure nor the undo. The cases are
    // recognised by name, so renaming one can remove its group.
    if (std::string(c.name).rfind("vpss_start_chn", 0) == 0) {
        ASSERT_EQ(vx_vpss_create_grp(0, &m_size), 0);
    }
    LogCapture log;
    m_sdk.clearCalls();
    // One code serves the input calls as well, since the wrappers only print what they get: it
    // appears as 0xa007000d in every expected message.
    m_sdk.fail(c.failing, SS_ERR(SS_ID_VPSS, SS_ERR_NO_BUF));
    EXPECT_EQ(c.call(), -1);
    EXPECT_TRUE(log.contains(c.logger, log4cplus::ERROR_LOG_LEVEL, c.message)) << c.message;
    std::vector<std::string> calls = m_sdk.calls();
    // Looks from the end for the last call that matches the failing one.
    auto failed = std::find_if(calls.rbegin(), calls.rend(), [&c](const std::string& line) {
        return line.rfind(c.failing, 0) == 0;
    });
    // If the call was never made, the wrapper failed for another reason and there is no undo to
    // look at.
    ASSERT_NE(failed, calls.rend());
    // The base of a reverse iterator is the element after the one found, so the range holds just
    // the calls made after the failure. With set_chn_attr followed by unbind_chn it holds the
    // unbind alone. The lists must be equal, so a superfluous undo fails as well as a missing one.
    EXPECT_EQ(std::vector<std::string>(failed.base(), calls.end()), c.undo);
    // Nothing withdraws the failure before this, so it must apply to one call only. What the retry
    // sets up is left for TearDown().
    EXPECT_EQ(c.retry(), 0);
}

// The cases call plain functions, which can't reach the fixture's m_size.
const ss_size kSize = {1920, 1080};

int createVi()
{
    return vx_vi_create(0);
}
int startViChannel()
{
    // The value -2 tells a failed preparation from the -1 the test expects of the channel start.
    return vx_vi_create(0) == 0 ? vx_vi_start_chnl(0, 0, 1920, 1080, 0) : -2;
}
int retryViChannel()
{
    // Doesn't create the device again: a failed channel start must leave it running, and undo only
    // the channel's own steps.
    return vx_vi_start_chnl(0, 0, 1920, 1080, 0);
}
int createGroup()
{
    return vx_vpss_create_grp(0, &kSize);
}
int startVpssChannel()
{
    return vx_vpss_start_chn(0, 0, &kSize, -1, -1);
}

// A case whose failing call is the first to need undoing has an empty list. A failed vi_bind_chn
// leaves nothing behind, while a failure in either call after it must remove the binding; likewise
// a group that was created but didn't start must be destroyed.
INSTANTIATE_TEST_SUITE_P(
    Steps, VxCaptureFailure,
    testing::Values(
        FailCase{"vi_get_mod_param",
                 createVi,
                 "ss_mpi_vi_get_mod_param",
                 "codec.vi",
                 "ot_mpi_vi_get_mod_param failed with 0xa007000d!",
                 {},
                 createVi},
        FailCase{"vi_set_mod_param",
                 createVi,
                 "ss_mpi_vi_set_mod_param",
                 "codec.vi",
                 "ot_mpi_vi_set_mod_param failed with 0xa007000d!",
                 {},
                 createVi},
        FailCase{"vi_set_dev_attr",
                 createVi,
                 "ss_mpi_vi_set_dev_attr",
                 "codec.vi",
                 "ot_mpi_vi_set_dev_attr failed with 0xa007000d!",
                 {},
                 createVi},
        FailCase{"vi_enable_dev",
                 createVi,
                 "ss_mpi_vi_enable_dev",
                 "codec.vi",
                 "ot_mpi_vi_enable_dev failed with 0xa007000d!",
                 {},
                 createVi},
        FailCase{"vi_bind_chn",
                 startViChannel,
                 "ss_mpi_vi_bind_chn",
                 "codec.vi",
                 "hi_mpi_vi_bind_chn failed with 0xa007000d!",
                 {},
                 retryViChannel},
        FailCase{"vi_set_chn_attr",
                 startViChannel,
                 "ss_mpi_vi_set_chn_attr",
                 "codec.vi",
                 "ot_mpi_vi_set_chn_attr failed with 0xa007000d!",
                 {"ss_mpi_vi_unbind_chn(0, 0)"},
                 retryViChannel},
        FailCase{"vi_enable_chn",
                 startViChannel,
                 "ss_mpi_vi_enable_chn",
                 "codec.vi",
                 "ot_mpi_vi_enable_chn failed with 0xa007000d!",
                 {"ss_mpi_vi_unbind_chn(0, 0)"},
                 retryViChannel},
        FailCase{
            "vpss_create_grp",
            createGroup,
            "ss_mpi_vpss_create_grp",
            "codec.vpss",
            "ot_mpi_vpss_create_grp failed with 0xa007000d! max_width = 1920, max_height =1080",
            {},
            createGroup},
        FailCase{"vpss_start_grp",
                 createGroup,
                 "ss_mpi_vpss_start_grp",
                 "codec.vpss",
                 "ot_mpi_vpss_start_grp failed with 0xa007000d",
                 {"ss_mpi_vpss_destroy_grp(0)"},
                 createGroup},
        FailCase{"vpss_start_chn_get",
                 startVpssChannel,
                 "ss_mpi_vpss_get_chn_attr",
                 "codec.vpss",
                 "ot_mpi_vpss_get_chn_attr failed with 0xa007000d",
                 {},
                 startVpssChannel},
        FailCase{"vpss_start_chn_set",
                 startVpssChannel,
                 "ss_mpi_vpss_set_chn_attr",
                 "codec.vpss",
                 "ot_mpi_vpss_set_chn_attr failed with 0xa007000d",
                 {},
                 startVpssChannel},
        FailCase{"vpss_start_chn_enable",
                 startVpssChannel,
                 "ss_mpi_vpss_enable_chn",
                 "codec.vpss",
                 "ot_mpi_vpss_enable_chn failed with 0xa007000d",
                 {},
                 startVpssChannel}),
    [](const testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

TEST_F(VxCapture, StopAndUnbindFailuresAreReported)
{
    LogCapture log;
    bringUp(0, m_size, 0);
    const int32_t code = SS_ERR(SS_ID_SYS, SS_ERR_UNEXIST);
    // The failure replaces a call that would have worked, as the pipeline is complete. The same
    // code is used for the input channel below and is printed as 0xa0020005.
    m_sdk.fail("ss_mpi_sys_unbind", code);
    EXPECT_EQ(vx_vpss_unbindvi(1, 0, 0, 0), -1);
    EXPECT_TRUE(log.contains("codec.vpss", log4cplus::ERROR_LOG_LEVEL,
                             "ot_mpi_sys_unbind failed with 0xa0020005!"));
    m_sdk.fail("ss_mpi_vi_disable_chn", code);
    EXPECT_EQ(vx_vi_stop_chnl(0, 0), -1);
    EXPECT_TRUE(log.contains("codec.vi", log4cplus::ERROR_LOG_LEVEL,
                             "ot_mpi_vi_disable_chn failed with 0xa0020005!"));
    // Binding a second source to the same destination is refused by the SDK.
    EXPECT_EQ(vx_vpss_bindvi(0, 0, 2, 0), -1);
    // This code comes from the simulation, not from a set failure: group 0 is still bound to
    // device 0, because only group 1 was to be unbound above.
    EXPECT_TRUE(log.contains("codec.vpss", log4cplus::ERROR_LOG_LEVEL,
                             "ot_mpi_sys_bind failed with 0xa0020004!"));
}

TEST_F(VxCapture, DestroyOfAMissingGroupLogsBothFailuresAndReportsThem)
{
    LogCapture log;
    // Group 5 was never created. A failed stop doesn't end the function: the destroy is still
    // tried and logs its own failure.
    EXPECT_EQ(vx_vpss_destroy_grp(5), -1);
    EXPECT_TRUE(log.contains("codec.vpss", log4cplus::ERROR_LOG_LEVEL,
                             "ot_mpi_vpss_stop_grp failed with 0xa0070005"));
    EXPECT_TRUE(log.contains("codec.vpss", log4cplus::ERROR_LOG_LEVEL,
                             "ot_mpi_vpss_destroy_grp failed with 0xa0070005"));
    // The success line must be absent, or the log would contradict the result of -1.
    EXPECT_TRUE(log.find("codec.vpss", "vx_vpss_destroy_grp succcess.").empty());
}

TEST_F(VxCapture, DecoderAndOutputBindingsReachTheSdk)
{
    LogCapture log;
    // No group, decoder or output is created first; the bindings are accepted on their own.
    ASSERT_EQ(vx_vpss_bind_vdec(0, 0), 0);
    ASSERT_EQ(vx_vpss_bind_vo(0, 0, 0, 0), 0);
    EXPECT_EQ(vx_vpss_bind_vo(0, 1, 0, 0), -1);  // one source per output channel
    EXPECT_TRUE(log.contains("codec.vpss", log4cplus::ERROR_LOG_LEVEL,
                             "[vx_vpss_bind_vo] ot_mpi_sys_bind:failed with 0xa0020004!"));
    EXPECT_EQ(vx_vpss_unbind_vo(0, 0, 0, 0), 0);
    // The binding is gone after the first call, so the second reports that it doesn't exist rather
    // than succeeding quietly.
    EXPECT_EQ(vx_vpss_unbind_vo(0, 0, 0, 0), -1);
    EXPECT_TRUE(log.contains("codec.vpss", log4cplus::ERROR_LOG_LEVEL,
                             "[vx_vpss_unbind_vo] ot_mpi_sys_unbind:failed with 0xa0020005!"));
    EXPECT_EQ(vx_vpss_unbind_vdec(0, 0), 0);
    EXPECT_EQ(vx_vpss_unbind_vdec(0, 0), -1);
    // The first binding made is the decoder's: module 5 feeds group 0 of module 7, the same
    // destination form the video input uses.
    EXPECT_EQ(m_sdk.calls({"ss_mpi_sys_bind"}).front(), "ss_mpi_sys_bind(5:0:0 -> 7:0:0)");
}

struct FlowCase {
    const char* input;
    ss_size input_size;
    // Frames per second of the input. It must agree with the input string, since the expected
    // frame period is computed from it.
    uint32_t rate;
    ss_size out;
    // Rate control of the channel: -1/-1 keeps every picture, and 50/25 keeps one in two, which is
    // a step of 2.
    int32_t src_rate, dst_rate;
    uint32_t step;  // frame numbers between two pictures of the channel
};

void PrintTo(const FlowCase& c, std::ostream* os)
{
    *os << c.input << " to " << c.out.width << "x" << c.out.height << " rate " << c.src_rate << "/"
        << c.dst_rate;
}

// Doesn't build on VxCapture, whose SetUp() would start the system with a fixed input before the
// case could choose its own.
class VxCaptureFlow : public testing::TestWithParam<FlowCase> {};

// Pictures taken from a processing channel bound to the simulated input carry the stamps of
// consecutive captures (or every step-th), in order, at the channel's size and the input's rate.
TEST_P(VxCaptureFlow, StampedFramesArriveInOrderAtRateAndSize)
{
    VX_SKIP_UNDER_EMULATION("full-size pictures scaled at the input's real-time rate");
    const FlowCase& c = GetParam();
    SdkSim sdk;
    // Comes before the start of the system, as in VxCapture. The input, the group and the system
    // all use the input's size, and only the channel gets the output size, so the scaling happens
    // there.
    sdk.setInput(c.input);
    ASSERT_EQ(vx_sys_init(&c.input_size), 0);
    ASSERT_EQ(vx_vi_create(0), 0);
    ASSERT_EQ(vx_vi_start_chnl(0, 0, c.input_size.width, c.input_size.height, 0), 0);
    ASSERT_EQ(vx_vpss_create_grp(0, &c.input_size), 0);
    ASSERT_EQ(vx_vpss_start_chn(0, 0, &c.out, c.src_rate, c.dst_rate), 0);
    ASSERT_EQ(vx_vpss_bindvi(0, 0, 0, 0), 0);

    std::vector<sssim::Stamp> stamps;
    // 24 pictures give 23 intervals to check.
    for (int i = 0; i < 24; ++i) {
        ss_video_frame_info frame;
        ASSERT_EQ(ss_mpi_vpss_get_chn_frame(0, 0, &frame, 10000), 0);
        EXPECT_EQ(frame.frame.width, c.out.width);
        EXPECT_EQ(frame.frame.height, c.out.height);
        EXPECT_EQ(frame.frame.pixel_format, SS_PIXEL_FORMAT_YUV_SP_420);
        // The stamp is read from the pixels of the first plane, so it shows that the picture
        // itself went through the scaling, not just its description.
        sssim::Stamp stamp{};
        EXPECT_TRUE(sssim::read_stamp(frame.frame.virt_addr[0], frame.frame.width,
                                      frame.frame.height, frame.frame.stride[0], &stamp));
        // The number in the pixels and the one in the frame's description must belong to the same
        // capture.
        EXPECT_EQ(stamp.frame, frame.frame.time_ref);
        stamps.push_back(stamp);
        // Each picture is given back before the next is taken; held pictures would use up the
        // buffers and cause losses.
        ASSERT_EQ(ss_mpi_vpss_release_chn_frame(0, 0, &frame), 0);
    }

    // At 60 frames a second this is about 16666.7 microseconds, at 50 exactly 20000.
    const double period_us = 1e6 / c.rate;
    size_t exactSteps = 0;
    for (size_t i = 1; i < stamps.size(); ++i) {
        // The subtraction is unsigned: a picture out of order would wrap to a huge number and pass
        // the check against the step. The direct comparison of the two stamps rules that out.
        uint32_t frames = stamps[i].frame - stamps[i - 1].frame;
        exactSteps += frames == c.step ? 1 : 0;
        ASSERT_GT(stamps[i].frame, stamps[i - 1].frame) << "at " << i;
        // The rate control never lets pictures closer than its step through.
        EXPECT_GE(frames, c.step) << "at " << i;
        // Capture times follow the input's frame period exactly.
        double elapsed = double(stamps[i].capture_us - stamps[i - 1].capture_us);
        // Scaled by the frames actually passed, so lost pictures don't disturb it: two frames at
        // 50 a second are 40000 microseconds. The tolerance of 2 covers rounding to whole
        // microseconds.
        EXPECT_NEAR(elapsed, frames * period_us, 2.0) << "at " << i;
    }
    // Pictures follow each other at exactly the step, unless the machine loses some: a picture
    // that finds no free buffer is lost, and the rate control counts the pictures it receives,
    // so a lost one lengthens that step. How many a loaded machine loses has no bound; that the
    // step shows at all tells a working rate control from one that keeps too few.
    EXPECT_GT(exactSteps, 0u);

    // The same order as tearDown(), for a single group.
    EXPECT_EQ(vx_vpss_unbindvi(0, 0, 0, 0), 0);
    EXPECT_EQ(vx_vpss_stop_chn(0, 0), 0);
    EXPECT_EQ(vx_vpss_destroy_grp(0), 0);
    EXPECT_EQ(vx_vi_stop_chnl(0, 0), 0);
    EXPECT_EQ(vx_vi_destroy(0), 0);
    // Every block came back.
    EXPECT_EQ(vx_sys_uninit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, VxCaptureFlow,
    testing::Values(FlowCase{"1920x1080p60", {1920, 1080}, 60, {1280, 720}, -1, -1, 1},
                    FlowCase{"1280x720p50", {1280, 720}, 50, {640, 360}, 50, 25, 2},
                    FlowCase{"720x576p25", {720, 576}, 25, {720, 576}, -1, -1, 1},
                    FlowCase{"1920x1080p60", {1920, 1080}, 60, {1920, 1080}, 60, 30, 2}),
    [](const testing::TestParamInfo<FlowCase>& info) {
        const FlowCase& c = info.param;
        std::string name = std::string(c.input) + "_To" + std::to_string(c.out.width) + "x" +
                           std::to_string(c.out.height);
        // Keeps -1 out of the name, as a minus sign isn't allowed in a test name. The second case
        // becomes 1280x720p50_To640x360_Rate50to25, and the first has no rate part.
        if (c.dst_rate > 0)
            name += "_Rate" + std::to_string(c.src_rate) + "to" + std::to_string(c.dst_rate);
        return name;
    });

}  // namespace
