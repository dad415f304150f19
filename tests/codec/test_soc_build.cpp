// The two program builds of the media layer against the SDK's call log: one table, each row
// with what the transmitter's build and what the receiver's build call and answer. This source
// is compiled into one test per build (VX_RECEIVER_BUILD comes with the library it links), and
// each checks its own column.
#include "vx_soc.h"
#include "vx_soc_build.h"
#include "vx_ss524v100_ao.h"
#include "vx_ss524v100_audio_decode.h"
#include "vx_ss524v100_audio_encode.h"
#include "vx_ss524v100_sys.h"
#include "vx_ss524v100_video_encode.h"
#include "vx_ss524v100_vo.h"
#include "vx_ss524v100_vpss.h"

#include "FrameCollector.h"
#include "LogCapture.h"
#include "SdkSim.h"

#include "ss_mpi_sys.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

// The tests of the two builds carry the build's name, so that each CTest name stays its own.
#if VX_RECEIVER_BUILD
#define VX_BUILD_NAME ReceiverBuild
#else
#define VX_BUILD_NAME TransmitterBuild
#endif
// The extra macro level matters: INSTANTIATE_TEST_SUITE_P pastes its prefix into identifiers, and
// a pasted argument is not expanded. Going through here, VX_BUILD_NAME becomes ReceiverBuild or
// TransmitterBuild first. The variadic part carries the suite, the values and the name generator.
#define VX_INSTANTIATE(prefix, ...) INSTANTIATE_TEST_SUITE_P(prefix, __VA_ARGS__)
// Same detour for TEST, which would otherwise name the suite VX_BUILD_NAME in both builds.
#define VX_TEST(suite, name) TEST(suite, name)

