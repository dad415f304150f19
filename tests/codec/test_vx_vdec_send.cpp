// The file-driven stream sender: where it cuts each payload's packets, and the logo screen it
// feeds to the display chain from the box's JPEG pictures.
#include "vx_codec_info.h"
#include "vx_path.h"
#include "vx_ss524v100_vdec_send.h"
#include "vx_ss524v100_video_decode.h"

#include "LogCapture.h"
#include "Polling.h"
#include "SdkSim.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using vxtest::eventually;
using vxtest::LogCapture;
using vxtest::SdkSim;

using Bytes = std::vector<uint8_t>;

// Checks how the stream sender cuts packets and how it drives the decoder with logo pictures. The
// first half builds small byte streams by joining frames with this operator, which extends its own
// copy so the shared constants stay intact, and compares the start and length found in each. The
// second half brings up a JPEG decoding channel on the simulated SDK, starts the sender and
// watches the recorded send calls, the log and the displayed picture. Sending runs on its own
// thread, so those tests poll for a result rather than expect it right after the start.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A JPEG-like picture: SOI, an APP0 segment of the given length whose payload holds an SOI
// marker (which the cut must pass over), then scan bytes.
Bytes jpeg(uint8_t fill, uint16_t app0Length = 16)
{
    Bytes picture = {0xFF, 0xD8, 0xFF, 0xE0, uint8_t(app0Length >> 8), uint8_t(app0Length)};
    Bytes app0(app0Length - 2, 0x4A);
    app0[3] = 0xFF;
    app0[4] = 0xD8;
    picture = picture + app0 + Bytes{0xFF, 0xDB, 0x00, 0x04, fill, fill, 0xFF, 0xDA, fill, fill};
    return picture + Bytes{0xFF, 0xD9};
}

// The H.264 and H.265 units start with the four-byte form of the start code, 0 0 0 1, while the
// MPEG-4 one has only three bytes. That difference is why some expected lengths below carry an
// extra 1.
const Bytes kH264Sps = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1F, 0xAA, 0xBB};
const Bytes kH264Idr = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21, 0xA0, 0x11, 0x22, 0x33};
const Bytes kH264P = {0, 0, 0, 1, 0x41, 0x9A, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};
const Bytes kH265Vps = {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0x01, 0xFF};
const Bytes kH265Idr = {0, 0, 0, 1, 0x26, 0x01, 0xAF, 0x08, 0x10, 0x20};
const Bytes kH265P = {0, 0, 0, 1, 0x02, 0x01, 0xD0, 0x10, 0x20, 0x30};
const Bytes kMpeg4Vop = {0, 0, 1, 0xB6, 0x10, 0x20, 0x30, 0x40};

// The start and length are expected even when nothing is found: the start is then 0 and the length
// is that of the whole read.
struct PacketCase {
    const char* name;
    uint32_t type;
    Bytes read;
    bool found;
    int32_t start;
    int32_t length;
};

void PrintTo(const PacketCase& c, std::ostream* os)
{
    *os << c.name;
}

class SenderPackets : public testing::TestWithParam<PacketCase> {};

TEST_P(SenderPackets, CutAtTheFrameBoundaryOfThePayload)
{
    const PacketCase& c = GetParam();
    // Starting from -1, a value no case expects, shows that the function writes both results on
    // each path, including the empty read.
    int32_t start = -1, length = -1;
    EXPECT_EQ(VX_VDEC_FindPacket(c.type, c.read.data(), int32_t(c.read.size()), &start, &length),
              c.found);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(length, c.length);
}

const Bytes kPicture = jpeg(0x11);
// With a 40-byte segment this picture is 56 bytes long, so a cut that assumed the usual segment
// size would miss its end.
const Bytes kPictureWithLongApp0 = jpeg(0x22, 40);

