// The video decoder path over the simulated SDK: the decoder channel each decode information
// gives, the display chain's bring-up and its undoing, the frame feed, the video functions,
// and real streams of the transmitter's encoder shown on the output, whole and damaged.
#include "ss_mpi_sys.h"
#include "vx_codec_info.h"
#include "vx_path.h"
#include "vx_ss524v100_vdec.h"
#include "vx_ss524v100_video_decode.h"
#include "vx_ss524v100_video_encode.h"

#include "BoxRoot.h"
#include "FrameCollector.h"
#include "LogCapture.h"
#include "Polling.h"
#include "SdkSim.h"
#include "SimStats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using vxtest::CollectedFrame;
using vxtest::eventually;
using vxtest::FrameCollector;
using vxtest::LogCapture;
using vxtest::SdkSim;

// Fills only the first entry of stVideoInfo; every other field stays zero from the initialiser.
// The lowLatency value travels in u8Reserved, so a test that wants the low latency path passes 1
// there and leaves the rest as usual.
vx_vdec_info decodeInfo(uint32_t payload, uint32_t size, uint8_t lowLatency = 0, uint32_t fps = 30)
{
    vx_vdec_info info = {};
    info.u8Reserved = lowLatency;
    info.stVideoInfo[0].enPayLoad = payload;
    info.stVideoInfo[0].enSize = size;
    info.stVideoInfo[0].u32SrcFps = fps;
    return info;
}

// Compares whole lines, so an expected call has to match in every printed argument, not just in
// its name.
bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Base of all fixtures here. Each test gets its own simulated SDK, and the tests call the decoder
// through init() and feed() on device 0. As m_sdk is a member, it outlives TearDown, whose release
// calls still need it.
class VideoDecode : public testing::Test {
protected:
    void SetUp() override
    {
        // Each output channel shows its first picture as it comes.
        std::ofstream(vx_path("/tmp/firmware/threshold.ini")) << "1\n";
    }
    void TearDown() override
    {
        // The display stops before the chain under it is released. Results are ignored on purpose:
        // many tests have already stopped or released the chain, or never started it, and both
        // calls must cope with that.
        vx_plat_decode_stop_video(0, 0, 0);
        vx_plat_decode_video_uninit(0);
        std::remove(vx_path("/tmp/firmware/threshold.ini").c_str());
    }

    int init(const vx_vdec_info& info) { return vx_plat_decode_video_init(0, &info); }
    // Hands one encoded frame to channel 0. Only the display flag varies; it shows up again in the
    // recorded send call, which lets a test tell one frame from another.
    int feed(const std::vector<uint8_t>& frame, uint8_t display = 1)
    {
        return vx_plat_decode_recv_video(0, 0, frame.data(), uint32_t(frame.size()), 0, 0, display);
    }
    // Whether the decoder channel exists.
    static bool decoderExists()
    {
        // The query fails for a channel that has not been created, so its result alone answers the
        // question and the status itself is dropped.
        ss_vdec_chn_status status = {};
        return ss_mpi_vdec_query_status(0, &status) == 0;
    }

    SdkSim m_sdk;
};

// ---------------------------------------------------------------------------------------------
// The decoder channel of each decode information.

struct AttrCase {
    // The two call strings are complete recorded lines. modulePools drives two expectations at
    // once: the decoder taking its buffers through vb_source 1, and the reduced buffering of the
    // output layer.
    const char* name;
    vx_vdec_info info;
    const char* create;
    const char* param;
    bool modulePools;
};

// Without this overload GoogleTest would print the parameter as raw bytes in a failure message.
void PrintTo(const AttrCase& c, std::ostream* os)
{
    *os << c.name;
}

class VideoDecodeAttr : public VideoDecode, public testing::WithParamInterface<AttrCase> {};

TEST_P(VideoDecodeAttr, DecoderChannelFollowsPayloadSizeAndLatency)
{
    ASSERT_EQ(init(GetParam().info), 0);
    // The recorder is filtered by the start of the call text, so this keeps just the decoder's own
    // calls.
    std::vector<std::string> calls = m_sdk.calls({"ss_mpi_vdec_"});
    EXPECT_TRUE(contains(calls, GetParam().create)) << testing::PrintToString(calls);
    EXPECT_TRUE(contains(calls, GetParam().param)) << testing::PrintToString(calls);
    EXPECT_TRUE(contains(calls, "ss_mpi_vdec_set_display_mode(0, 0)"));
    EXPECT_TRUE(contains(calls, "ss_mpi_vdec_start_recv_stream(0)"));
    // An equality rather than a plain expectation: in the cases without low latency the call must
    // be absent, not merely unimportant.
    EXPECT_EQ(contains(calls, "ss_mpi_vdec_set_mod_param(vb_source 1)"), GetParam().modulePools);
    // Low latency: the output layers buffer less.
    EXPECT_EQ(m_sdk.calls({"ss_mpi_vo_set_less_buf_attr(0, enable 1, vtth 2)"}).size(),
              GetParam().modulePools ? 1u : 0u);
}