namespace {

using vxtest::LogCapture;
using vxtest::SdkSim;

const ss_size k1080 = {1920, 1080};
const ss_size k2160 = {3840, 2160};

// What one build does in a row: its result and its SDK calls (of the row's prefixes).
struct BuildColumn {
    int result;
    // Compared whole and in order, so an empty list asserts that no call with the row's prefixes
    // is made.
    std::vector<std::string> calls;
};

// One row of the table. The operation is the same for both builds; just the expected column
// differs.
struct BuildCase {
    const char* name;
    std::function<void()> setUp;  // runs before the call log is cleared
    std::function<int()> operation;
    // Log lines starting with none of these are dropped before the comparison, so a row need not
    // list unrelated calls.
    std::vector<const char*> prefixes;
    BuildColumn transmitter;
    BuildColumn receiver;
};

// googletest finds this by argument-dependent lookup when it prints a parameter; without it the
// struct would be dumped as raw bytes.
void PrintTo(const BuildCase& c, std::ostream* os)
{
    *os << c.name;
}

// Rows without preparation need a real function here: calling an empty std::function throws.
void noSetUp() {}

// Configuration of an encoder slot with two equal video streams and AAC audio.
// AudioEncoderOnChannelTwo takes just its audio part.
_vx_codec_info encoderInfo()
{
    _vx_codec_info info = {};
    info.u8Flags = VX_CODEC_FLAG_ENCODER;
    _vx_venc_info& video = info.stEncInfo.stVEncInfo;
    video.u8InputType = VX_CODEC_INPUT_HDMI;
    video.stVideoInfo[0] =
        _vx_video_stream_info{{0, 0}, 0, VX_SIZE_640X480, 0, 2000, 60, 60, 60, 0, 0, 0, 0};
    video.stVideoInfo[1] = video.stVideoInfo[0];
    _vx_aenc_info& audio = info.stEncInfo.stAEncInfo;
    audio.u8InputType = VX_CODEC_INPUT_HDMI;
    // The create call expected in StartWithoutCallback repeats 48000, 1024 and 30 from here, as
    // Hz, points and buf.
    audio.stAudioInfo = _vx_audio_info{VX_AUDIO_TYPE_AAC, 1, 1, 48000, 1, 1024, 0, 30, 2, 0};
    return info;
}

// An ASSERT leaves just this helper, not the test that called it; the test body looks for the
// failure itself once the row's setUp is done.
void initEncoderSlot()
{
    _vx_codec_info info = encoderInfo();
    ASSERT_EQ(vx_interface_codec_init(0, &info), 0);
}

// Starts HDMI as device 0 and BT1120 as device 1. The last argument of vx_vo_start, 1 for the
// first and 0 for the second, is matched by the vx_vo_stop calls in TearDown.
void startOutputs()
{
    for (int dev = 0; dev < 2; ++dev) {
        ASSERT_EQ(vx_vo_init(dev, dev == 0 ? SS_VO_INTF_HDMI : SS_VO_INTF_BT1120,
                             VX_SIZE_1920X1080, 60, 0, 0),
                  0);
        ASSERT_EQ(vx_vo_start(dev, 0, dev == 0 ? 1 : 0), 0);
    }
}

// The pool and scheduling that vx_sys_init left, as "blocks <count> x <bytes>, schedule <mode>".
std::string poolAndSchedule()
{
    ss_vb_cfg cfg = {};
    // No row expects -1, so a query that leaves the mode unwritten cannot pass for mode 0. The
    // checks below are EXPECTs because an ASSERT cannot be used in a function that returns a
    // value.
    int32_t mode = -1;
    EXPECT_EQ(ss_mpi_vb_get_cfg(&cfg), 0);
    EXPECT_EQ(ss_mpi_sys_get_schedule_mode(&mode), 0);
    return "blocks " + std::to_string(cfg.common_pool[0].blk_cnt) + " x " +
           std::to_string(cfg.common_pool[0].blk_size) + ", schedule " + std::to_string(mode);
}

// Runs a row on a fresh simulator. The rows start different things, so TearDown attempts the
// release of slot 0, both outputs and the system whatever the row did, and ignores the results.
class SocBuild : public testing::TestWithParam<BuildCase> {
protected:
    void TearDown() override
    {
        // Streams stop before their slot is released, and the media system, which the test body
        // starts first, goes down last.
        for (int type = 0; type < 4; ++type)
            vx_interface_codec_stop(0, EM_STREAM_TYPE_T(type));
        vx_interface_codec_deinit(0);
        // The receiver's deinit releases decoders only: the encoder slot's sides go here.
        vx_plat_encode_video_uninit(0);
        vx_plat_encode_audio_uninit(0);
        vx_plat_decode_stop_audio(0);
        vx_plat_decode_audio_uninit(0);
        vx_vo_stop(0, 0, 1);
        vx_vo_stop(1, 0, 0);
        vx_vo_uninit();
        vx_sys_uninit();
    }