// In the first H.264 case the parameter set (10 bytes) and the key frame (12) go out together; the
// next unit begins at 22 and its three-byte start code at 23, so the length is 23. Parameter sets
// in front of a frame belong to it, but after a frame they end it. The segment of length 0xFFFF
// runs past its 8-byte read, so the whole read is taken and the marker at its end is no boundary.
INSTANTIATE_TEST_SUITE_P(
    Payloads, SenderPackets,
    testing::Values(
        PacketCase{"JpegOnePictureIsSentWhole", 26, kPicture, true, 0, int32_t(kPicture.size())},
        PacketCase{"JpegEndsBeforeTheNextPicture", 26, kPicture + jpeg(0x33), true, 0,
                   int32_t(kPicture.size())},
        PacketCase{"JpegStartsAtItsMarker", 26, Bytes{1, 2, 3} + kPictureWithLongApp0, true, 3,
                   int32_t(kPictureWithLongApp0.size())},
        PacketCase{"JpegAppSegmentPastTheRead", 26,
                   Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 0xFF, 0xD8}, true, 0, 8},
        PacketCase{"JpegWithoutMarker", 26, Bytes{1, 2, 3, 4}, false, 0, 4},
        PacketCase{"MjpegCutsAsJpeg", 1002, kPicture + jpeg(0x44), true, 0,
                   int32_t(kPicture.size())},
        // A boundary is the three-byte start code: the zero in front of it stays behind.
        PacketCase{"H264FromTheReadToTheNextFrame", 96, kH264Sps + kH264Idr + kH264P, true, 0,
                   int32_t((kH264Sps + kH264Idr).size()) + 1},
        PacketCase{"H264ParameterSetsEndAFrame", 96, kH264Idr + kH264Sps + kH264P, true, 0,
                   int32_t(kH264Idr.size()) + 1},
        PacketCase{"H264LastFrameRunsToTheEnd", 96, kH264P, true, 0, int32_t(kH264P.size())},
        PacketCase{"H264WithoutFrameStart", 96, kH264Sps, false, 0, int32_t(kH264Sps.size())},
        PacketCase{"H265FromTheReadToTheNextFrame", 265, kH265Vps + kH265Idr + kH265P, true, 0,
                   int32_t((kH265Vps + kH265Idr).size()) + 1},
        PacketCase{"H265ParameterSetsEndAFrame", 265, kH265Idr + kH265Vps, true, 0,
                   int32_t(kH265Idr.size()) + 1},
        PacketCase{"Mpeg4FromVopToVop", 230, kMpeg4Vop + kMpeg4Vop, true, 0,
                   int32_t(kMpeg4Vop.size())},
        PacketCase{"OtherPayloadIsTheRead", 37, Bytes{9, 8, 7}, true, 0, 3},
        PacketCase{"EmptyRead", 26, Bytes{}, false, 0, 0}),
    [](const testing::TestParamInfo<PacketCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The logo screen.

class LogoScreen : public testing::Test {
protected:
    // Only the first video slot is filled in; the rest of the record stays zero. The decoder is
    // set up but not started, so a test can choose the logo or inject failures before the sender
    // runs.
    void SetUp() override
    {
        vx_vdec_info info = {};
        info.stVideoInfo[0].enPayLoad = VX_DECODE_PAYLOAD_JPEG;
        info.stVideoInfo[0].enSize = VX_SIZE_1920X1080;
        info.stVideoInfo[0].u32SrcFps = 60;
        ASSERT_EQ(vx_plat_decode_video_init(0, &info), 0);
    }
    // The stop comes before the uninit so that no sender is left feeding the channel. It also runs
    // after tests that have already stopped the video. The logo type outlives the fixture, so it
    // is set back to 0 for the next test.
    void TearDown() override
    {
        vx_plat_decode_stop_video(0, 0, 0);
        vx_plat_decode_video_uninit(0);
        vx_ss524v100_set_logopath(0);
    }

    std::vector<std::string> sends() const { return m_sdk.calls({"ss_mpi_vdec_send_stream"}); }

    // Takes the path as the box knows it and maps it with vx_path. A file that cannot be read
    // gives -1, which cannot match a recorded byte count.
    static long fileSize(const std::string& boxPath)
    {
        struct stat status;
        return stat(vx_path(boxPath).c_str(), &status) == 0 ? long(status.st_size) : -1;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the release calls
    // still reach the simulator.
    SdkSim m_sdk;
};

TEST_F(LogoScreen, ShowsTheLogoOfTheStoredTypeUntilTheDisplayStops)
{
    vx_ss524v100_set_logopath(1);
    ASSERT_EQ(vx_plat_decode_start_video(0, 0, 0), 0);
    const long size = fileSize("/tmp/app/res/osd/vexa.jpg");
    ASSERT_GT(size, 0);
    const std::string picture = "ss_mpi_vdec_send_stream(0, " + std::to_string(size) +
                                " bytes, eof 1, eos 0, display 1, 0)";
    // The picture is sent whole, again and again.
    ASSERT_TRUE(eventually([&] { return sends().size() >= 2; }));
    EXPECT_EQ(sends()[0], picture);
    EXPECT_EQ(sends()[1], picture);

    // The output shows the logo: its bright panel in the middle of a dark picture.
    std::string png = vx_path("/tmp/logo.png");
    sssim::LumaPicture shown;
    // A try counts as failed until the output can be saved and loaded, so polling may begin before
    // the first picture is decoded. The samples are relative to the picture size: at 1920x1080 the
    // bright point is (960, 405) and the dark ones are (40, 40) and (1880, 1040).
    auto logoShown = [&] {
        if (!sssim::vo_save_png(0, png) || !sssim::load_png_luma(png, &shown))
            return false;
        auto luma = [&](uint32_t x, uint32_t y) { return shown.luma[y * shown.width + x]; };
        return luma(shown.width / 2, shown.height * 3 / 8) > 200 && luma(40, 40) < 60 &&
               luma(shown.width - 40, shown.height - 40) < 60;
    };
    EXPECT_TRUE(eventually(logoShown, std::chrono::seconds(30), std::chrono::milliseconds(20)));

    ASSERT_EQ(vx_plat_decode_stop_video(0, 0, 0), 0);
    std::vector<std::string> sent = sends();
    // The stop ends the stream with an empty packet that carries the end-of-stream flag, and it
    // must be the last send on record.
    EXPECT_EQ(sent.back(), "ss_mpi_vdec_send_stream(0, 0 bytes, eof 0, eos 1, display 0, 0)");
    // The sender is gone with the stop: nothing follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(sends().size(), sent.size());
}

TEST_F(LogoScreen, ARefusedPictureIsSentAgainInTheNextPass)
{
    // The first two sends are refused. Refused calls are recorded as well, so one accepted stream
    // means at least three sends.
    m_sdk.fail("ss_mpi_vdec_send_stream", SS_ERR(SS_ID_VDEC, SS_ERR_BUF_FULL), 0, 2);
    ASSERT_EQ(vx_plat_decode_start_video(0, 0, 0), 0);
    ASSERT_TRUE(eventually([] { return sssim::vdec_stats(0).streams >= 1; }));
    EXPECT_GE(sends().size(), 3u);
}

TEST_F(LogoScreen, ALogoTypeOutsideTheTableShowsTheDefaultLogo)
{
    LogCapture log;
    vx_ss524v100_set_logopath(3);
    EXPECT_STREQ(vx_ss524v100_logopath(), "/tmp/app/res/osd/tavo.jpg");
    // The fallback is reported when the type is set, before any video starts.
    EXPECT_TRUE(log.contains("core.video_decode", log4cplus::ERROR_LOG_LEVEL,
                             "logo type 3 has no picture, the logo of type 0 is shown"));
    ASSERT_EQ(vx_plat_decode_start_video(0, 0, 0), 0);
    const std::string picture = "ss_mpi_vdec_send_stream(0, " +
                                std::to_string(fileSize("/tmp/app/res/osd/tavo.jpg")) + " bytes";
    ASSERT_TRUE(eventually([&] { return !sends().empty(); }));
    // The expected text ends after the byte count, so this compares only the start of the line and
    // leaves the flags open.
    EXPECT_EQ(sends()[0].rfind(picture, 0), 0u) << sends()[0];
}

TEST_F(LogoScreen, AMissingLogoIsLoggedAndTheStopStillWorks)
{
    const std::string path = vx_path("/tmp/app/res/osd/kirn.jpg");
    const std::string kept = path + ".kept";
    // The file is moved aside under its mapped path, while the log message names the path as the
    // box knows it.
    ASSERT_EQ(std::rename(path.c_str(), kept.c_str()), 0);
    LogCapture log;
    vx_ss524v100_set_logopath(2);
    ASSERT_EQ(vx_plat_decode_start_video(0, 0, 0), 0);
    EXPECT_TRUE(eventually([&] {
        return log.contains("core.video_decode", log4cplus::ERROR_LOG_LEVEL,
                            "SAMPLE_TEST:can't open file /tmp/app/res/osd/kirn.jpg in send stream "
                            "thread:0");
    }));
    EXPECT_EQ(vx_plat_decode_stop_video(0, 0, 0), 0);
    // Without a file the sender sends nothing at all, not even the end-of-stream packet that a
    // stop otherwise produces.
    EXPECT_TRUE(sends().empty());
    // Puts the picture back so that later tests find it.
    std::rename(kept.c_str(), path.c_str());
}

// A paused sender waits, and a stop ends it at once.
TEST(LogoSender, PauseWaitsAndAStopStillEndsIt)
{
    SdkSim sdk;
    VX_VDEC_THREAD_PARAM_S param;
    VX_VDEC_ThreadParam(1, &param, "/tmp/app/res/osd/tavo.jpg");
    EXPECT_EQ(param.s32ChnId, 0);
    EXPECT_EQ(param.enType, 26u);
    EXPECT_STREQ(param.cFileName, "/tmp/app/res/osd/tavo.jpg");
    // 2073600 is 1920 * 1080.
    EXPECT_EQ(param.s32MinBufSize, 2073600);
    EXPECT_EQ(param.bCircleSend, 1);
    // The pause is set before the thread starts, so there is no moment in which a picture could go
    // out.
    param.eThreadCtrl = VX_VDEC_SEND_PAUSE;
    pthread_t thread;
    ASSERT_EQ(VX_VDEC_StartSendStream(1, &param, &thread), 0);
    // Leaves the thread time to send something if it did not honour the pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    VX_VDEC_StopSendStream(1, &param, &thread);
    // Paused all along, it sent only the end of the stream (no decoder channel takes it).
    EXPECT_EQ(sdk.calls({"ss_mpi_vdec_send_stream"}),
              std::vector<std::string>{
                  "ss_mpi_vdec_send_stream(0, 0 bytes, eof 0, eos 1, display 0, 0)"});
}

}  // namespace