// The sizes follow from the picture: stream is width x height x 3 / 2 (1920 x 1080 gives 3110400)
// and frame is width x height x 3 (6220800). The tmv size is nonzero for H.265 alone, over an
// aligned height: 1920 x 1088 / 16 = 130560 and 3840 x 2176 / 16 = 522240. Low latency leaves the
// creation line as it is for that codec and changes the channel parameters: display 1 instead of
// 2, and the last word set. JPEG has no reference frames and all words zero.
INSTANTIATE_TEST_SUITE_P(
    Payloads, VideoDecodeAttr,
    testing::Values(
        AttrCase{
            "H264At1080", decodeInfo(VX_DECODE_PAYLOAD_H264, VX_SIZE_1920X1080),
            "ss_mpi_vdec_create_chn(0, type 96, mode 1, 1920x1080, stream 3110400, frame "
            "6220800 x 4, ref 2, tmvp 0, tmv 0)",
            "ss_mpi_vdec_set_chn_param(0, display 2, format 28, alpha 255, words 60 1 1 0 1 0)",
            false},
        AttrCase{
            "H265At1080LowLatency", decodeInfo(VX_DECODE_PAYLOAD_H265, VX_SIZE_1920X1080, 1),
            "ss_mpi_vdec_create_chn(0, type 265, mode 1, 1920x1080, stream 3110400, frame "
            "6220800 x 4, ref 2, tmvp 1, tmv 130560)",
            "ss_mpi_vdec_set_chn_param(0, display 1, format 28, alpha 255, words 60 1 1 0 1 1)",
            true},
        AttrCase{
            "H265At2160", decodeInfo(VX_DECODE_PAYLOAD_H265, VX_SIZE_3840X2160),
            "ss_mpi_vdec_create_chn(0, type 265, mode 1, 3840x2160, stream 12441600, frame "
            "24883200 x 4, ref 2, tmvp 1, tmv 522240)",
            "ss_mpi_vdec_set_chn_param(0, display 2, format 28, alpha 255, words 60 1 1 0 1 0)",
            false},
        AttrCase{"JpegLogo", decodeInfo(VX_DECODE_PAYLOAD_JPEG, VX_SIZE_1920X1080),
                 "ss_mpi_vdec_create_chn(0, type 26, mode 1, 1920x1080, stream 3110400, frame "
                 "6220800 x 4, ref 0, tmvp 0, tmv 0)",
                 "ss_mpi_vdec_set_chn_param(0, display 2, format 28, alpha 255, words 0 0 0 0 0 0)",
                 false}),
    [](const testing::TestParamInfo<AttrCase>& info) { return std::string(info.param.name); });

// Checks each limit at its edge: 4096 is accepted for H.265 while 4097 is refused for H.264, and
// 16384 is accepted for JPEG while 16385 is refused for MJPEG. A type of 0 supports no size, even
// a small one.
TEST(VideoDecodeSizes, SupportedSizesPerPayload)
{
    EXPECT_TRUE(vx_vdec_size_supported(SS_PT_H265, 4096, 4096));
    EXPECT_FALSE(vx_vdec_size_supported(SS_PT_H264, 4097, 2160));
    EXPECT_TRUE(vx_vdec_size_supported(SS_PT_JPEG, 16384, 16384));
    EXPECT_FALSE(vx_vdec_size_supported(SS_PT_MJPEG, 16385, 16));
    EXPECT_FALSE(vx_vdec_size_supported(0, 64, 64));
    const ss_size huge = {8192, 4320};
    // At 8192 x 4320 the H.265 attributes carry no tmv buffer, unlike the 1080p and 2160p cases
    // above.
    EXPECT_EQ(vx_vdec_chn_attr_of(&huge, VX_DECODE_PAYLOAD_H265).tmv_buf_size, 0u);
    // A payload value that maps to no codec yields type 0, the very type that the size check
    // refuses.
    EXPECT_EQ(vx_vdec_chn_attr_of(&huge, 7).type, 0);
}

// The decoder's pool does not depend on the codec: H.264 and H.265 at 1080p get the same blocks
// ((1920 x 1088 + 16 x 544) x 3 / 2, rounded up to 256).
TEST_F(VideoDecode, DecoderPoolIsTheSameForH264AndH265)
{
    // Works out to (2088960 + 8704) x 3 / 2 = 3146496, which is already 12291 x 256, so the
    // rounding adds nothing at this size.
    const uint64_t block = ((1920u * 1088u + 544u * 16u) * 3 / 2 + 255) / 256 * 256;
    const uint32_t pool = 1;  // the decoder's module pool, made after the common pool
    for (uint32_t payload : {VX_DECODE_PAYLOAD_H264, VX_DECODE_PAYLOAD_H265}) {
        SCOPED_TRACE(payload);
        ASSERT_EQ(init(decodeInfo(payload, VX_SIZE_1920X1080)), 0);
        EXPECT_EQ(m_sdk.calls({"ss_mpi_vb_set_mod_pool_cfg(4)"}).size(), 1u);
        // Asking for one byte too many must fail and asking for the exact size must succeed.
        // Together the two requests pin the block size from both sides.
        EXPECT_EQ(ss_mpi_vb_get_blk(pool, block + 1, nullptr), SS_VB_INVALID_HANDLE);
        ss_vb_blk blk = ss_mpi_vb_get_blk(pool, block, nullptr);
        EXPECT_NE(blk, SS_VB_INVALID_HANDLE);
        // The block goes back before the release below, so the test itself holds nothing from the
        // pool when the chain is taken down.
        ss_mpi_vb_release_blk(blk);
        // A full release between the codecs makes the second pass build its pool from scratch.
        // Clearing the record afterwards keeps the expected count of one configuration call valid
        // for each pass.
        ASSERT_EQ(vx_plat_decode_video_uninit(0), 0);
        m_sdk.clearCalls();
    }
}

