// The last-frame capture against the simulated video output: what a capture copies, what
// SendLastFrame puts on both outputs (the stamp read back from their pictures), the clear, the
// capture thread, and the failures of the output.
#include "FrozenFrame.h"

#include "vx_codec_info.h"
#include "vx_ss524v100_sys.h"
#include "vx_ss524v100_vo.h"

#include "BoxRoot.h"
#include "LogCapture.h"
#include "Polling.h"
#include "SdkSim.h"
#include "ss_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using vxtest::BoxRoot;
using vxtest::eventually;
using vxtest::LogCapture;
using vxtest::SdkSim;

const ss_size k1080 = {1920, 1080};
const int32_t kVoRefused = SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM);
// What the output and the capture thread may take on a loaded machine under the sanitizers.
constexpr std::chrono::seconds kLongWait(120);

// The ring alone: copies of four bytes, each appended in two halves.
TEST(CatchedYuvFrames, GivesOutTheNewestCompleteCopy)
{
    CatchedYuvFrames ring;
    ASSERT_EQ(ring.Init(4), 0);
    YuvFrameBuf out(4);
    EXPECT_EQ(ring.GetData(out), -1);  // nothing complete yet
    for (uint8_t frame = 1; frame <= 5; ++frame) {
        const uint8_t half[2] = {frame, frame};
        ring.AppendData(half, 2, 4);
        if (frame == 1) {
            EXPECT_EQ(ring.GetData(out), -1);
        } else {
            ASSERT_EQ(ring.GetData(out), 0);
            EXPECT_EQ(out.Data()[0], frame - 1) << "while frame " << int(frame) << " is half in";
        }
        ring.AppendData(half, 2, 4);
        ASSERT_EQ(ring.GetData(out), 0);
        EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + 4), std::vector<uint8_t>(4, frame));
        EXPECT_EQ(out.Used(), 4);
    }
    ring.Clear();
    EXPECT_EQ(ring.GetData(out), -1);
    ring.SetCleared(0);
    EXPECT_EQ(ring.GetData(out), -1);  // the clear emptied every copy
}

// Both outputs running 1080p60, each channel showing a picture as soon as it has one, and the
// capture object, which goes before the outputs do (it holds a pool block).
class FrozenFrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_box.writeFile("/tmp/firmware/threshold.ini", "1");
        ASSERT_EQ(vx_sys_init(&k1080), 0);
        ASSERT_EQ(vx_vo_init(0, SS_VO_INTF_HDMI, VX_SIZE_1920X1080, 60, 0, 0), 0);
        ASSERT_EQ(vx_vo_start(0, 0, 1), 0);
        ASSERT_EQ(vx_vo_init(1, SS_VO_INTF_BT1120, VX_SIZE_1920X1080, 60, 0, 0), 0);
        ASSERT_EQ(vx_vo_start(1, 0, 0), 0);
        m_frozen = std::make_unique<FrozenFrame>();
        m_sdk.clearCalls();
        m_log.clear();
    }
    void TearDown() override
    {
        m_frozen.reset();
        vx_vo_stop(0, 0, 1);
        vx_vo_stop(1, 0, 0);
        vx_vo_uninit();
        vx_sys_uninit();
    }

    // Puts a stamped picture on the HDMI output and waits until it shows.
    void show(uint32_t frame, uint32_t width = 1920, uint32_t height = 1080)
    {
        ASSERT_EQ(m_sdk.sendStampedFrame(0, 0, width, height, frame), 0);
        ASSERT_TRUE(shows(0, frame)) << "frame " << frame << " never showed";
    }
    // Each look renders the output's whole picture: the looks are spaced.
    bool shows(int32_t dev, uint32_t frame) const
    {
        return eventually(
            [&] {
                sssim::Stamp stamp{};
                return m_sdk.outputStamp(dev, &stamp) && stamp.frame == frame;
            },
            kLongWait, std::chrono::milliseconds(20));
    }
    size_t callCount(const char* prefix) const { return m_sdk.calls({prefix}).size(); }
    bool logged(log4cplus::LogLevel level, const std::string& text) const
    {
        return m_log.contains("core.frozen_frame", level, text);
    }

    BoxRoot m_box;
    SdkSim m_sdk;
    LogCapture m_log;
    std::unique_ptr<FrozenFrame> m_frozen;
};

