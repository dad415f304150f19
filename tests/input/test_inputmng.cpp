// The video input manager hands the simulated board's input to the codec manager, at start and
// whenever the board's input changes, and its video mode to the session manager.
#include "CodecMngFixture.h"
#include "Polling.h"
#include "VXInputMng.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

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

    // Whether the session manager reports a present input of the video mode.
    static bool sessionModeIs(uint32_t expected)
    {
        uint32_t status = 0, mode = 0;
        return CVXNetCommMng::instance()->GetInputInfo(&status, &mode) == 0 && status == 1 &&
               mode == expected;
    }
};

TEST_F(InputMngTest, BoardInputReachesTheCodecManagerAtStartAndOnEachChange)
{
    m_sdk.setInput("1280x720p50");
    EXPECT_EQ(CVXInputMng::instance()->Init("H00"), 1);
    ASSERT_TRUE(vxtest::eventually([&] { return mainStreamIs(VX_SIZE_1280X720, 50); }));
    EXPECT_TRUE(sessionModeIs(51)) << "720P_50";

    m_sdk.setInput("1920x1080p60");
    EXPECT_TRUE(vxtest::eventually([&] { return mainStreamIs(VX_SIZE_1920X1080, 60); }));
    EXPECT_EQ(CVXInputMng::instance()->CleanUp(), 1);
}

// The board's whole rate is taken as an HDMI timing of that rate.
struct BoardMode {
    const char* caseName;
    const char* input;
    uint32_t mode;
};

void PrintTo(const BoardMode& board, std::ostream* os)
{
    *os << board.input;
}

class InputMngModeTest : public InputMngTest, public testing::WithParamInterface<BoardMode> {};

TEST_P(InputMngModeTest, BoardInputReachesTheSessionManagerAsItsVideoMode)
{
    m_sdk.setInput(GetParam().input);
    EXPECT_EQ(CVXInputMng::instance()->Init("H00"), 1);
    EXPECT_TRUE(vxtest::eventually([&] { return sessionModeIs(GetParam().mode); }));
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputMngModeTest,
                         testing::Values(BoardMode{"Interlaced1080At50", "1920x1080i50", 50},
                                         BoardMode{"Progressive1080At24", "1920x1080p24", 49},
                                         BoardMode{"NoModeNamesIt", "1920x1080p59", 70}),
                         [](const testing::TestParamInfo<BoardMode>& info) {
                             return std::string(info.param.caseName);
                         });

}  // namespace