// A 2160p stream: processing channel 0 and output 0 at 3840 x 2160, channel 1 and output 1 at
// 1920 x 1080.
TEST_F(VideoDecode, UltraHdFeedsTheSecondOutputAt1080)
{
    // Capturing starts before init because the 4K message is logged while the chain is being
    // built.
    LogCapture log;
    ASSERT_EQ(init(decodeInfo(VX_DECODE_PAYLOAD_H265, VX_SIZE_3840X2160)), 0);
    std::vector<std::string> chns = m_sdk.calls({"ss_mpi_vpss_set_chn_attr"});
    ASSERT_EQ(chns.size(), 2u);
    EXPECT_NE(chns[0].find("3840x2160"), std::string::npos) << chns[0];
    EXPECT_NE(chns[1].find("1920x1080"), std::string::npos) << chns[1];
    EXPECT_TRUE(log.contains("core.video_decode", log4cplus::DEBUG_LOG_LEVEL, "vpss 4K ---> 1080"));
    std::vector<std::string> layers = m_sdk.calls({"ss_mpi_vo_set_video_layer_attr"});
    ASSERT_EQ(layers.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the layer number and size are fixed, and the attributes printed after them are left open.
    EXPECT_EQ(layers[0].rfind("ss_mpi_vo_set_video_layer_attr(0, 3840x2160", 0), 0u) << layers[0];
    EXPECT_EQ(layers[1].rfind("ss_mpi_vo_set_video_layer_attr(1, 1920x1080", 0), 0u) << layers[1];
}

// Releasing is idempotent and returns 0 with nothing built, whereas a second init is refused with
// a warning. The refused init must leave the first chain alone, which is why the release after it
// still succeeds and is what removes the decoder.
TEST_F(VideoDecode, InitTwiceAndUninitWithoutInit)
{
    LogCapture log;
    EXPECT_EQ(vx_plat_decode_video_uninit(0), 0);
    EXPECT_EQ(vx_plat_decode_video_init(2, nullptr), -1);
    EXPECT_EQ(vx_plat_decode_video_init(0, nullptr), -1);
    ASSERT_EQ(init(decodeInfo(VX_DECODE_PAYLOAD_H264, VX_SIZE_1280X720)), 0);
    EXPECT_EQ(init(decodeInfo(VX_DECODE_PAYLOAD_H264, VX_SIZE_1280X720)), -1);
    EXPECT_TRUE(log.contains("core.video_decode", log4cplus::WARN_LOG_LEVEL, "already inited"));
    EXPECT_EQ(vx_plat_decode_video_uninit(0), 0);
    EXPECT_FALSE(decoderExists());
    EXPECT_EQ(vx_plat_decode_video_uninit(0), 0);
}

// ---------------------------------------------------------------------------------------------
// A failure part-way through the chain undoes every step already taken.

struct FailCase {
    // skip is the number of calls of that name that go through before one fails. It picks the
    // second of two similar steps, such as the second output.
    const char* name;
    const char* call;
    unsigned skip;
    const char* message;
};

void PrintTo(const FailCase& c, std::ostream* os)
{
    *os << c.name;
}

class VideoDecodeInitFailure : public VideoDecode, public testing::WithParamInterface<FailCase> {};

// Each case breaks one step of init and checks three things: the error names that step, the steps
// before it are undone, and a fresh init then works.
TEST_P(VideoDecodeInitFailure, UndoesWhatWasBuilt)
{
    LogCapture log;
    // The fault strikes once. Nothing disarms it before the second init below, and that init must
    // succeed; clearing the call record does not remove a pending fault.
    m_sdk.fail(GetParam().call, SS_ERR(SS_ID_SYS, SS_ERR_NOT_READY), GetParam().skip);
    EXPECT_EQ(init(decodeInfo(VX_DECODE_PAYLOAD_H264, VX_SIZE_1280X720)), -1);
    EXPECT_TRUE(log.contains("core.video_decode", log4cplus::ERROR_LOG_LEVEL, GetParam().message));
    std::vector<std::string> calls = m_sdk.calls();
    EXPECT_EQ(calls.back(), "ss_mpi_vb_exit()");  // the media system went last
    // Compared as counts because the failing step may come before the group is started. In the
    // pool case both are zero, later on both are equal to the groups started.
    EXPECT_EQ(m_sdk.calls({"ss_mpi_vpss_destroy_grp"}).size(),
              m_sdk.calls({"ss_mpi_vpss_start_grp"}).size());
    EXPECT_FALSE(decoderExists());
    // Nothing is left over: the chain comes up again.
    m_sdk.clearCalls();
    EXPECT_EQ(init(decodeInfo(VX_DECODE_PAYLOAD_H264, VX_SIZE_1280X720)), 0);
    EXPECT_TRUE(decoderExists());
}

// Listed in the order in which init takes the steps. With skip 1 the processing case fails on the
// second channel after the first is enabled, and the Bt1120 case fails after the HDMI output is
// already up, so there is more to undo.
INSTANTIATE_TEST_SUITE_P(
    Steps, VideoDecodeInitFailure,
    testing::Values(
        FailCase{"Pool", "ss_mpi_vb_init_mod_common_pool", 0,
                 "vx_hisi3521d_decode_sysinit failed!"},
        FailCase{"Decoder", "ss_mpi_vdec_create_chn", 0, "vx_hisi3521d_decode_vdecinit failed!"},
        FailCase{"DecoderParam", "ss_mpi_vdec_set_chn_param", 0,
                 "vx_hisi3521d_decode_vdecinit failed!"},
        FailCase{"Processing", "ss_mpi_vpss_enable_chn", 1, "vx_hisi3521d_decode_vpssinit failed!"},
        FailCase{"Binding", "ss_mpi_sys_bind", 0, "vx_vdec_bind_vpss failed!"},
        FailCase{"HdmiOutput", "ss_mpi_vo_enable", 0, "vx_vo_init OT_VO_INTF_HDMI failed!"},
        FailCase{"Bt1120Output", "ss_mpi_vo_enable", 1, "vx_vo_init OT_VO_INTF_BT1120 failed!"}),
    [](const testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

// Every step of the release is tried; a failure of one is reported.
TEST_F(VideoDecode, UninitReportsAFailedStep)
{
    ASSERT_EQ(init(decodeInfo(VX_DECODE_PAYLOAD_H264, VX_SIZE_1280X720)), 0);
    // Armed after init, so it hits the destroy call of the release and not the bring-up.
    m_sdk.fail("ss_mpi_vdec_destroy_chn", SS_ERR(SS_ID_VDEC, SS_ERR_BUSY));
    m_sdk.clearCalls();
    LogCapture log;
    EXPECT_EQ(vx_plat_decode_video_uninit(0), -1);
    EXPECT_TRUE(
        log.contains("core.video_decode", log4cplus::ERROR_LOG_LEVEL, "vx_vdec_uninit failed"));
    // The release carries on past the failed destroy and still closes the media system, which then
    // removes the channel that could not be destroyed singly.
    EXPECT_EQ(m_sdk.calls({"ss_mpi_sys_exit"}).size(), 1u);
    EXPECT_FALSE(decoderExists());  // the media system took it down
    EXPECT_EQ(init(decodeInfo(VX_DECODE_PAYLOAD_H264, VX_SIZE_1280X720)), 0);
}

// ---------------------------------------------------------------------------------------------
// Feed, state and video functions.

TEST_F(VideoDecode, FramesReachTheDecoderOnlyWhileTheDisplayRuns)
{
    // An H.264 start code followed by an IDR slice header byte and one byte of data. It is no
    // decodable picture, but this test looks only at whether the bytes are sent.
    const std::vector<uint8_t> frame = {0, 0, 0, 1, 0x65, 0x88};
    ASSERT_EQ(init(decodeInfo(VX_DECODE_PAYLOAD_H264, VX_SIZE_1280X720)), 0);
    // Before the start a frame is dropped quietly: feed returns 0, so a caller cannot tell from
    // the result that nothing was sent. The same holds after the stop further down.
    EXPECT_EQ(feed(frame), 0);
    ASSERT_EQ(vx_plat_decode_start_video(0, 0, 0), 0);
    // Processing channel 0 drives output 0 and channel 1 drives output 1. The links are made at
    // the display start and cut at its stop, not at init and uninit.
    EXPECT_EQ(m_sdk.calls({"ss_mpi_sys_bind(7:0:0 -> 15:0:0)"}).size(), 1u);
    EXPECT_EQ(m_sdk.calls({"ss_mpi_sys_bind(7:0:1 -> 15:1:0)"}).size(), 1u);
    // This is the one frame fed with display 0. The single send recorded below also says display
    // 0, which proves that it is this frame and neither of the other two.
    EXPECT_EQ(feed(frame, 0), 0);
    ASSERT_EQ(vx_plat_decode_stop_video(0, 0, 0), 0);
    EXPECT_EQ(feed(frame), 0);
    EXPECT_EQ(m_sdk.calls({"ss_mpi_vdec_send_stream"}),
              std::vector<std::string>{
                  "ss_mpi_vdec_send_stream(0, 6 bytes, eof 1, eos 0, display 0, 0)"});
    EXPECT_EQ(m_sdk.calls({"ss_mpi_sys_unbind(7:0:0 -> 15:0:0)"}).size(), 1u);
    EXPECT_EQ(m_sdk.calls({"ss_mpi_sys_unbind(7:0:1 -> 15:1:0)"}).size(), 1u);
}

TEST_F(VideoDecode, ARefusedFrameIsReportedAndNotRetried)
{
    LogCapture log;
    const std::vector<uint8_t> frame = {0, 0, 0, 1, 0x65, 0x88};
    ASSERT_EQ(init(decodeInfo(VX_DECODE_PAYLOAD_H264, VX_SIZE_1280X720)), 0);
    ASSERT_EQ(vx_plat_decode_start_video(0, 0, 0), 0);
    m_sdk.clearCalls();
    // The expected text below follows from this code: in 0xa005000f, 05 is the decoder module and
    // 0f the full buffer error.
    m_sdk.fail("ss_mpi_vdec_send_stream", SS_ERR(SS_ID_VDEC, SS_ERR_BUF_FULL));
    EXPECT_EQ(feed(frame), -1);
    EXPECT_TRUE(log.contains("core.video_decode", log4cplus::ERROR_LOG_LEVEL,
                             "ot_mpi_vdec_send_stream error(0xa005000f)"));
    // One send call in total means the frame is given up at the first refusal. A caller who wants
    // it decoded has to feed it again.
    EXPECT_EQ(m_sdk.calls({"ss_mpi_vdec_send_stream"}).size(), 1u);
    // A refused frame does not put the channel in error: the state stays zero or above. Only a
    // failing status query, forced next, turns it into -1.
    EXPECT_GE(vx_plat_decode_query_state(0, 0), 0);
    m_sdk.fail("ss_mpi_vdec_query_status", SS_ERR(SS_ID_VDEC, SS_ERR_UNEXIST));
    EXPECT_EQ(vx_plat_decode_query_state(0, 0), -1);
}

struct OutputCase {
    const char* name;
    uint8_t value;
    const char* call;
};

class VideoDecodeOutput : public VideoDecode, public testing::WithParamInterface<OutputCase> {};

// The command takes its argument as one byte and applies it to layer 0 first, then layer 1. The
// comparison is exact, so an extra pause or resume, or the reverse order, also fails.
TEST_P(VideoDecodeOutput, VideoFunctionZeroPausesOrResumesBothOutputs)
{
    ASSERT_EQ(init(decodeInfo(VX_DECODE_PAYLOAD_H264, VX_SIZE_1280X720)), 0);
    ASSERT_EQ(vx_plat_decode_start_video(0, 0, 0), 0);
    m_sdk.clearCalls();
    uint8_t value = GetParam().value;
    EXPECT_EQ(vx_plat_decode_set_videofunc(VX_VIDEOFUNC_OUTPUT, &value, 1), 0);
    std::string call = GetParam().call;
    EXPECT_EQ(m_sdk.calls({"ss_mpi_vo_pause_chn", "ss_mpi_vo_resume_chn"}),
              (std::vector<std::string>{call + "(0, 0)", call + "(1, 0)"}));
}

// Of these values 1 alone pauses; 7 is there to show that a nonzero value is not enough.
INSTANTIATE_TEST_SUITE_P(Values, VideoDecodeOutput,
                         testing::Values(OutputCase{"Pause", 1, "ss_mpi_vo_pause_chn"},
                                         OutputCase{"Resume", 0, "ss_mpi_vo_resume_chn"},
                                         OutputCase{"AnyOtherResumes", 7, "ss_mpi_vo_resume_chn"}),
                         [](const testing::TestParamInfo<OutputCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(VideoDecode, VideoFunctionFailuresAndOtherCommands)
{
    LogCapture log;
    ASSERT_EQ(init(decodeInfo(VX_DECODE_PAYLOAD_H264, VX_SIZE_1280X720)), 0);
    ASSERT_EQ(vx_plat_decode_start_video(0, 0, 0), 0);
    uint8_t pause = 1;
    // The first pause goes through and the second fails, so the message has to name layer 1. One
    // failing layer is enough to make the whole command return -1.
    m_sdk.fail("ss_mpi_vo_pause_chn", SS_ERR(SS_ID_VO, SS_ERR_NOT_PERM), 1);
    EXPECT_EQ(vx_plat_decode_set_videofunc(VX_VIDEOFUNC_OUTPUT, &pause, 1), -1);
    EXPECT_TRUE(log.contains("core.video_decode", log4cplus::ERROR_LOG_LEVEL,
                             "vx_vo_set_output [LAYER:1 CHN:0] failed with 0xa00f0009!"));
    // The output command needs its value byte, so null is refused. The clear command below works
    // without one.
    EXPECT_EQ(vx_plat_decode_set_videofunc(VX_VIDEOFUNC_OUTPUT, nullptr, 0), -1);
    m_sdk.clearCalls();
    EXPECT_EQ(vx_plat_decode_set_videofunc(VX_VIDEOFUNC_CLEAR_LAST_FRAME, nullptr, 0), 0);
    EXPECT_EQ(m_sdk.calls({"ss_mpi_vo_clear_chn_buf"}),
              std::vector<std::string>{"ss_mpi_vo_clear_chn_buf(0, 0, 1)"});
    // An unknown command number is only warned about and still returns 0.
    EXPECT_EQ(vx_plat_decode_set_videofunc(5, nullptr, 0), 0);
    EXPECT_TRUE(
        log.contains("core.video_decode", log4cplus::WARN_LOG_LEVEL, "not support cmd : 5"));
    m_sdk.clearCalls();
    // The pointer decides the last argument of the clear call: a flag of 1 gives 1, and null gives
    // 0. Both calls reach layer 0 alone.
    int flag = 1;
    vx_plat_clear_vo(&flag);
    vx_plat_clear_vo(nullptr);
    EXPECT_EQ(m_sdk.calls({"ss_mpi_vo_clear_chn_buf"}),
              (std::vector<std::string>{"ss_mpi_vo_clear_chn_buf(0, 0, 1)",
                                        "ss_mpi_vo_clear_chn_buf(0, 0, 0)"}));
}

// ---------------------------------------------------------------------------------------------
// Streams of the transmitter's encoder on the output.

// The frames of a 1280 x 720 stream of the test pattern from the encode pipeline, the first a
// key frame with the parameter sets.
std::vector<std::vector<uint8_t>> encodeStream(SdkSim& sdk, uint32_t payload, size_t count)
{
    // The input signal has to be there before the encoder is set up on it.
    sdk.setInput("1280x720p30");
    _vx_venc_info info = {};
    info.u8InputType = 1;
    // Both streams are filled in although only the main one is started, because init receives the
    // whole structure.
    for (_vx_video_stream_info& stream : info.stVideoInfo) {
        stream.enPayLoad = payload;
        stream.enRcMode = VX_RC_MODE_CBR;
        stream.u32BitRate = 3000;
        stream.u32SrcFps = 30;
        stream.u32DstFps = 30;
        // With a key frame interval of 10, the 20 and 25 frame streams used below reach past their
        // first group of pictures.
        stream.u32Gop = 10;
    }
    info.stVideoInfo[0].enSize = VX_SIZE_1280X720;
    info.stVideoInfo[1].enSize = VX_SIZE_640X480;
    // The encoder keeps a pointer to this collector from the start call on, so it must be stopped
    // before this function returns.
    FrameCollector frames;
    std::vector<std::vector<uint8_t>> stream;
    // Fatal assertions cannot be used in a function that returns a value, so a failed bring-up
    // shows as an empty stream.
    if (vx_plat_encode_video_init(0, &info) != 0 ||
        vx_plat_encode_video_start(0, EM_STREAM_TYPE_MAIN, FrameCollector::callback, &frames) != 0)
        return stream;
    vxtest::eventuallyWhileProgressing([&] { return frames.count() >= count; },
                                       [&] { return frames.count(); });
    // The encoder is stopped and released before the frames are copied, and before the caller
    // builds the decoder on the same simulated SDK.
    vx_plat_encode_video_stop(0, EM_STREAM_TYPE_MAIN);
    vx_plat_encode_video_uninit(0);
    // More frames than requested may have arrived by the time the encoder stops. The surplus is
    // cut so that callers get at most count.
    for (const CollectedFrame& frame : frames.frames())
        if (stream.size() < count)
            stream.push_back(frame.payload);
    return stream;
}

class VideoDecodeStream : public VideoDecode, public testing::WithParamInterface<uint32_t> {
protected:
    // Waits until the output shows a stamp past `after` (-1: any); that stamp's frame, or -1.
    int64_t nextShownFrame(int64_t after)
    {
        // Overwritten at each poll; after a success it holds the stamp that met the condition.
        sssim::Stamp stamp = {};
        // The cast keeps the comparison signed. In an unsigned comparison an `after` of -1 would
        // be the largest value, and no frame would ever pass it.
        bool shown =
            eventually([&] { return m_sdk.outputStamp(0, &stamp) && int64_t(stamp.frame) > after; },
                       std::chrono::seconds(30), std::chrono::milliseconds(5));
        return shown ? int64_t(stamp.frame) : -1;
    }
};

// Feeds one frame at a time and waits until the output has moved on before feeding the next. The
// frame number stamped into the picture ahead of encoding is read back from the output, so it
// checks encoder, decoder and display together.
TEST_P(VideoDecodeStream, OutputShowsThePatternWithItsStampsInOrder)
{
    std::vector<std::vector<uint8_t>> stream = encodeStream(m_sdk, GetParam(), 20);
    ASSERT_EQ(stream.size(), 20u);
    ASSERT_EQ(init(decodeInfo(GetParam(), VX_SIZE_1280X720)), 0);
    ASSERT_EQ(vx_plat_decode_start_video(0, 0, 0), 0);
    int64_t shown = -1;
    for (size_t i = 0; i < stream.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(feed(stream[i]), 0);
        // On a timeout this is -1, which is never greater than the last number shown, so the
        // assertion below also covers a stalled output.
        int64_t next = nextShownFrame(shown);
        ASSERT_GT(next, shown);  // the frame after the last one shown, never an older one
        shown = next;
    }
    sssim::VdecStats stats = sssim::vdec_stats(0);
    EXPECT_EQ(stats.errors, 0u);
    std::vector<sssim::VdecFrameTimes> times = sssim::vdec_frame_times(0);
    ASSERT_GE(times.size(), stream.size());
    const sssim::VdecFrameTimes& last = times.back();
    EXPECT_TRUE(last.stamped);
    // The decoder's own record of its last picture must name the frame that the output showed
    // last.
    EXPECT_EQ(int64_t(last.capture.frame), shown);
    EXPECT_GE(last.decoded_us, last.sent_us);
}

// The decoder's publication gives the glass-to-decoder latency of the stamped pictures: from
// their capture to their send, as the decoder's own record of them has it.
TEST_P(VideoDecodeStream, PublishesTheLatencyFromCaptureToTheDecodersInput)
{
    std::vector<std::vector<uint8_t>> stream = encodeStream(m_sdk, GetParam(), 20);
    ASSERT_EQ(init(decodeInfo(GetParam(), VX_SIZE_1280X720)), 0);
    ASSERT_EQ(vx_plat_decode_start_video(0, 0, 0), 0);
    const std::string path = vx_path("/sim/vdec_stats");
    std::map<std::string, uint64_t> figures;
    // Frames keep coming until a publication shows their latency.
    size_t next = 0;
    // Each poll feeds one frame while any are left, then rereads the publication. Once the stream
    // is used up, polling goes on without feeding until a figure appears or the time runs out.
    ASSERT_TRUE(eventually(
        [&] {
            if (next < stream.size()) {
                EXPECT_EQ(feed(stream[next++]), 0);
            }
            figures = vxtest::simStatsLine(vxtest::readHostFile(path), "chn", 0);
            // Indexing a map adds a zero for a missing key, so a file that has no line for the
            // channel yet counts the same as a latency not yet measured.
            return figures["input_p50_us"] != 0;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(10)))
        << vxtest::readHostFile(path);
    // Starting from the extremes lets the first record replace both bounds.
    uint64_t least = UINT64_MAX;
    uint64_t most = 0;
    for (const sssim::VdecFrameTimes& times : sssim::vdec_frame_times(0)) {
        ASSERT_TRUE(times.stamped);
        // Also guards the unsigned subtractions below, which would wrap to a huge latency if the
        // send time came before the capture.
        ASSERT_GE(times.sent_us, times.capture.capture_us);
        least = std::min(least, times.sent_us - times.capture.capture_us);
        most = std::max(most, times.sent_us - times.capture.capture_us);
    }
    // The exact median depends on which frames the publication covered, so it is only held between
    // the smallest and largest recorded latency. With latencies of 4000 and 9000 us, for example,
    // it must lie from 4000 to 9000. Frames recorded after the publication can only widen that
    // range.
    EXPECT_GE(figures["input_p50_us"], least);
    EXPECT_LE(figures["input_p50_us"], most);
    EXPECT_GE(figures["input_p99_us"], figures["input_p50_us"]);
}

// Damaged and cut frames are decoded around: the decoder counts them, nothing breaks, and the
// stream shows again from its key frame on.
TEST_P(VideoDecodeStream, DamagedAndTruncatedFramesAreDecodedAround)
{
    std::vector<std::vector<uint8_t>> stream = encodeStream(m_sdk, GetParam(), 25);
    ASSERT_EQ(stream.size(), 25u);
    ASSERT_EQ(init(decodeInfo(GetParam(), VX_SIZE_1280X720)), 0);
    ASSERT_EQ(vx_plat_decode_start_video(0, 0, 0), 0);
    // The intact key frame goes in first and must be shown, which gives the later check a frame
    // number to compare with.
    ASSERT_EQ(feed(stream[0]), 0);
    int64_t before = nextShownFrame(-1);
    ASSERT_GE(before, 0);
    // A fixed seed damages the same bytes in the same way on every run, so a failure can be
    // repeated.
    uint32_t seed = 12345;
    for (size_t i = 1; i < stream.size(); ++i) {
        // Works on a copy because the first frames of the original stream are sent again at the
        // end.
        std::vector<uint8_t> frame = stream[i];
        // Frames 3 to 7 are damaged: 4 and 6 are cut to a third of their length, while 3, 5 and 7
        // keep their length but have bytes replaced. Those after them are sent intact.
        if (i >= 3 && i < 8) {
            if (i % 2 == 0) {
                frame.resize(frame.size() / 3);
            } else {
                // Replaces bytes 8, 15, 22 and so on, leaving the first eight bytes as they were.
                for (size_t b = 8; b < frame.size(); b += 7) {
                    seed = seed * 1103515245u + 12345u;
                    // The byte comes from the middle bits of the generator, as the lowest bits of
                    // such a sequence repeat after very few steps.
                    frame[b] = uint8_t(seed >> 16);
                }
            }
        }
        // Holds the feed back until the state is at most 2. A frame refused by a full decoder is
        // not retried, so sending without a pause could lose frames and fail the test for the
        // wrong reason.
        ASSERT_TRUE(eventually([&] { return vx_plat_decode_query_state(0, 0) <= 2; }));
        ASSERT_EQ(feed(frame), 0);
    }
    // Damaged frames count as streams too, so the total has to reach all 25 before the garbage
    // follows.
    ASSERT_TRUE(eventually([&] { return sssim::vdec_stats(0).streams == stream.size(); }));
    // Garbage never breaks the decoder either.
    std::vector<uint8_t> garbage(4096);
    for (uint8_t& byte : garbage) {
        seed = seed * 1103515245u + 12345u;
        byte = uint8_t(seed >> 16);
    }
    ASSERT_EQ(feed(garbage), 0);
    // Three bytes are too few to hold even a start code and a header byte.
    ASSERT_EQ(feed(std::vector<uint8_t>(garbage.begin(), garbage.begin() + 3)), 0);
    for (size_t i = 0; i < 3; ++i)
        ASSERT_EQ(feed(stream[i]), 0);
    EXPECT_GT(nextShownFrame(before), before);
    // feed returns 0 for damaged data as well; the damage is seen only in this counter.
    EXPECT_TRUE(eventually([] { return sssim::vdec_stats(0).errors > 0; }));
}

// The casts give the values the parameter type of the fixture.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoDecodeStream,
                         testing::Values(uint32_t(VX_DECODE_PAYLOAD_H264),
                                         uint32_t(VX_DECODE_PAYLOAD_H265)),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return info.param == VX_DECODE_PAYLOAD_H264 ? "H264" : "H265";
                         });

// ---------------------------------------------------------------------------------------------
// The overlays: the connection caption at the display start, then the status-screen lines.

struct CaptionCase {
    const char* name;
    uint8_t logoType;
    const char* create;  // the caption's region: its characters x 57 wide, 82 high
};

void PrintTo(const CaptionCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds the overlays to the decoder fixture, with helpers to pick the logo type, send status text
// and read back the region calls.
class DecodeRgn : public VideoDecode {
protected:
    void TearDown() override
    {
        // The overlays go before the chain they are attached to. The base TearDown has to be
        // called by name, since this override replaces it.
        vx_plat_decode_stop_rgn(0);
        VideoDecode::TearDown();
    }
    void initWithLogo(uint8_t logoType)
    {
        // The 1080p size matters to the overlay tests: the channel picture is 1920 wide and limits
        // how wide a region may be.
        vx_vdec_info info = decodeInfo(VX_DECODE_PAYLOAD_H264, VX_SIZE_1920X1080);
        info.stVideoInfo[0].u8LogoType = logoType;
        // A fatal assertion here leaves only this helper; the test is marked as failed but its
        // body goes on.
        ASSERT_EQ(init(info), 0);
    }
    int refresh(int32_t valid, const std::string& text)
    {
        // Zeroed first, so a text shorter than the field ends in a zero byte. The copy below is
        // limited to the size of the field.
        _VX_RGN_INFO_S info = {};
        info.valid = valid;
        std::memcpy(info.text, text.data(), std::min(text.size(), sizeof(info.text)));
        return vx_plat_decode_refresh_rgn(&info);
    }
    std::vector<std::string> regionCalls(const char* prefix) const { return m_sdk.calls({prefix}); }
};

class DecodeRgnCaption : public DecodeRgn, public testing::WithParamInterface<CaptionCase> {};

TEST_P(DecodeRgnCaption, StartShowsTheCaptionOfTheLogoType)
{
    initWithLogo(GetParam().logoType);
    // Drops the calls of init, so that the counts below cover the overlay start alone.
    m_sdk.clearCalls();
    ASSERT_EQ(vx_plat_decode_start_rgn(0), 0);
    // Item 0 shows the caption; the other seven overlays exist hidden.
    std::vector<std::string> created = regionCalls("ss_mpi_rgn_create");
    ASSERT_EQ(created.size(), 8u);
    EXPECT_EQ(created[0], GetParam().create);
    std::vector<std::string> attached = regionCalls("ss_mpi_rgn_attach_to_chn");
    ASSERT_EQ(attached.size(), 8u);
    // The target (7, 0, 0) is the processing channel that feeds output 0, so the caption goes into
    // that output's picture.
    EXPECT_EQ(attached[0],
              "ss_mpi_rgn_attach_to_chn(0, (7, 0, 0), show 1, 50,10, alpha 255, layer 0)");
    for (size_t i = 1; i < attached.size(); ++i)
        EXPECT_NE(attached[i].find("show 0"), std::string::npos) << attached[i];
}

// The widths are the character count times 57, rounded up to a multiple of 4: 19 characters give
// 1083 and so 1084, 21 give 1197 and so 1200, 14 give 798 and so 800.
INSTANTIATE_TEST_SUITE_P(
    LogoTypes, DecodeRgnCaption,
    testing::Values(CaptionCase{"Tavo", 0, "ss_mpi_rgn_create(0, type 0, 1084x82)"},
                    CaptionCase{"Vexmor", 1, "ss_mpi_rgn_create(0, type 0, 1200x82)"},
                    CaptionCase{"AnyOther", 2, "ss_mpi_rgn_create(0, type 0, 800x82)"}),
    [](const testing::TestParamInfo<CaptionCase>& info) { return std::string(info.param.name); });

// Start and stop each tolerate being called twice: the second call returns 0, logs a warning and
// makes no region calls in the start case. A status refresh while stopped also returns 0 without
// effect, but a null info is still refused.
TEST_F(DecodeRgn, StartAndStopOnceEach)
{
    LogCapture log;
    initWithLogo(0);
    EXPECT_EQ(vx_plat_decode_stop_rgn(0), 0);
    EXPECT_TRUE(
        log.contains("core.video_decode", log4cplus::WARN_LOG_LEVEL, "rgn already stop!!!"));
    ASSERT_EQ(vx_plat_decode_start_rgn(0), 0);
    m_sdk.clearCalls();
    EXPECT_EQ(vx_plat_decode_start_rgn(0), 0);
    EXPECT_TRUE(
        log.contains("core.video_decode", log4cplus::WARN_LOG_LEVEL, "rgn already start!!!"));
    EXPECT_TRUE(m_sdk.calls({"ss_mpi_rgn_"}).empty());
    EXPECT_EQ(vx_plat_decode_stop_rgn(0), 0);
    // One destroy for each of the eight overlays that the start created, hidden ones included.
    EXPECT_EQ(regionCalls("ss_mpi_rgn_destroy").size(), 8u);
    // Stopped, the overlays take no status lines.
    m_sdk.clearCalls();
    EXPECT_EQ(refresh(1, "Searching"), 0);
    EXPECT_TRUE(m_sdk.calls({"ss_mpi_rgn_"}).empty());
    EXPECT_EQ(vx_plat_decode_refresh_rgn(nullptr), -1);
}

TEST_F(DecodeRgn, StatusLinesBecomeOverlaysSixtyPixelsApart)
{
    initWithLogo(0);
    ASSERT_EQ(vx_plat_decode_start_rgn(0), 0);
    m_sdk.clearCalls();
    // Each line takes the overlay of its index, at y = 10 + 60 x index, so the third is at 130.
    // The first line replaces the caption in overlay 0, and only the lines present are attached.
    ASSERT_EQ(refresh(1, "Searching\nChannel 36\nSignal good"), 0);
    std::vector<std::string> attached = regionCalls("ss_mpi_rgn_attach_to_chn");
    EXPECT_EQ(attached,
              (std::vector<std::string>{
                  "ss_mpi_rgn_attach_to_chn(0, (7, 0, 0), show 1, 50,10, alpha 255, layer 0)",
                  "ss_mpi_rgn_attach_to_chn(1, (7, 0, 0), show 1, 50,70, alpha 255, layer 1)",
                  "ss_mpi_rgn_attach_to_chn(2, (7, 0, 0), show 1, 50,130, alpha 255, layer 2)"}));
    // "Searching": 9 characters of 57 pixels.
    EXPECT_EQ(regionCalls("ss_mpi_rgn_create").front(), "ss_mpi_rgn_create(0, type 0, 516x82)");

    // Valid 0 hides every overlay.
    m_sdk.clearCalls();
    // The text is ignored when valid is 0. All eight overlays get a destroy call, not just the
    // three that carried a line.
    ASSERT_EQ(refresh(0, "Searching"), 0);
    EXPECT_EQ(regionCalls("ss_mpi_rgn_destroy").size(), 8u);
    EXPECT_TRUE(regionCalls("ss_mpi_rgn_create").empty());
}

TEST_F(DecodeRgn, AtMostEightLinesOfAtMost126BytesAndNoEmptyOnes)
{
    initWithLogo(0);
    ASSERT_EQ(vx_plat_decode_start_rgn(0), 0);
    m_sdk.clearCalls();
    // Begins with an empty line and puts another after the long one. Neither may use up an
    // overlay, or the regions checked below would be shifted.
    std::string text = "\n" + std::string(200, 'i') + "\n\n";
    // Nine short lines after the long one make ten in all. The first eight are kept, so L7 is the
    // last one shown and L8 and L9 are dropped.
    for (int line = 1; line < 10; ++line)
        text += "L" + std::to_string(line) + "\n";
    ASSERT_EQ(refresh(1, text), 0);
    std::vector<std::string> created = regionCalls("ss_mpi_rgn_create");
    ASSERT_EQ(created.size(), 8u);
    // The long line is cut to 126 characters, then limited to the channel picture.
    EXPECT_EQ(created[0], "ss_mpi_rgn_create(0, type 0, 1920x82)");
    // "L1" is 2 x 57 = 114 wide, rounded up to 116. It sits in overlay 1 directly after the long
    // line, which shows that the empty line between them was skipped.
    EXPECT_EQ(created[1], "ss_mpi_rgn_create(1, type 0, 116x82)");
    // The last overlay has index 7 and so stands at 10 + 60 x 7 = 430.
    EXPECT_EQ(regionCalls("ss_mpi_rgn_attach_to_chn").back(),
              "ss_mpi_rgn_attach_to_chn(7, (7, 0, 0), show 1, 50,430, alpha 255, layer 7)");
}

}  // namespace
