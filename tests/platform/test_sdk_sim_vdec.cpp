// The simulated video decoder: channel life, the stream buffer and its send time-out, what it
// makes of pictures (JPEG here; H.264 and H.265 streams in tests/codec), and damaged input.
#include "Polling.h"
#include "SdkSim.h"
#include "ss_mpi_sys.h"
#include "ss_mpi_vdec.h"
#include "ss_sim.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using vxtest::eventually;
using vxtest::SdkSim;

// The stream buffer size is the one value a test chooses, as the time-out test needs a very small
// one. The frame buffers hold three bytes a pixel, 1920 * 1080 * 3 = 6220800 bytes each.
ss_vdec_chn_attr jpegAttr(uint32_t streamBytes)
{
    ss_vdec_chn_attr attr = {};
    attr.type = SS_PT_JPEG;
    attr.mode = SS_VDEC_SEND_MODE_FRAME;
    attr.pic_width = 1920;
    attr.pic_height = 1080;
    attr.stream_buf_size = streamBytes;
    attr.frame_buf_size = 1920 * 1080 * 3;
    attr.frame_buf_cnt = 4;
    return attr;
}

// The returned struct only points into bytes, so the vector must outlive each use of the stream
// and must not be resized meanwhile. Each call describes one complete picture.
ss_vdec_stream streamOf(const std::vector<uint8_t>& bytes, int32_t display = 1)
{
    ss_vdec_stream stream = {};
    stream.len = uint32_t(bytes.size());
    stream.end_of_frame = 1;
    stream.need_display = display;
    stream.addr = bytes.data();
    return stream;
}

// The media system up with one common pool of 1080p 4:2:0 pictures.
class SdkSimVdec : public testing::Test {
protected:
    void SetUp() override
    {
        // The pools are configured and started before the system module. A failed ASSERT here ends
        // SetUp, and the test body is then not run.
        ss_vb_cfg vb = {};
        vb.max_pool_cnt = 4;
        // 1088 is 1080 rounded up to a multiple of 16. A block has 4177920 bytes, while an 8-bit
        // 4:2:0 picture of 1920 by 1088 takes 3133440.
        vb.common_pool[0].blk_size = 1920 * 1088 * 2;
        vb.common_pool[0].blk_cnt = 6;
        ASSERT_EQ(ss_mpi_vb_set_cfg(&vb), 0);
        ASSERT_EQ(ss_mpi_vb_init(), 0);
        ss_sys_cfg sys = {16};
        ASSERT_EQ(ss_mpi_sys_set_cfg(&sys), 0);
        ASSERT_EQ(ss_mpi_sys_init(), 0);
    }