TEST_F(FrozenFrameTest, WithoutAPictureOnTheOutputACaptureDoesNothingSilently)
{
    EXPECT_EQ(m_frozen->CacheYuvFrame(), 0);
    EXPECT_TRUE(m_log.find("core.frozen_frame", "").empty());
    EXPECT_EQ(callCount("ss_mpi_vo_release_chn_frame"), 0u);
}

TEST_F(FrozenFrameTest, SendingBeforeAnyCaptureIsRefused)
{
    EXPECT_EQ(m_frozen->SendLastFrame(), -1);
    EXPECT_TRUE(logged(log4cplus::ERROR_LOG_LEVEL, "Failed, parameter error"));
    EXPECT_EQ(callCount("ss_mpi_vo_send_frame"), 0u);
}

TEST_F(FrozenFrameTest, TheCapturedPictureGoesBackOnBothOutputs)
{
    show(5);
    EXPECT_EQ(m_frozen->CacheYuvFrame(), 0);
    // 1920 x 1080 luma bytes and half as many chroma bytes: one copy fills one buffer.
    EXPECT_TRUE(logged(log4cplus::DEBUG_LOG_LEVEL, "==== yuvSize : 3110400 ====="));
    EXPECT_EQ(callCount("ss_mpi_vo_release_chn_frame(0, 0)"), 1u);
    show(6);
    m_sdk.clearCalls();
    EXPECT_EQ(m_frozen->SendLastFrame(), 0);
    EXPECT_EQ(callCount("ss_mpi_vo_send_frame(0, 0, 1920x1080, format 28, frame 0, 20)"), 1u);
    EXPECT_EQ(callCount("ss_mpi_vo_send_frame(1, 0, 1920x1080, format 28, frame 0, 20)"), 1u);
    EXPECT_TRUE(shows(0, 5));
    EXPECT_TRUE(shows(1, 5));
}

TEST_F(FrozenFrameTest, TheSamePictureIsCopiedOnlyOnce)
{
    show(3);
    ASSERT_EQ(m_frozen->CacheYuvFrame(), 0);
    m_sdk.clearCalls();
    EXPECT_EQ(m_frozen->CacheYuvFrame(), 0);
    // Only the get and the release of the output's picture.
    EXPECT_EQ(m_sdk.calls(), (std::vector<std::string>{"ss_mpi_vo_get_chn_frame(0, 0, 16)",
                                                       "ss_mpi_vo_release_chn_frame(0, 0)"}));
}

TEST_F(FrozenFrameTest, APictureOfAnotherSizeMakesTheBuffersAnew)
{
    show(2);
    ASSERT_EQ(m_frozen->CacheYuvFrame(), 0);
    show(9, 1280, 720);
    ASSERT_EQ(m_frozen->CacheYuvFrame(), 0);
    EXPECT_TRUE(logged(log4cplus::DEBUG_LOG_LEVEL, "==== yuvSize : 1382400 ====="));
    show(10);
    EXPECT_EQ(m_frozen->SendLastFrame(), 0);
    EXPECT_EQ(callCount("ss_mpi_vo_send_frame(1, 0, 1280x720, format 28, frame 0, 20)"), 1u);
    EXPECT_TRUE(shows(1, 9));
}

// The copy's output picture lives in a pool block of the media system: a stopped capture gives
// it back, or the media system could not exit (and the decoder not start again).
TEST_F(FrozenFrameTest, AStoppedCaptureGivesItsPoolBlockBack)
{
    show(4);
    ASSERT_EQ(m_frozen->CacheYuvFrame(), 0);
    m_frozen->StopCatchYuv();
    vx_vo_stop(0, 0, 1);
    vx_vo_stop(1, 0, 0);
    vx_vo_uninit();
    m_sdk.clearCalls();
    EXPECT_EQ(vx_sys_uninit(), 0);
    // Up again for the next capture, which makes its buffers anew.
    ASSERT_EQ(vx_sys_init(&k1080), 0);
    ASSERT_EQ(vx_vo_init(0, SS_VO_INTF_HDMI, VX_SIZE_1920X1080, 60, 0, 0), 0);
    ASSERT_EQ(vx_vo_start(0, 0, 1), 0);
    ASSERT_EQ(vx_vo_init(1, SS_VO_INTF_BT1120, VX_SIZE_1920X1080, 60, 0, 0), 0);
    ASSERT_EQ(vx_vo_start(1, 0, 0), 0);
    show(7);
    m_log.clear();
    ASSERT_EQ(m_frozen->CacheYuvFrame(), 0);
    EXPECT_TRUE(logged(log4cplus::DEBUG_LOG_LEVEL, "==== yuvSize : 3110400 ====="));
    show(8);
    EXPECT_EQ(m_frozen->SendLastFrame(), 0);
    EXPECT_TRUE(shows(1, 7));
}

