// The receiver's build of the codec facade where it differs in what it releases: its deinit
// releases the decoders, and a failing audio decoder does not keep the video chain from being
// released.
#include "vx_soc.h"
#include "vx_ss524v100_audio_decode.h"
#include "vx_ss524v100_sys.h"

#include "LogCapture.h"
#include "SdkSim.h"

#include "ss_mpi_adec.h"

#include <gtest/gtest.h>

namespace {

using vxtest::LogCapture;
using vxtest::SdkSim;

class VxSocReceiver : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(vx_sys_init(&m_size), 0);
        vx_adec_info info = {};
        ASSERT_EQ(vx_plat_decode_audio_init(0, &info), 0);
        m_sdk.clearCalls();
    }
    void TearDown() override
    {
        vx_plat_decode_audio_uninit(0);
        vx_sys_uninit();
    }

    SdkSim m_sdk;
    ss_size m_size = {640, 480};
};

TEST_F(VxSocReceiver, DeinitReleasesTheAudioDecoder)
{
    LogCapture log;
    EXPECT_EQ(vx_interface_codec_deinit(0), 0);
    EXPECT_EQ(m_sdk.calls({"ss_mpi_adec_", "ss_mpi_aenc_", "ss_mpi_ai_"}),
              (std::vector<std::string>{"ss_mpi_adec_destroy_chn(0)"}));
    EXPECT_TRUE(log.contains("core.soc", log4cplus::WARN_LOG_LEVEL, "codec deinited!"));
}

TEST_F(VxSocReceiver, DeinitReportsAFailingAudioDecoderAndStillReleasesTheVideo)
{
    m_sdk.fail("ss_mpi_adec_destroy_chn", SS_ERR(SS_ID_ADEC, SS_ERR_BUSY));
    LogCapture log;
    EXPECT_EQ(vx_interface_codec_deinit(0), -1);
    EXPECT_TRUE(
        log.contains("core.soc", log4cplus::ERROR_LOG_LEVEL, "Failed to uninit audio decoder"));
    EXPECT_FALSE(log.contains("core.soc", log4cplus::WARN_LOG_LEVEL, "codec deinited!"));
    // The video decoder's release ran after the audio decoder's failed: it reports nothing
    // while no video chain is up.
    EXPECT_FALSE(
        log.contains("core.soc", log4cplus::ERROR_LOG_LEVEL, "Failed to uninit video decoder"));
    // The audio decoder is still up; the next deinit releases it.
    EXPECT_EQ(vx_interface_codec_deinit(0), 0);
}

}  // namespace