    SdkSim m_sdk;
};

TEST_P(SocBuild, CallsAndAnswersAsItsProgramBuildsThem)
{
    const BuildCase& c = GetParam();
    ASSERT_EQ(vx_sys_init(&k1080), 0);
    c.setUp();
    // Without this check a failed setUp would let the operation run on a half-prepared system and
    // report misleading differences.
    ASSERT_FALSE(HasFatalFailure());
    m_sdk.clearCalls();
    // The macro is used here as a value and above in an #if, so it has to be defined as a number
    // in both builds.
    const BuildColumn& expected = VX_RECEIVER_BUILD ? c.receiver : c.transmitter;
    EXPECT_EQ(c.operation(), expected.result);
    std::vector<std::string> calls;
    // Walking the log on the outside keeps the order of the calls. For example, the prefix
    // "ss_mpi_sys_set_schedule_mode" keeps "ss_mpi_sys_set_schedule_mode(0)" and drops
    // "ss_mpi_sys_get_schedule_mode()".
    for (const std::string& line : m_sdk.calls())
        for (const char* prefix : c.prefixes)
            if (line.rfind(prefix, 0) == 0) {
                calls.push_back(line);
                // A line that matches two prefixes is still counted once.
                break;
            }
    EXPECT_EQ(calls, expected.calls);
}

const std::vector<const char*> kAo = {"ss_mpi_ao_set_pub_attr"};

// The last argument turns a row's name into its test name, so names must be unique and made of
// letters, digits or underscores. A column of {-1, {}} means refusal before any listed call.
// ClearLastFrameWithoutOutputs shows the receiver giving up after device 0 fails, whereas with
// both outputs running it goes on to device 1.
VX_INSTANTIATE(
    VX_BUILD_NAME, SocBuild,
    testing::Values(
        BuildCase{"MediaSystemWithLowLatency",
                  noSetUp,
                  [] { return vx_sys_init(&k1080, VX_PAYLOAD_H264, 1); },
                  {"ss_mpi_sys_get_schedule_mode", "ss_mpi_sys_set_schedule_mode"},
                  {0, {}},
                  {0, {"ss_mpi_sys_get_schedule_mode()", "ss_mpi_sys_set_schedule_mode(1)"}}},
        BuildCase{"MediaSystemWithoutLowLatency",
                  noSetUp,
                  [] { return vx_sys_init(&k1080, VX_PAYLOAD_H264, 0); },
                  {"ss_mpi_sys_set_schedule_mode"},
                  {0, {}},
                  {0, {"ss_mpi_sys_set_schedule_mode(0)"}}},
        BuildCase{"ProcessingGroupPixelFormat",
                  noSetUp,
                  [] { return vx_vpss_create_grp(0, &k1080); },
                  {"ss_mpi_vpss_create_grp"},
                  {0, {"ss_mpi_vpss_create_grp(0, 1920x1080, format 27)"}},
                  {0, {"ss_mpi_vpss_create_grp(0, 1920x1080, format 28)"}}},
        BuildCase{"ProcessingChannelWithQuickSend",
                  [] { ASSERT_EQ(vx_vpss_create_grp(0, &k1080), 0); },
                  [] { return vx_vpss_start_chn(0, 1, &k1080, -1, -1, 1); },
                  {"ss_mpi_vpss_"},
                  {0,
                   {"ss_mpi_vpss_get_chn_attr(0, 1)",
                    "ss_mpi_vpss_set_chn_attr(0, 1, mode 1, 1920x1080, format 28, rate -1/-1, "
                    "queue 1)",
                    "ss_mpi_vpss_enable_chn(0, 1)"}},
                  {0,
                   {"ss_mpi_vpss_enable_quick_send(0, 1)", "ss_mpi_vpss_disable_backup_frame(0)",
                    "ss_mpi_vpss_get_chn_attr(0, 1)",
                    "ss_mpi_vpss_set_chn_attr(0, 1, mode 1, 1920x1080, format 28, rate -1/-1, "
                    "queue 0)",
                    "ss_mpi_vpss_enable_chn(0, 1)"}}},
        BuildCase{"VideoLayerPixelFormat",
                  noSetUp,
                  [] { return vx_vo_init(1, SS_VO_INTF_BT1120, VX_SIZE_1920X1080, 60, 0, 0); },
                  {"ss_mpi_vo_set_video_layer_attr"},
                  {0,
                   {"ss_mpi_vo_set_video_layer_attr(1, 1920x1080 at 0,0, image 1920x1080, rate "
                    "60, format 27, low delay 0)"}},
                  {0,
                   {"ss_mpi_vo_set_video_layer_attr(1, 1920x1080 at 0,0, image 1920x1080, rate "
                    "60, format 28, low delay 0)"}}},
        BuildCase{"ClearLastFrame",
                  startOutputs,
                  [] { return vx_vo_clearlastframe(); },
                  {"ss_mpi_vo_clear_chn_buf"},
                  {0, {"ss_mpi_vo_clear_chn_buf(0, 0, 1)"}},
                  {0, {"ss_mpi_vo_clear_chn_buf(0, 0, 1)", "ss_mpi_vo_clear_chn_buf(1, 0, 1)"}}},
        BuildCase{"ClearLastFrameWithoutOutputs",
                  noSetUp,
                  [] { return vx_vo_clearlastframe(); },
                  {"ss_mpi_vo_clear_chn_buf"},
                  {-1, {"ss_mpi_vo_clear_chn_buf(0, 0, 1)"}},
                  {-1, {"ss_mpi_vo_clear_chn_buf(0, 0, 1)"}}},
        BuildCase{"HdmiAudioOutput",
                  noSetUp,
                  [] { return vx_ao_start(VX_AO_DEV_HDMI, nullptr); },
                  kAo,
                  {0,
                   {"ss_mpi_ao_set_pub_attr(1, rate 48000, width 1, mode 0, sound 1, points 1024, "
                    "frames 30, chns 2, clk 0, i2s 1)"}},
                  {0,
                   {"ss_mpi_ao_set_pub_attr(1, rate 48000, width 1, mode 0, sound 1, points 1024, "
                    "frames 30, chns 8, clk 0, i2s 1)"}}},
        BuildCase{"I2sAudioOutput",
                  noSetUp,
                  [] { return vx_ao_start(VX_AO_DEV_I2S, nullptr); },
                  kAo,
                  {0,
                   {"ss_mpi_ao_set_pub_attr(0, rate 48000, width 1, mode 0, sound 1, points 1024, "
                    "frames 30, chns 2, clk 0, i2s 1)"}},
                  {0,
                   {"ss_mpi_ao_set_pub_attr(0, rate 48000, width 1, mode 0, sound 1, points 1024, "
                    "frames 30, chns 8, clk 0, i2s 2)"}}},
        BuildCase{"AudioDecoderOnChannelTwo",
                  noSetUp,
                  [] {
                      // The transmitter refuses channel 2 before touching the SDK decoder. The
                      // receiver accepts it, and the expected create call names SDK channel 0, not
                      // 2.
                      vx_adec_info info = {};
                      return vx_plat_decode_audio_init(2, &info);
                  },
                  {"ss_mpi_adec_"},
                  {-1, {}},
                  {0,
                   {"ss_mpi_adec_aac_init()",
                    "ss_mpi_adec_create_chn(0, type 37, buf 20, mode 1, trans 0)"}}},
        BuildCase{"AudioEncoderOnChannelTwo",
                  noSetUp,
                  [] {
                      _vx_aenc_info info = encoderInfo().stEncInfo.stAEncInfo;
                      int result = vx_plat_encode_audio_init(2, &info);
                      // TearDown releases the encoder's audio on channel 0, not 2, so a successful
                      // init is undone here. The result is already saved for the comparison.
                      if (result == 0)
                          vx_plat_encode_audio_uninit(2);
                      return result;
                  },
                  {"ss_mpi_aenc_aac_init"},
                  {-1, {}},
                  {0, {"ss_mpi_aenc_aac_init()"}}},
        BuildCase{"StartWithoutCallback",
                  initEncoderSlot,
                  [] { return vx_interface_codec_start(0, EM_STREAM_TYPE_AUDIO, nullptr, nullptr); },
                  {"ss_mpi_aenc_create_chn"},
                  {-1, {}},
                  {0,
                   {"ss_mpi_aenc_create_chn(0, type 37, points 1024, buf 30, aac 0, 96000 bit/s, "
                    "48000 Hz, sound 1)"}}},
        BuildCase{"IdrRequestOfAStartedChannel",
                  [] {
                      initEncoderSlot();
                      // Static because the started stream holds this address after the lambda has
                      // returned, until TearDown stops it; a local collector would be gone by
                      // then.
                      static vxtest::FrameCollector frames;
                      ASSERT_EQ(vx_interface_codec_start(0, EM_STREAM_TYPE_MAIN,
                                                         vxtest::FrameCollector::callback, &frames),
                                0);
                  },
                  [] { return vx_interface_codec_requestidr(0, EM_STREAM_TYPE_MAIN); },
                  {"ss_mpi_venc_request_idr"},
                  {0, {"ss_mpi_venc_request_idr(0, 0)"}},
                  {0, {}}}),
    [](const testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

struct PoolCase {
    const char* name;
    ss_size size;
    uint8_t lowLatency;
    // The block sizes follow from the picture: 1920 x 1088 (1080 rounded up to a multiple of 16) x
    // 2 bytes = 4177920 for 4:2:2, and x 1.5 = 3133440 for 4:2:0. 2160 is already a multiple of
    // 16, so 3840 x 2160 gives 16588800 and 12441600.
    const char* transmitter;  // blocks, block bytes and scheduling mode after vx_sys_init
    const char* receiver;
};

void PrintTo(const PoolCase& c, std::ostream* os)
{
    *os << c.name;
}

class SocBuildPool : public testing::TestWithParam<PoolCase> {
protected:
    void TearDown() override { vx_sys_uninit(); }
    SdkSim m_sdk;
};

// The transmitter pools 12 4:2:2 pictures; the receiver 4:2:0 ones, 20 up to 1920 x 1080 and 12
// above, and schedules quickly for a low-latency display.
TEST_P(SocBuildPool, HoldsThePicturesOfItsBuild)
{
    const PoolCase& c = GetParam();
    ASSERT_EQ(vx_sys_init(&c.size, VX_PAYLOAD_H264, c.lowLatency), 0);
    // One side is a std::string, so the texts are compared, not the pointers.
    EXPECT_EQ(poolAndSchedule(), VX_RECEIVER_BUILD ? c.receiver : c.transmitter);
}

// P2160 asks for no low latency, so mode 0 is expected from both builds; P1080LowLatency is the
// row that tells their scheduling apart.
VX_INSTANTIATE(
    VX_BUILD_NAME, SocBuildPool,
    testing::Values(PoolCase{"P1080LowLatency", k1080, 1, "blocks 12 x 4177920, schedule 0",
                             "blocks 20 x 3133440, schedule 1"},
                    PoolCase{"P2160", k2160, 0, "blocks 12 x 16588800, schedule 0",
                             "blocks 12 x 12441600, schedule 0"}),
    [](const testing::TestParamInfo<PoolCase>& info) { return std::string(info.param.name); });

// The facade's slot numbers: 0-1 in the transmitter, 0-2 in the receiver.
VX_TEST(VX_BUILD_NAME, ChannelTwoIsAcceptedOnlyByTheReceiver)
{
    SdkSim sdk;
    // Must exist before the init below, whose log lines are the evidence.
    LogCapture log;
    _vx_codec_info info = {};
    info.u8Flags = VX_CODEC_FLAG_DECODER;
    // The result is not checked here: the log tells how far the call got. The transmitter stops at
    // "bad parameter, 2!", while the receiver passes that check and logs the state of slot 2.
    vx_interface_codec_init(2, &info);
    // The comparison is on empty(), so the sense is reversed: true, meaning no such line, is
    // expected from the receiver. The next check is its mirror image.
    EXPECT_EQ(log.find("core.soc", "bad parameter, 2!").empty(), bool(VX_RECEIVER_BUILD));
    EXPECT_EQ(log.find("core.soc", "s_u8Init[2] = 0!").empty(), !VX_RECEIVER_BUILD);
    EXPECT_EQ(vx_interface_codec_query_state(2, EM_STREAM_TYPE_MAIN), VX_RECEIVER_BUILD ? 0 : -1);
    // Slot 3 is the first number beyond both ranges, so the receiver's wider range is shown to end
    // at 2.
    EXPECT_EQ(vx_interface_codec_init(3, &info), -1);
}

}  // namespace