TEST_F(FrozenFrameTest, AfterAClearNothingIsSentUntilTheCaptureStartsAgain)
{
    show(4);
    ASSERT_EQ(m_frozen->CacheYuvFrame(), 0);
    m_frozen->ClearCatchYuv();
    EXPECT_TRUE(logged(log4cplus::DEBUG_LOG_LEVEL, "clear catch yuv!!"));
    m_sdk.clearCalls();
    EXPECT_EQ(m_frozen->SendLastFrame(), 0);
    EXPECT_EQ(callCount("ss_mpi_vo_send_frame"), 0u);

    // The thread's start lets data out again; its captures fill the ring anew.
    show(7);
    m_frozen->StartCatchYuv();
    EXPECT_TRUE(eventually(
        [&] {
            m_frozen->SendLastFrame();
            return callCount("ss_mpi_vo_send_frame(1, 0") > 0;
        },
        kLongWait));
    EXPECT_TRUE(m_frozen->StopCatchYuv());
    EXPECT_TRUE(shows(1, 7));
}

TEST_F(FrozenFrameTest, TheCaptureThreadRunsUntilStopped)
{
    EXPECT_FALSE(m_frozen->StopCatchYuv());
    m_frozen->StartCatchYuv();
    m_frozen->StartCatchYuv();  // a running thread is left running
    // Without a picture on the output each capture ends at once, without a log line.
    EXPECT_TRUE(eventually([&] { return callCount("ss_mpi_vo_get_chn_frame") >= 2; }, kLongWait));
    EXPECT_TRUE(m_log.find("core.frozen_frame", "").empty());
    EXPECT_TRUE(m_frozen->StopCatchYuv());
    EXPECT_FALSE(m_frozen->StopCatchYuv());
}

TEST_F(FrozenFrameTest, ADisabledCaptureThreadTakesNoPicture)
{
    show(1);
    m_frozen->EnableCatchYuv(false);
    m_frozen->StartCatchYuv();
    EXPECT_TRUE(m_frozen->StopCatchYuv());
    EXPECT_EQ(callCount("ss_mpi_vo_get_chn_frame"), 0u);
}

TEST_F(FrozenFrameTest, ARefusedReleaseIsReported)
{
    show(1);
    m_sdk.fail("ss_mpi_vo_release_chn_frame", kVoRefused);
    EXPECT_EQ(m_frozen->CacheYuvFrame(), -4);
    EXPECT_TRUE(logged(log4cplus::ERROR_LOG_LEVEL,
                       "Failed to ss_mpi_vo_release_chn_frame, ret:0xa00f0009"));
}

TEST_F(FrozenFrameTest, AFailedMappingEndsTheCaptureAndTheNextOneCopies)
{
    show(1);
    // The first mapping is the output picture's block, the second the luma plane.
    m_sdk.fail("ss_mpi_sys_mmap", SS_ERR(SS_ID_SYS, SS_ERR_NO_MEM), 1);
    EXPECT_EQ(m_frozen->CacheYuvFrame(), 0);
    EXPECT_TRUE(logged(log4cplus::ERROR_LOG_LEVEL, "Failed to ss_mpi_sys_mmap"));
    EXPECT_EQ(m_frozen->SendLastFrame(), 0);
    show(2);
    EXPECT_EQ(m_frozen->CacheYuvFrame(), 0);
    show(3);
    EXPECT_EQ(m_frozen->SendLastFrame(), 0);
    EXPECT_TRUE(shows(1, 2));
}

TEST_F(FrozenFrameTest, ASendRefusedOnOneOutputStillReachesTheOther)
{
    show(8);
    ASSERT_EQ(m_frozen->CacheYuvFrame(), 0);
    m_sdk.fail("ss_mpi_vo_send_frame", kVoRefused);
    EXPECT_EQ(m_frozen->SendLastFrame(), 0);
    EXPECT_TRUE(
        logged(log4cplus::ERROR_LOG_LEVEL, "Failed to ss_mpi_vo_send_frame, ret:0xa00f0009"));
    EXPECT_TRUE(shows(1, 8));
}

}  // namespace
