// The video input manager hands the simulated board's input to the codec manager, at start and
// whenever the board's input changes.
#include "CodecMngFixture.h"
#include "Polling.h"
#include "VXInputMng.h"

#include <gtest/gtest.h>

namespace {

using vxtest::CodecMngTest;

class InputMngTest : public CodecMngTest {
protected:
    void TearDown() override
    {
        CVXInputMng::instance()->CleanUp();
        CodecMngTest::TearDown();
    }

    // Whether the codec manager's main stream is set to the size index and source rate.
    bool mainStreamIs(uint32_t size, uint32_t fps)
    {
        _vx_codec_info info = m_codec->GetCodecInfo();
        const _vx_video_stream_info& main = info.stEncInfo.stVEncInfo.stVideoInfo[0];
        return main.enSize == size && main.u32SrcFps == fps &&
               info.stEncInfo.stVEncInfo.u8InputType == VX_VIDEO_SOURCE_HDMI;
    }
};

TEST_F(InputMngTest, BoardInputReachesTheCodecManagerAtStartAndOnEachChange)
{
    m_sdk.setInput("1280x720p50");
    EXPECT_EQ(CVXInputMng::instance()->Init("H00"), 1);
    ASSERT_TRUE(vxtest::eventually([&] { return mainStreamIs(VX_SIZE_1280X720, 50); }));
    uint32_t status = 0, mode = 0;
    ASSERT_EQ(CVXNetCommMng::instance()->GetInputInfo(&status, &mode), 0);
    EXPECT_EQ(status, 1u);
    EXPECT_NE(mode, 0u) << "a video mode names 1280x720p50";

    m_sdk.setInput("1920x1080p60");
    EXPECT_TRUE(vxtest::eventually([&] { return mainStreamIs(VX_SIZE_1920X1080, 60); }));
    EXPECT_EQ(CVXInputMng::instance()->CleanUp(), 1);
}

}  // namespace