    // A file that cannot be opened gives an empty vector and no error, so a test that depends on
    // the content has to check for that itself.
    static std::vector<uint8_t> logo()
    {
        const char* root = std::getenv("VX_ROOT");
        std::ifstream in(std::string(root) + "/tmp/app/res/osd/tavo.jpg", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // GoogleTest builds a new fixture for each test, so this member is constructed before SetUp
    // runs and destroyed after the test ends.
    SdkSim m_sdk;
};

TEST_F(SdkSimVdec, ChannelNeedsTheMediaSystemAndSaneAttributes)
{
    ss_vdec_chn_attr attr = jpegAttr(1 << 20);
    // The copy is reset from attr before each change, so each refusal can be traced to a single
    // field.
    ss_vdec_chn_attr bad = attr;
    bad.type = 37;
    EXPECT_EQ(ss_mpi_vdec_create_chn(0, &bad), SS_ERR(SS_ID_VDEC, SS_ERR_NOT_SUPPORT));
    bad = attr;
    bad.mode = SS_VDEC_SEND_MODE_STREAM;
    EXPECT_EQ(ss_mpi_vdec_create_chn(0, &bad), SS_ERR(SS_ID_VDEC, SS_ERR_NOT_SUPPORT));
    bad = attr;
    bad.stream_buf_size = 0;
    EXPECT_EQ(ss_mpi_vdec_create_chn(0, &bad), SS_ERR(SS_ID_VDEC, SS_ERR_ILLEGAL_PARAM));
    // Success here also shows that the refused attempts did not occupy channel 0.
    ASSERT_EQ(ss_mpi_vdec_create_chn(0, &attr), 0);
    EXPECT_EQ(ss_mpi_vdec_create_chn(0, &attr), SS_ERR(SS_ID_VDEC, SS_ERR_EXIST));
    ss_vdec_mod_param mod = {};
    ASSERT_EQ(ss_mpi_vdec_get_mod_param(&mod), 0);
    // Writing back the values just read rules out a bad value as the cause of the refusal.
    EXPECT_EQ(ss_mpi_vdec_set_mod_param(&mod), SS_ERR(SS_ID_VDEC, SS_ERR_NOT_PERM));
    const std::vector<uint8_t> picture = logo();
    ss_vdec_stream stream = streamOf(picture);
    // The channel exists but ss_mpi_vdec_start_recv_stream has not been called, hence NOT_PERM.
    EXPECT_EQ(ss_mpi_vdec_send_stream(0, &stream, 0), SS_ERR(SS_ID_VDEC, SS_ERR_NOT_PERM));
    EXPECT_EQ(ss_mpi_vdec_destroy_chn(0), 0);
    EXPECT_EQ(ss_mpi_vdec_destroy_chn(0), SS_ERR(SS_ID_VDEC, SS_ERR_UNEXIST));
    ASSERT_EQ(ss_mpi_sys_exit(), 0);
    EXPECT_EQ(ss_mpi_vdec_create_chn(0, &attr), SS_ERR(SS_ID_VDEC, SS_ERR_NOT_READY));
}

// A picture sent with need_display 0 is decoded but not handed on.
TEST_F(SdkSimVdec, APictureSentWithoutDisplayIsKeptBack)
{
    const ss_vdec_chn_attr attr = jpegAttr(1 << 20);
    ASSERT_EQ(ss_mpi_vdec_create_chn(0, &attr), 0);
    ASSERT_EQ(ss_mpi_vdec_start_recv_stream(0), 0);
    const std::vector<uint8_t> picture = logo();
    ASSERT_FALSE(picture.empty());
    // Counters are compared with this snapshot, so only what this test sends matters.
    const sssim::VdecStats before = sssim::vdec_stats(0);
    ss_vdec_stream hidden = streamOf(picture, 0);
    ASSERT_EQ(ss_mpi_vdec_send_stream(0, &hidden, 0), 0);
    ss_vdec_stream shown = streamOf(picture);
    ASSERT_EQ(ss_mpi_vdec_send_stream(0, &shown, 0), 0);
    ASSERT_TRUE(eventually([&] { return sssim::vdec_stats(0).pictures == before.pictures + 1; }));
    ss_vdec_chn_status status = {};
    // The last successful query leaves its result in status, which the checks below read once the
    // buffer has drained.
    ASSERT_TRUE(eventually([&] {
        return ss_mpi_vdec_query_status(0, &status) == 0 && status.left_stream_frames == 0;
    }));
    EXPECT_EQ(status.recv_stream_frames, 2u);
    // Both pictures count as received, but the hidden one is missing from this count.
    EXPECT_EQ(status.dec_stream_frames, 1u);
    EXPECT_EQ(status.err_stream_frames, 0u);
    EXPECT_EQ(status.is_started, 1);
}

// A full stream buffer refuses a send at once with time-out 0, and after the time-out with one.
TEST_F(SdkSimVdec, AFullStreamBufferRefusesAfterTheTimeOut)
{
    const std::vector<uint8_t> picture = logo();
    // The buffer holds exactly one picture, so a second send finds no room while the first still
    // occupies it.
    const ss_vdec_chn_attr attr = jpegAttr(uint32_t(picture.size()));
    ASSERT_EQ(ss_mpi_vdec_create_chn(0, &attr), 0);
    ASSERT_EQ(ss_mpi_vdec_start_recv_stream(0), 0);
    std::vector<uint8_t> tooLarge(picture.size() + 1, 0);
    ss_vdec_stream large = streamOf(tooLarge);
    // One byte more than the whole buffer could never fit, so even time-out -1 must return an
    // error instead of waiting.
    EXPECT_EQ(ss_mpi_vdec_send_stream(0, &large, -1), SS_ERR(SS_ID_VDEC, SS_ERR_ILLEGAL_PARAM));
    // Sends until one is refused: the worker cannot keep the buffer empty for ever.
    ss_vdec_stream stream = streamOf(picture);
    int32_t result = 0;
    // Even rounds use time-out 0 and odd rounds 1, so the refusal may come from either path. The
    // cap of 10000 ends the loop if none comes.
    for (int i = 0; i < 10000 && result == 0; ++i)
        result = ss_mpi_vdec_send_stream(0, &stream, i % 2 == 0 ? 0 : 1);
    EXPECT_EQ(result, SS_ERR(SS_ID_VDEC, SS_ERR_BUF_FULL));
    EXPECT_GE(sssim::vdec_stats(0).refused, 1u);
}

TEST_F(SdkSimVdec, DamagedPicturesAreCountedAndTheChannelGoesOn)
{
    const ss_vdec_chn_attr attr = jpegAttr(1 << 20);
    ASSERT_EQ(ss_mpi_vdec_create_chn(0, &attr), 0);
    ASSERT_EQ(ss_mpi_vdec_start_recv_stream(0), 0);
    std::vector<uint8_t> picture = logo();
    // Keeps the first quarter, so the data starts like a real picture and then breaks off.
    std::vector<uint8_t> cut(picture.begin(), picture.begin() + long(picture.size() / 4));
    std::vector<uint8_t> garbage(3000);
    // A fixed pattern, the same in every run: 11, 48, 85 and so on, wrapping at 256, so index 7
    // gives 270 - 256 = 14.
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 37 + 11);
    const sssim::VdecStats before = sssim::vdec_stats(0);
    // The intact picture goes last, so decoding it proves that the channel survived the damaged
    // ones.
    for (const std::vector<uint8_t>* bytes : {&garbage, &cut, &picture}) {
        ss_vdec_stream stream = streamOf(*bytes);
        ASSERT_EQ(ss_mpi_vdec_send_stream(0, &stream, -1), 0);
    }
    // The end marker carries no data, yet it counts as a received frame: three pictures plus this
    // one make the 4 awaited below.
    ss_vdec_stream end = {};
    end.end_of_stream = 1;
    ASSERT_EQ(ss_mpi_vdec_send_stream(0, &end, -1), 0);
    ASSERT_TRUE(eventually([&] {
        ss_vdec_chn_status status = {};
        return ss_mpi_vdec_query_status(0, &status) == 0 && status.recv_stream_frames == 4 &&
               status.left_stream_frames == 0;
    }));
    sssim::VdecStats after = sssim::vdec_stats(0);
    // Lower bounds leave open whether the cut picture counts as an error or as a picture.
    EXPECT_GE(after.errors - before.errors, 1u);
    EXPECT_GE(after.pictures - before.pictures, 1u);
}

}  // namespace
