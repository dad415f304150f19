// The video encoder over the simulated SDK: the attributes each rate-control mode gives the
// encoder, the QP files, the channel's undo steps, and real streams through the whole encode
// pipeline, judged by ffprobe (codec, size, key frames), by their bit rate, and after IDR
// requests and bit-rate changes.
#include "vx_frame_info.h"
#include "vx_ss524v100_sys.h"
#include "vx_ss524v100_venc.h"
#include "vx_ss524v100_video_encode.h"

#include "BoxRoot.h"
#include "FrameCollector.h"
#include "HostTool.h"
#include "Emulation.h"
#include "LogCapture.h"
#include "Polling.h"
#include "SdkSim.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vxtest::BoxRoot;
using vxtest::eventually;
using vxtest::LogCapture;
using vxtest::SdkSim;

// Source and destination rate both take fps, so the two rates are equal in each configuration
// built here. Fields not named below stay zero from the initialiser. With size 0 the rate-control
// cases expect the encoder to get 640 x 480, the size that SetUp gives vx_sys_init.
_vx_video_stream_info videoInfo(uint32_t payload, uint32_t size, uint32_t rcMode, uint32_t bitRate,
                                uint32_t gop, uint32_t fps = 30)
{
    _vx_video_stream_info info = {};
    info.enPayLoad = payload;
    info.enSize = size;
    info.enRcMode = rcMode;
    info.u32BitRate = bitRate;
    info.u32SrcFps = fps;
    info.u32DstFps = fps;
    info.u32Gop = gop;
    return info;
}

// ---------------------------------------------------------------------------------------------
// Channel creation: what the encoder was given.

struct RcCase {
    // The cases fill this struct by position, so a field added or moved here shifts the values of
    // each entry in the Modes list. The fields from sdkMode down are expectations; those above it
    // are what the channel is created with.
    std::string name;
    uint32_t chn;
    uint32_t payload;
    uint32_t rcMode;
    uint32_t bitRate;
    // Besides being compared with the channel's rc_mode, this value tells limitsOf which parameter
    // member to read.
    int32_t sdkMode;
    // It can differ from the configured GOP: all the cases configure 60, and H.265 CBR expects
    // 1800, which is 60 times the 30 frames per second.
    uint32_t gop;  // in the rate attributes
    uint32_t statsTime;
    int32_t ipQpDelta;
    uint32_t rowQpDelta;
    // QP limits as the encoder holds them: max I prop, min I prop, max QP, min QP, max I QP,
    // min I QP.
    std::vector<uint32_t> limits;
};

std::ostream& operator<<(std::ostream& out, const RcCase& c)
{
    return out << c.name;
}

class VxVencChannel : public testing::Test {
protected:
    // The call log is cleared after vx_sys_init, so a test that inspects m_sdk.calls() sees just
    // what it caused itself.
    void SetUp() override
    {
        ss_size size = {640, 480};
        ASSERT_EQ(vx_sys_init(&size), 0);
        m_sdk.clearCalls();
    }
    void TearDown() override { EXPECT_EQ(vx_sys_uninit(), 0); }

    // Creates the channel through the firmware, then reads attributes and rate parameters back
    // from the SDK, so the tests judge what the encoder holds and not what was passed in. Both
    // members are overwritten by the next create(). A failed ASSERT leaves this helper but not the
    // calling test, which goes on with whatever the members hold.
    void create(uint32_t chn, const _vx_video_stream_info& info, uint32_t profile = 2)
    {
        ASSERT_EQ(vx_venc_create_chn(chn, &info, profile), 0);
        ASSERT_EQ(ss_mpi_venc_get_chn_attr(int32_t(chn), &m_attr), 0);
        ASSERT_EQ(ss_mpi_venc_get_rc_param(int32_t(chn), &m_param), 0);
    }

    // Flattens the limits of one mode into a vector in the order that RcCase::limits documents;
    // the two orders must stay the same, because the vectors are compared whole. H.265 CBR is read
    // through the H.264 member, which relies on both codecs' CBR parameters having the same place
    // and layout. AVBR has a separate type for each codec and so gets two cases.
    static std::vector<uint32_t> limitsOf(const ss_venc_rc_param& p, int32_t mode)
    {
        switch (mode) {
            case SS_VENC_RC_MODE_H264_CBR:
            case SS_VENC_RC_MODE_H265_CBR: {
                const ss_venc_param_cbr& c = p.h264_cbr;
                return {c.max_i_proportion, c.min_i_proportion, c.max_qp,
                        c.min_qp,           c.max_i_qp,         c.min_i_qp};
            }
            case SS_VENC_RC_MODE_H264_AVBR: {
                const ss_venc_param_h264_avbr& a = p.h264_avbr;
                return {a.max_i_proportion, a.min_i_proportion, a.max_qp,
                        a.min_qp,           a.max_i_qp,         a.min_i_qp};
            }
            case SS_VENC_RC_MODE_H265_AVBR: {
                const ss_venc_param_h265_avbr& a = p.h265_avbr;
                return {a.max_i_proportion, a.min_i_proportion, a.max_qp,
                        a.min_qp,           a.max_i_qp,         a.min_i_qp};
            }
            // Modes without a case of their own are read as CVBR. In the table these are 5 for
            // H.264 and 15 for H.265, again through the H.264 member for both codecs.
            default: {
                const ss_venc_param_cvbr& v = p.h264_cvbr;
                return {v.max_i_proportion, v.min_i_proportion, v.max_qp,
                        v.min_qp,           v.max_i_qp,         v.min_i_qp};
            }
        }
    }

    // Declared before m_sdk, so the box root is built first and destroyed last, and exists for the
    // simulator's whole life.
    BoxRoot m_root;
    SdkSim m_sdk;
    ss_venc_chn_attr m_attr = {};
    ss_venc_rc_param m_param = {};
};

class VxVencRateControl : public VxVencChannel, public testing::WithParamInterface<RcCase> {};

// Creates one channel with a GOP of 60 at 30 frames per second and compares what the SDK reports
// with the case. The rate attributes of all modes are read through h264_cbr, which works as long
// as GOP, statistics time, frame rates and bit rate lie at the same offsets in each mode's
// structure.
TEST_P(VxVencRateControl, EncoderIsGivenTheModesAttributes)
{
    const RcCase& c = GetParam();
    create(c.chn, videoInfo(c.payload, 0, c.rcMode, c.bitRate, 60));
    const ss_venc_attr& v = m_attr.venc_attr;
    EXPECT_EQ(v.type, c.payload == VX_PAYLOAD_H265 ? SS_PT_H265 : SS_PT_H264);
    EXPECT_EQ(v.pic_width, 640u);
    EXPECT_EQ(v.pic_height, 480u);
    EXPECT_EQ(v.max_pic_width, 640u);
    // The stream buffer is two bytes for each pixel: 640 x 480 x 2 = 614400.
    EXPECT_EQ(v.buf_size, 640u * 480u * 2u);
    EXPECT_EQ(v.profile, 2u);
    EXPECT_EQ(v.is_by_frame, 1);
    EXPECT_EQ(v.rcn_ref_share_buf_en, c.payload == VX_PAYLOAD_H265 ? 0 : 1);
    EXPECT_EQ(v.frame_buf_ratio, 100u);
    EXPECT_EQ(m_attr.rc_attr.rc_mode, c.sdkMode);
    EXPECT_EQ(m_attr.rc_attr.h264_cbr.gop, c.gop);
    EXPECT_EQ(m_attr.rc_attr.h264_cbr.stats_time, c.statsTime);
    EXPECT_EQ(m_attr.rc_attr.h264_cbr.src_frame_rate, 30u);
    EXPECT_EQ(m_attr.rc_attr.h264_cbr.dst_frame_rate, 30u);
    EXPECT_EQ(m_attr.rc_attr.h264_cbr.bit_rate, c.bitRate);  // every mode's (maximum) rate
    EXPECT_EQ(m_attr.gop_attr.gop_mode, SS_VENC_GOP_MODE_NORMAL_P);
    EXPECT_EQ(m_attr.gop_attr.normal_p.ip_qp_delta, c.ipQpDelta);
    EXPECT_EQ(m_param.row_qp_delta, c.rowQpDelta);
    EXPECT_EQ(m_param.first_frame_start_qp, -1);
    // An empty list means that the limits are not compared here. The H.264 CVBR case on channel 0
    // uses this, and CvbrOfChannel0H264SetsOnlyIProportionsAndMinimumIQp checks its values.
    if (!c.limits.empty()) {
        EXPECT_EQ(limitsOf(m_param, c.sdkMode), c.limits);
    }
    EXPECT_EQ(vx_venc_destroy_chn(c.chn), 0);
}

// The channel number matters as much as the mode: H.264 CBR expects a minimum QP of 20 and a row
// QP delta of 3 on channel 0, but 15 and 1 on channel 1. The requested modes 0 and 2 are CBR and
// AVBR, and 1 and 3 both end as CVBR. The SDK's number for H.265 is the H.264 one plus 10, such as
// 5 and 15. The name of a case becomes part of the test name, so it must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, VxVencRateControl,
    testing::Values(
        RcCase{
            "Cbr_H264_Chn0", 0, VX_PAYLOAD_H264, 0, 4000, 1, 60, 1, -1, 3, {20, 1, 48, 20, 48, 20}},
        RcCase{
            "Cbr_H264_Chn1", 1, VX_PAYLOAD_H264, 0, 1000, 1, 60, 1, -1, 1, {20, 1, 48, 15, 48, 15}},
        RcCase{"Cbr_H265_Chn0",
               0,
               VX_PAYLOAD_H265,
               0,
               4000,
               11,
               1800,
               1,
               1,
               3,
               {10, 1, 51, 5, 51, 22}},
        RcCase{"Cbr_H265_Chn1",
               1,
               VX_PAYLOAD_H265,
               0,
               1000,
               11,
               1800,
               1,
               1,
               1,
               {20, 1, 48, 15, 48, 15}},
        RcCase{"Avbr_H264_Chn0",
               0,
               VX_PAYLOAD_H264,
               2,
               4000,
               3,
               60,
               2,
               2,
               1,
               {100, 1, 51, 16, 51, 16}},
        RcCase{"Avbr_H265_Chn1",
               1,
               VX_PAYLOAD_H265,
               2,
               1000,
               13,
               60,
               2,
               2,
               1,
               {100, 1, 48, 15, 48, 15}},
        RcCase{"Cvbr1_H264_Chn1",
               1,
               VX_PAYLOAD_H264,
               1,
               5000,
               5,
               60,
               1,
               -1,
               1,
               {100, 1, 47, 15, 47, 15}},
        RcCase{"Cvbr3_H265_Chn0",
               0,
               VX_PAYLOAD_H265,
               3,
               5000,
               15,
               60,
               1,
               -1,
               1,
               {80, 1, 47, 15, 47, 15}},
        RcCase{"Cvbr_H264_Chn0", 0, VX_PAYLOAD_H264, 1, 5000, 5, 60, 1, -1, 1, {}}),
    [](const testing::TestParamInfo<RcCase>& info) { return info.param.name; });

TEST_F(VxVencChannel, CvbrOfChannel0H264SetsOnlyIProportionsAndMinimumIQp)
{
    create(0, videoInfo(VX_PAYLOAD_H264, 0, 1, 5000, 60));
    // p refers to m_param itself, so the second create() below changes what it shows. The checks
    // on channel 0 therefore have to come before it.
    const ss_venc_param_cvbr& p = m_param.h264_cvbr;
    EXPECT_EQ(p.max_i_proportion, 80u);
    EXPECT_EQ(p.min_i_proportion, 1u);
    EXPECT_EQ(p.min_i_qp, 12u);
    EXPECT_EQ(p.save_bitrate_en, 0);
    EXPECT_EQ(vx_venc_destroy_chn(0), 0);
    // The same configuration on channel 1 gets bit-rate saving switched on and two re-encodes,
    // which shows that the difference comes from the channel number alone.
    create(1, videoInfo(VX_PAYLOAD_H264, 0, 1, 5000, 60));
    EXPECT_EQ(m_param.h264_cvbr.save_bitrate_en, 1);
    EXPECT_EQ(m_param.h264_cvbr.max_reencode_times, 2);
    EXPECT_EQ(vx_venc_destroy_chn(1), 0);
}

TEST_F(VxVencChannel, CvbrLongTermLimitsDoNotWrapBelowTheGap)
{
    struct {
        uint32_t payload, bitRate, longTermMin;
    } cases[] = {
        {VX_PAYLOAD_H264, 8000, 5000},
        {VX_PAYLOAD_H264, 2000, 3000},
        {VX_PAYLOAD_H265, 8000, 5000},
        {VX_PAYLOAD_H265, 2000, 0},
    };
    for (const auto& c : cases) {
        // Adds payload and rate to any failure message of this round, since the checks are the
        // same for all four cases.
        SCOPED_TRACE(std::to_string(c.payload) + "/" + std::to_string(c.bitRate));
        create(1, videoInfo(c.payload, 0, 1, c.bitRate, 30));
        EXPECT_EQ(m_attr.rc_attr.h264_cvbr.long_term_max_bit_rate, c.bitRate);
        EXPECT_EQ(m_attr.rc_attr.h264_cvbr.long_term_min_bit_rate, c.longTermMin);
        EXPECT_EQ(m_attr.rc_attr.h264_cvbr.short_term_stats_time, 1u);
        EXPECT_EQ(vx_venc_destroy_chn(1), 0);
    }
}

// Each parameter file overrides one limit of H.264 CBR on channel 0, whose values without files
// are 20, 1, 48, 20, 48, 20. 33 and 30 replace their entries, "44 trailing text" counts as 44, and
// the empty file and the two missing ones leave 1, 48 and 20 in place.
TEST_F(VxVencChannel, QpFilesPresentEmptyOrMissing)
{
    m_root.writeFile("/tmp/cfgfs/param/MaxIProp.ini", "33\n");
    m_root.writeFile("/tmp/cfgfs/param/MinIProp.ini", "");
    m_root.writeFile("/tmp/cfgfs/param/MaxQp.ini", "44 trailing text");
    m_root.writeFile("/tmp/cfgfs/param/MinQp.ini", "30");
    // MaxIQp.ini and MinIQp.ini are missing.
    create(0, videoInfo(VX_PAYLOAD_H264, 0, 0, 4000, 60));
    EXPECT_EQ(limitsOf(m_param, m_attr.rc_attr.rc_mode),
              (std::vector<uint32_t>{33, 1, 44, 30, 48, 20}));
    EXPECT_EQ(vx_venc_destroy_chn(0), 0);

    // The start value 7 differs from the fallback 9, so reading 9 afterwards proves that the
    // function stored the fallback and did not just leave the variable alone. The second call
    // works the same way, from 9 to 5. Both return 0: an empty or missing file is not an error.
    uint32_t value = 7;
    EXPECT_EQ(
        vx_venc_read_param_file(m_root.path("/tmp/cfgfs/param/MinIProp.ini").c_str(), &value, 9),
        0);
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(vx_venc_read_param_file(m_root.path("/tmp/cfgfs/param/none.ini").c_str(), &value, 5),
              0);
    EXPECT_EQ(value, 5u);
}

TEST_F(VxVencChannel, H264At3840x2160AppliesOnlyTheMaximumIProportion)
{
    ss_size size = {3840, 2160};
    // Runs vx_sys_init again over the 640 x 480 set by the fixture, because the channel below is
    // created with the 4K size.
    ASSERT_EQ(vx_sys_init(&size), 0);
    m_root.writeFile("/tmp/cfgfs/param/MaxIProp.ini", "33");
    m_root.writeFile("/tmp/cfgfs/param/MinQp.ini", "30");
    ss_venc_rc_param defaults = {};
    create(0, videoInfo(VX_PAYLOAD_H264, VX_SIZE_3840X2160, 0, 20000, 60));
    EXPECT_EQ(m_attr.venc_attr.pic_width, 3840u);
    // What the encoder reports for the mode before any set: a second channel shows it.
    ASSERT_EQ(ss_mpi_venc_create_chn(5, &m_attr), 0);
    ASSERT_EQ(ss_mpi_venc_get_rc_param(5, &defaults), 0);
    ASSERT_EQ(ss_mpi_venc_destroy_chn(5), 0);
    std::vector<uint32_t> expected = limitsOf(defaults, SS_VENC_RC_MODE_H264_CBR);
    expected[0] = 33;
    EXPECT_EQ(limitsOf(m_param, SS_VENC_RC_MODE_H264_CBR), expected);
    EXPECT_EQ(vx_venc_destroy_chn(0), 0);
}

// Intra refresh belongs to H.264 on channel 0. Its values are read back there, and then the call
// log shows that neither channel 1 nor H.265 on channel 0 asked for it.
TEST_F(VxVencChannel, IntraRefreshAndTransformByChannelAndCodec)
{
    create(0, videoInfo(VX_PAYLOAD_H264, 0, 0, 4000, 60));
    ss_venc_intra_refresh refresh = {};
    ss_venc_h264_trans trans = {};
    ASSERT_EQ(ss_mpi_venc_get_intra_refresh(0, &refresh), 0);
    EXPECT_EQ(refresh.refresh_en, 1);
    EXPECT_EQ(refresh.refresh_num, 16u);
    EXPECT_EQ(refresh.req_i_qp, 15u);
    ASSERT_EQ(ss_mpi_venc_get_h264_trans(0, &trans), 0);
    EXPECT_EQ(trans.intra_trans_mode, 2u);
    EXPECT_EQ(trans.inter_trans_mode, 2u);
    create(1, videoInfo(VX_PAYLOAD_H264, 0, 0, 1000, 60));
    // The log has been growing since SetUp and covers both channels, so a single entry for channel
    // 0 also proves that creating channel 1 made no such call.
    EXPECT_EQ(m_sdk.calls({"ss_mpi_venc_set_intra_refresh"}),
              (std::vector<std::string>{"ss_mpi_venc_set_intra_refresh(0)"}));
    EXPECT_EQ(vx_venc_destroy_chn(0), 0);
    EXPECT_EQ(vx_venc_destroy_chn(1), 0);
    // Without this, the intra refresh call of the H.264 channel would still be in the log and the
    // check for H.265 below would fail.
    m_sdk.clearCalls();
    create(0, videoInfo(VX_PAYLOAD_H265, 0, 0, 4000, 60), 0);
    EXPECT_TRUE(m_sdk.calls({"ss_mpi_venc_set_intra_refresh"}).empty());
    EXPECT_EQ(m_sdk.calls({"ss_mpi_venc_set_h265_trans"}).size(), 1u);
    EXPECT_EQ(vx_venc_destroy_chn(0), 0);
}

// Two configurations are refused in different ways. Mode 4 lies past the modes 0 to 3 that the
// other tests use and must fail before the SDK is asked for a channel. The size VX_SIZE_BUTT must
// fail with its own error in the log.
TEST_F(VxVencChannel, UnknownRateControlModeCreatesNoChannel)
{
    _vx_video_stream_info info = videoInfo(VX_PAYLOAD_H264, 0, 4, 4000, 60);
    EXPECT_EQ(vx_venc_create_chn(0, &info, 2), -1);
    EXPECT_TRUE(m_sdk.calls({"ss_mpi_venc_create_chn"}).empty());
    info = videoInfo(VX_PAYLOAD_H264, VX_SIZE_BUTT, 0, 4000, 60);
    LogCapture log;
    EXPECT_EQ(vx_venc_create_chn(0, &info, 2), -1);
    EXPECT_TRUE(log.contains("core.venc", log4cplus::ERROR_LOG_LEVEL, "Get picture size failed!"));
}

// Undo of a failed creation step: each destroys the channel, a failed start also unbinds.
struct UndoCase {
    // The failing SDK function is also the source of the test's name. The message holds the
    // channel number, so it fits only the channel 1 that the test creates.
    std::string failing;
    std::string message;
    bool unbinds;
};

std::ostream& operator<<(std::ostream& out, const UndoCase& c)
{
    return out << c.failing;
}

class VxVencUndo : public VxVencChannel, public testing::WithParamInterface<UndoCase> {};

// Makes one SDK call of the creation sequence fail and checks what was undone: the channel is
// destroyed exactly once, and the binding is removed only if it had been made. The failure has to
// be set before vx_venc_create_chn, which runs the whole sequence in one call.
TEST_P(VxVencUndo, FailedStepDestroysTheChannel)
{
    const UndoCase& c = GetParam();
    LogCapture log;
    m_sdk.fail(c.failing, SS_ERR(SS_ID_VENC, SS_ERR_NOT_PERM));
    _vx_video_stream_info info = videoInfo(VX_PAYLOAD_H264, 0, 0, 1000, 60);
    EXPECT_EQ(vx_venc_create_chn(1, &info, 2), -1);
    EXPECT_TRUE(log.contains("core.venc", log4cplus::ERROR_LOG_LEVEL, c.message));
    EXPECT_EQ(m_sdk.calls({"ss_mpi_venc_destroy_chn"}),
              (std::vector<std::string>{"ss_mpi_venc_destroy_chn(1)"}));
    std::vector<std::string> unbinds = m_sdk.calls({"ss_mpi_sys_unbind"});
    std::vector<std::string> expected;
    // A failed bind leaves nothing to unbind, and the transform step fails without an unbind too.
    // Only a failed start comes after a successful bind.
    if (c.unbinds)
        expected.push_back("ss_mpi_sys_unbind(7:1:0 -> 8:0:1)");
    EXPECT_EQ(unbinds, expected);
    // The log above shows that destroy was called; this asks the SDK itself, which must no longer
    // know the channel.
    ss_venc_chn_attr attr;
    EXPECT_NE(ss_mpi_venc_get_chn_attr(1, &attr), 0);  // gone
}

// The name generator cuts the common prefix, so "ss_mpi_sys_bind" runs as "sys_bind".
INSTANTIATE_TEST_SUITE_P(
    Steps, VxVencUndo,
    testing::Values(UndoCase{"ss_mpi_venc_set_h264_trans", "ot_mpi_venc_set_h264_trans failed[1]",
                             false},
                    UndoCase{"ss_mpi_sys_bind", "vx_venc_bindvpss failed[1] vpss(1)", false},
                    UndoCase{"ss_mpi_venc_start_chn", "ot_mpi_venc_start_chn failed[1]", true}),
    [](const testing::TestParamInfo<UndoCase>& info) {
        return info.param.failing.substr(std::string("ss_mpi_").size());
    });

// A refused rate parameter is logged but does not undo the channel, unlike the steps in
// VxVencUndo. The failure is set up for three calls, one for each of the modes in the loop, and
// the log must hold three matching lines. The searched text has to repeat the firmware's spelling
// letter for letter.
TEST_F(VxVencChannel, RateParameterFailuresKeepTheChannel)
{
    LogCapture log;
    m_sdk.fail("ss_mpi_venc_set_rc_param", SS_ERR(SS_ID_VENC, SS_ERR_NOT_PERM), 0, 3);
    for (uint32_t mode : {0u, 1u, 2u}) {
        _vx_video_stream_info info = videoInfo(VX_PAYLOAD_H264, 0, mode, 1000, 60);
        EXPECT_EQ(vx_venc_create_chn(1, &info, 2), 0) << mode;
        EXPECT_EQ(vx_venc_destroy_chn(1), 0);
    }
    EXPECT_EQ(log.find("core.venc", "set_rc_param [1] faild with 0xa0080009!").size(), 3u);
}

// A rate change on a living channel is read back from the SDK. CBR has one rate to change; CVBR
// has to move the long-term maximum along with the maximum.
TEST_F(VxVencChannel, BitRateChangeByMode)
{
    create(0, videoInfo(VX_PAYLOAD_H264, 0, 0, 4000, 60));
    EXPECT_EQ(vx_venc_set_bitrate(0, 2500, 1), 0);
    ASSERT_EQ(ss_mpi_venc_get_chn_attr(0, &m_attr), 0);
    EXPECT_EQ(m_attr.rc_attr.h264_cbr.bit_rate, 2500u);
    EXPECT_EQ(vx_venc_destroy_chn(0), 0);

    create(1, videoInfo(VX_PAYLOAD_H265, 0, 1, 8000, 60));
    LogCapture log;
    EXPECT_EQ(vx_venc_set_bitrate(1, 2000, 0), 0);
    ASSERT_EQ(ss_mpi_venc_get_chn_attr(1, &m_attr), 0);
    EXPECT_EQ(m_attr.rc_attr.h265_cvbr.max_bit_rate, 2000u);
    EXPECT_EQ(m_attr.rc_attr.h265_cvbr.long_term_max_bit_rate, 2000u);
    EXPECT_EQ(m_attr.rc_attr.h265_cvbr.long_term_min_bit_rate, 3000u);
    EXPECT_TRUE(
        log.contains("core.venc", log4cplus::TRACE_LOG_LEVEL, "=== set venc bitrate : 2000"));
    EXPECT_EQ(vx_venc_destroy_chn(1), 0);

    // Channel 1 was destroyed just above, so the change already fails when the current attributes
    // are read, and that is the error expected in the log.
    EXPECT_NE(vx_venc_set_bitrate(1, 2000, 1), 0);  // no channel
    EXPECT_TRUE(log.contains("core.venc", log4cplus::ERROR_LOG_LEVEL,
                             "hi_mpi_venc_get_chn_attr [1] faild with"));
}

// ---------------------------------------------------------------------------------------------
// The whole pipeline with real streams.

using vxtest::CollectedFrame;
using vxtest::FrameCollector;

// Empty lines are left out, so a trailing newline in a tool's output adds no entry and the size of
// the result can be compared with a number of frames.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            result.push_back(line);
    return result;
}

class VxVideoEncode : public testing::Test {
protected:
    // Stops whatever the test left running before the fixture's members are destroyed, since the
    // running streams hold pointers into m_frames. The result is ignored because a test may have
    // taken the pipeline down itself, in which case the call has nothing to do.
    void TearDown() override { vx_plat_encode_video_uninit(0); }

    // Brings the pipeline up for `input` with the main stream and a 640 x 480 sub-stream.
    void initPipeline(const std::string& input, const _vx_video_stream_info& main,
                      const _vx_video_stream_info& sub)
    {
        // The input is chosen before the init call, which brings up the capture side that reads
        // it. m_info is reset as a whole, so nothing from an earlier set-up remains, and it stays
        // available for a test that wants to init again.
        m_sdk.setInput(input);
        m_info = _vx_venc_info{};
        m_info.u8InputType = 1;
        m_info.stVideoInfo[0] = main;
        m_info.stVideoInfo[1] = sub;
        ASSERT_EQ(vx_plat_encode_video_init(0, &m_info), 0);
    }

    // A real-time 640 x 480 input, both streams H.264 at 30 frames per second.
    void initRealTime()
    {
        initPipeline("640x480p30", videoInfo(VX_PAYLOAD_H264, 0, 0, 500, 30),
                     videoInfo(VX_PAYLOAD_H264, 0, 0, 300, 30));
    }

    // The collector's address is handed over as the callback's context and is used until the
    // stream stops. type is also the index into m_frames, so only the main and the sub-stream may
    // be passed.
    void start(EM_STREAM_TYPE_T type)
    {
        ASSERT_EQ(vx_plat_encode_video_start(0, type, FrameCollector::callback, &m_frames[type]),
                  0);
    }

    // Waits until the stream has delivered count frames, for as long as its frames keep coming:
    // the encoders' pace follows the machine's load and the emulator.
    bool waitFrames(EM_STREAM_TYPE_T type, size_t count)
    {
        // count is a total since the collector was created, not a number of further frames.
        // Callers that want n more pass the current count plus n.
        const FrameCollector& frames = m_frames[type];
        // The first function is the goal and the second the measure of progress: the wait is given
        // up when the frame count stops growing, not after a fixed time for all the frames.
        return vxtest::eventuallyWhileProgressing([&] { return frames.count() >= count; },
                                                  [&] { return frames.count(); });
    }

    // Writes the records' payloads as a raw stream; its host path.
    std::string writeStream(const std::vector<CollectedFrame>& records, bool h265)
    {
        // There is one file for each codec, and opening it truncates it, so a later call in the
        // same test replaces the earlier stream. The file is closed when the function returns, so
        // the tool that reads it next finds it complete.
        std::string path = m_root.path(h265 ? "/tmp/stream.hevc" : "/tmp/stream.h264");
        std::ofstream out(path, std::ios::binary);
        for (const CollectedFrame& record : records)
            out.write(reinterpret_cast<const char*>(record.payload.data()),
                      std::streamsize(record.payload.size()));
        return path;
    }

    // Writes the records' payloads as a raw stream and asks ffprobe for every frame.
    std::vector<std::string> probe(const std::vector<CollectedFrame>& records, bool h265,
                                   const std::string& entries)
    {
        // The format is named explicitly because a raw stream has no container that would tell it.
        // The csv writer with p=0 leaves out the section names, which gives one plain line for
        // each stream or frame.
        std::string path = writeStream(records, h265);
        return lines(vxtest::hostOutput(std::string("ffprobe -v error -f ") +
                                        (h265 ? "hevc" : "h264") + " -show_entries " + entries +
                                        " -of csv=p=0 " + path));
    }

    BoxRoot m_root;
    SdkSim m_sdk;
    _vx_venc_info m_info = {};
    FrameCollector m_frames[2];  // by video stream type
};

struct StreamCase {
    std::string name;
    uint32_t payload;
    uint32_t rcMode;
    // H.265 CBR is the case where the two values differ: a configured 1 appears as 30 in the
    // headers, again the value times the 30 frames per second, as with 60 and 1800 in the
    // rate-control cases. The other cases have the same number twice.
    uint32_t gop;        // configured
    uint32_t headerGop;  // in the headers
};

std::ostream& operator<<(std::ostream& out, const StreamCase& c)
{
    return out << c.name;
}

class VxVideoStream : public VxVideoEncode, public testing::WithParamInterface<StreamCase> {};

// Records a stream, checks the header of each frame against its position, and then lets ffprobe
// confirm from the payloads alone what the headers claim. The input runs at 120 pictures per
// second to save time, while the headers still have to say 30.
TEST_P(VxVideoStream, FfprobeReadsTheRecordedStream)
{
    const StreamCase& c = GetParam();
    _vx_video_stream_info main = videoInfo(c.payload, 0, c.rcMode, 800, c.gop);
    initPipeline("640x480p120", main, videoInfo(VX_PAYLOAD_H264, 0, 0, 500, 30));
    start(EM_STREAM_TYPE_MAIN);
    // Three whole GOPs and the key frame that opens the fourth. With a GOP of 30 these are 91
    // frames, with key frames at 0, 30, 60 and 90.
    const size_t frames = 3 * c.headerGop + 1;
    ASSERT_TRUE(waitFrames(EM_STREAM_TYPE_MAIN, frames));
    ASSERT_EQ(vx_plat_encode_video_stop(0, EM_STREAM_TYPE_MAIN), 0);
    std::vector<CollectedFrame> records = m_frames[EM_STREAM_TYPE_MAIN].frames();
    // More frames may arrive between the end of the wait and the stop. Cutting the list to the
    // waited number keeps the counts below exact.
    records.resize(frames);

    bool h265 = c.payload == VX_PAYLOAD_H265;
    uint32_t keyFrames = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const _vx_frame_info& h = records[i].header;
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(records[i].slot, 0u);
        EXPECT_EQ(records[i].type, EM_STREAM_TYPE_MAIN);
        ASSERT_EQ(h.u8Magic1, 'G');
        ASSERT_EQ(h.u8Magic2, 'G');
        EXPECT_EQ(h.u32Codec, h265 ? uint32_t(VX_FRAME_CODEC_H265) : uint32_t(VX_FRAME_CODEC_H264));
        EXPECT_EQ(h.u32FrameRate, 30u);
        EXPECT_EQ(h.u32Gop, c.headerGop);
        EXPECT_EQ(h.u32FrameLen, records[i].payload.size());
        EXPECT_EQ(h.u8EndFlag, h265 ? 1 : 0);
        EXPECT_EQ(h.u32Seq, uint32_t(i));
        // The media time stamp is the microsecond stamp in units of 90 kHz, rounded down: 1000000
        // gives 90000, and 33333 gives 2999.
        EXPECT_EQ(h.u64MediaPts, h.u64Pts * 9 / 100);
        EXPECT_GE(h.u16PackCount, h.u8FrameType == VX_FRAME_TYPE_I ? 4 : 1);
        // Key frames exactly every GOP, counted from the first.
        EXPECT_EQ(h.u8FrameType, i % c.headerGop == 0 ? VX_FRAME_TYPE_I : VX_FRAME_TYPE_P);
        // Counted before the comparison, because a key frame's header includes itself: the first
        // frame must already report 1, and the predicted frames after it repeat that number.
        if (h.u8FrameType == VX_FRAME_TYPE_I)
            ++keyFrames;
        EXPECT_EQ(h.u32IFrameCount, keyFrames);
        // The position starts again at 0 with each key frame. With a GOP of 30, frame 29 has
        // position 29, frame 30 has 0 and frame 31 has 1.
        EXPECT_EQ(h.u32FrameSeqOfGop, uint32_t(i % c.headerGop));
    }

    std::vector<std::string> stream =
        probe(records, h265, "stream=codec_name,width,height,profile");
    ASSERT_EQ(stream.size(), 1u);
    // ffprobe prints the fields in its own order whatever order they were asked for, which is why
    // the profile comes second here and last in the request.
    EXPECT_EQ(stream[0], h265 ? "hevc,Main,640,480" : "h264,High,640,480");
    std::vector<std::string> types = probe(records, h265, "frame=key_frame,pict_type");
    // ffprobe lists the frames that it could decode, so equal sizes mean that no recorded frame
    // was lost. The check also keeps the index into records valid in the loop below.
    ASSERT_EQ(types.size(), records.size());
    for (size_t i = 0; i < types.size(); ++i)  // side data may follow on the line
        EXPECT_EQ(types[i].substr(0, 3),
                  records[i].header.u8FrameType == VX_FRAME_TYPE_I ? "1,I" : "0,P")
            << "frame " << i;

    // Every key frame carries its parameter sets: a decoder that joins at the second one
    // decodes every frame from there on.
    std::vector<CollectedFrame> joined(records.begin() + c.headerGop, records.end());
    std::vector<std::string> late = probe(joined, h265, "frame=key_frame,pict_type");
    ASSERT_EQ(late.size(), joined.size());
    EXPECT_EQ(late[0].substr(0, 3), "1,I");
}

INSTANTIATE_TEST_SUITE_P(Codecs, VxVideoStream,
                         testing::Values(StreamCase{"H264_Cbr", VX_PAYLOAD_H264, 0, 30, 30},
                                         StreamCase{"H265_Avbr", VX_PAYLOAD_H265, 2, 20, 20},
                                         StreamCase{"H265_Cbr", VX_PAYLOAD_H265, 0, 1, 30},
                                         StreamCase{"H264_Cvbr", VX_PAYLOAD_H264, 1, 25, 25}),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                             return info.param.name;
                         });

// Bit rate over 10 s of stream time (300 frames at 30 frames per second), encoded faster than
// real time.
class VxConstantBitRate : public VxVideoEncode, public testing::WithParamInterface<uint32_t> {};

// Adds up the frame lengths from the headers and compares the rate with the configured one. It is
// measured in stream time: 300 frames count as 10 s even though the input delivers them in about 2
// s.
TEST_P(VxConstantBitRate, HoldsTheConfiguredRate)
{
    // The input runs at 150 pictures per second; a picture the encoder misses changes the rate.
    VX_SKIP_UNDER_EMULATION("encoding at the input's 150 pictures per second");
    const uint32_t kbps = 300;
    initPipeline("640x480p150", videoInfo(GetParam(), 0, 0, kbps, 30),
                 videoInfo(VX_PAYLOAD_H264, 0, 0, 500, 30));
    start(EM_STREAM_TYPE_MAIN);
    ASSERT_TRUE(waitFrames(EM_STREAM_TYPE_MAIN, 300));
    ASSERT_EQ(vx_plat_encode_video_stop(0, EM_STREAM_TYPE_MAIN), 0);
    std::vector<CollectedFrame> records = m_frames[EM_STREAM_TYPE_MAIN].frames();
    uint64_t bytes = 0;
    for (size_t i = 0; i < 300; ++i)
        bytes += records[i].header.u32FrameLen;
    // Bytes to bits, over 10 s, in units of 1000: 375000 bytes give exactly 300. The tolerance of
    // 15 percent accepts 255 to 345 kbit/s.
    double measured = double(bytes) * 8 / 10 / 1000;
    EXPECT_NEAR(measured, kbps, kbps * 0.15) << "kbit/s";
}

INSTANTIATE_TEST_SUITE_P(Codecs, VxConstantBitRate,
                         testing::Values(uint32_t(VX_PAYLOAD_H264), uint32_t(VX_PAYLOAD_H265)),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return info.param == VX_PAYLOAD_H265 ? "H265" : "H264";
                         });

// The stamp of the test pattern reads back from every decoded picture at each of the bit rates
// the firmware sets (its presets, the limited and the broadcast 4K rate), on the main and the
// sub-stream, and it is the stamp of the very picture the frame was made from. The detail band
// takes the bits that the rate leaves.
struct StampCase {
    std::string name;
    const char* input;
    uint32_t size;  // VX_SIZE_... of the input
    uint32_t fps;
    EM_STREAM_TYPE_T type;
    uint32_t payload;
    uint32_t kbps;
};

std::ostream& operator<<(std::ostream& out, const StampCase& c)
{
    return out << c.name;
}

class VxStampAfterEncoding : public VxVideoEncode, public testing::WithParamInterface<StampCase> {};

// Encodes one stream, decodes it with ffmpeg and reads the stamp from each picture. The stamp is
// then compared with the capture record that the simulator kept under the same sequence number, so
// a readable stamp from a neighbouring picture fails as well.
TEST_P(VxStampAfterEncoding, ReadsBackFromEveryDecodedPicture)
{
    const StampCase& c = GetParam();
    if (c.size == VX_SIZE_3840X2160)
        VX_SKIP_UNDER_EMULATION("encoding 4K pictures fast enough (minutes a frame when emulated)");
    // Both streams get ordinary settings first, and the assignment that follows replaces the one
    // under test. Just that one is started, so the other's settings serve only to complete the
    // init.
    _vx_video_stream_info main = videoInfo(VX_PAYLOAD_H265, c.size, 0, 8000, c.fps, c.fps);
    _vx_video_stream_info sub = videoInfo(VX_PAYLOAD_H264, c.size, 0, 3000, c.fps, c.fps);
    (c.type == EM_STREAM_TYPE_MAIN ? main : sub) =
        videoInfo(c.payload, c.size, 0, c.kbps, c.fps, c.fps);
    initPipeline(c.input, main, sub);
    start(c.type);
    // A key frame and the predicted frames after it; under emulation, which encodes far slower,
    // fewer. Full-size pictures take a loaded machine long to encode.
    const size_t frames = vxtest::underEmulation() ? 4 : 20;
    ASSERT_TRUE(waitFrames(c.type, frames));
    ASSERT_EQ(vx_plat_encode_video_stop(0, c.type), 0);
    std::vector<CollectedFrame> records = m_frames[c.type].frames();
    records.resize(frames);

    // Decoded and shrunk (the stamp survives scaling), as grey pictures.
    const uint32_t width = 640, height = 360;
    bool h265 = c.payload == VX_PAYLOAD_H265;
    std::string pictures =
        vxtest::hostOutput(std::string("ffmpeg -v error -f ") + (h265 ? "hevc" : "h264") + " -i '" +
                           writeStream(records, h265) + "' -vf scale=" + std::to_string(width) +
                           ":" + std::to_string(height) + " -f rawvideo -pix_fmt gray -");
    // Grey raw video has one byte for each pixel, so a picture takes 640 x 360 = 230400 bytes and
    // 20 pictures take 4608000. The equality below shows that each frame was decoded, and it keeps
    // the pointer arithmetic in the loop inside the buffer.
    const size_t pictureBytes = size_t(width) * height;
    ASSERT_EQ(pictures.size(), records.size() * pictureBytes);

    // The stream type serves as the encoder's channel number in the query below: 0 for the main
    // stream and 1 for the sub-stream.
    std::map<uint32_t, sssim::Stamp> captured;  // by stream sequence number
    for (const sssim::VencFrameTimes& times : sssim::venc_frame_times(int32_t(c.type)))
        captured[times.seq] = times.capture;
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        sssim::Stamp stamp{};
        ASSERT_TRUE(
            sssim::read_stamp(reinterpret_cast<const uint8_t*>(pictures.data()) + i * pictureBytes,
                              width, height, width, &stamp));
        // Checked before the lookup, because operator[] would insert an empty stamp for a missing
        // number and the comparison would then mislead.
        ASSERT_EQ(captured.count(records[i].header.u32Seq), 1u);
        const sssim::Stamp& expected = captured[records[i].header.u32Seq];
        EXPECT_EQ(stamp.frame, expected.frame);
        // The picture's stamp is compared with the low 48 bits of the capture time, so the
        // recorded time is masked first: a time of 2^48 + 5 would read back as 5.
        EXPECT_EQ(stamp.capture_us, expected.capture_us & ((uint64_t(1) << 48) - 1));
    }
}

// Seven rates on two streams make 14 cases, and the 4K one makes 15. That last one is the hardest:
// 2000 kbit/s over 3840 x 2160 at 30 frames per second leaves about 0.008 bits for a pixel, half
// of what 1080p60 has at the same rate.
std::vector<StampCase> stampCases()
{
    std::vector<StampCase> cases;
    for (uint32_t kbps : {2000u, 3000u, 4000u, 6000u, 8000u, 10000u, 12000u}) {
        std::string rate = "_" + std::to_string(kbps) + "kbps";
        cases.push_back(StampCase{"H265Main1080p60" + rate, "1920x1080p60", VX_SIZE_1920X1080, 60,
                                  EM_STREAM_TYPE_MAIN, VX_PAYLOAD_H265, kbps});
        cases.push_back(StampCase{"H264Sub1080p60" + rate, "1920x1080p60", VX_SIZE_1920X1080, 60,
                                  EM_STREAM_TYPE_SUB, VX_PAYLOAD_H264, kbps});
    }
    // The fewest bits per pixel: a 4K main stream at the lowest preset.
    cases.push_back(StampCase{"H265Main2160p30_2000kbps", "3840x2160p30", VX_SIZE_3840X2160, 30,
                              EM_STREAM_TYPE_MAIN, VX_PAYLOAD_H265, 2000});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(PresetRates, VxStampAfterEncoding, testing::ValuesIn(stampCases()),
                         [](const testing::TestParamInfo<StampCase>& info) {
                             return info.param.name;
                         });

TEST_F(VxVideoEncode, IdrRequestGivesAKeyFrameWithinTwoFrames)
{
    // A GOP of 1000 keeps the regular key frames far away, so one that turns up right after a
    // request can only come from that request.
    initPipeline("640x480p30", videoInfo(VX_PAYLOAD_H264, 0, 0, 500, 1000),
                 videoInfo(VX_PAYLOAD_H265, 0, 2, 300, 1000));
    start(EM_STREAM_TYPE_MAIN);
    start(EM_STREAM_TYPE_SUB);
    for (EM_STREAM_TYPE_T type : {EM_STREAM_TYPE_MAIN, EM_STREAM_TYPE_SUB}) {
        for (int request = 0; request < 2; ++request) {
            SCOPED_TRACE("type " + std::to_string(type) + " request " + std::to_string(request));
            // Three more frames first, so that the key frame that opens the stream, or the one
            // from the previous request, lies behind the position taken next.
            ASSERT_TRUE(waitFrames(type, m_frames[type].count() + 3));
            size_t seen = m_frames[type].count();
            ASSERT_EQ(vx_plat_encode_request_idr(0, type), 0);
            ASSERT_TRUE(waitFrames(type, seen + 2));
            std::vector<CollectedFrame> records = m_frames[type].frames();
            bool key = false;
            // Two frames are looked at because one may already have been on its way when the
            // request was made. The wait above guarantees that both indexes exist.
            for (size_t i = seen; i < seen + 2; ++i)
                key = key || records[i].header.u8FrameType == VX_FRAME_TYPE_I;
            EXPECT_TRUE(key);
        }
    }
}

class VxRequestedKeyFrame : public VxVideoEncode, public testing::WithParamInterface<uint32_t> {};

// A decoder that joins the stream at a requested key frame (a receiver whose decoder started
// again) decodes every frame from there: the key frame carries its parameter sets and is
// labelled so.
TEST_P(VxRequestedKeyFrame, StartsADecodableStream)
{
    // The codec decides how ffprobe reads the payloads further down. The long GOP again leaves the
    // request as the only reason for a second key frame, and eight further frames provide
    // something to decode after it.
    const bool h265 = GetParam() == VX_PAYLOAD_H265;
    initPipeline("640x480p30", videoInfo(GetParam(), 0, 0, 500, 1000),
                 videoInfo(VX_PAYLOAD_H264, 0, 0, 300, 1000));
    start(EM_STREAM_TYPE_MAIN);
    ASSERT_TRUE(waitFrames(EM_STREAM_TYPE_MAIN, 3));
    const size_t seen = m_frames[EM_STREAM_TYPE_MAIN].count();
    ASSERT_EQ(vx_plat_encode_request_idr(0, EM_STREAM_TYPE_MAIN), 0);
    ASSERT_TRUE(waitFrames(EM_STREAM_TYPE_MAIN, seen + 8));
    ASSERT_EQ(vx_plat_encode_video_stop(0, EM_STREAM_TYPE_MAIN), 0);
    std::vector<CollectedFrame> records = m_frames[EM_STREAM_TYPE_MAIN].frames();
    size_t key = seen;
    while (key < records.size() && records[key].header.u8FrameType != VX_FRAME_TYPE_I)
        ++key;
    // Covers two failures in one check. If the search found nothing, key equals the number of
    // records, which is at least seen + 8, and so fails the limit as well.
    ASSERT_LT(key, seen + 2) << "no key frame after the request";
    std::vector<CollectedFrame> joined(records.begin() + long(key), records.end());
    std::vector<std::string> types = probe(joined, h265, "frame=key_frame,pict_type");
    // The frames before the requested key frame are missing from this file. If the key frame came
    // without its parameter sets, ffprobe would list fewer frames than were written.
    ASSERT_EQ(types.size(), joined.size());
    EXPECT_EQ(types[0].substr(0, 3), "1,I");
}

INSTANTIATE_TEST_SUITE_P(Codecs, VxRequestedKeyFrame,
                         testing::Values(uint32_t(VX_PAYLOAD_H264), uint32_t(VX_PAYLOAD_H265)),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return info.param == VX_PAYLOAD_H265 ? "H265" : "H264";
                         });

// Changes the rates of two running streams by two routes: the general command, whose effect shows
// on channel 0, and the direct call for channel 1. Both must keep delivering frames, and the
// refused commands at the end must leave the rate as it was.
TEST_F(VxVideoEncode, BitRateChangeTakesEffectAndTheStreamGoesOn)
{
    initPipeline("640x480p30", videoInfo(VX_PAYLOAD_H264, 0, 0, 2000, 30),
                 videoInfo(VX_PAYLOAD_H265, 0, 0, 2000, 30));
    start(EM_STREAM_TYPE_MAIN);
    start(EM_STREAM_TYPE_SUB);
    ASSERT_TRUE(waitFrames(EM_STREAM_TYPE_SUB, 2));
    uint32_t rate = 700;
    EXPECT_EQ(vx_plat_encode_set_videofunc(VX_VIDEOFUNC_SET_BITRATE, &rate, sizeof(rate), 1), 0);
    EXPECT_EQ(vx_plat_encode_set_bitrate(1, 600, 1), 0);
    ss_venc_chn_attr attr = {};
    ASSERT_EQ(ss_mpi_venc_get_chn_attr(0, &attr), 0);
    EXPECT_EQ(attr.rc_attr.h264_cbr.bit_rate, 700u);
    ASSERT_EQ(ss_mpi_venc_get_chn_attr(1, &attr), 0);
    EXPECT_EQ(attr.rc_attr.h265_cbr.bit_rate, 600u);
    // The count is taken anew for each stream, so the five frames are ones delivered after the
    // rate change.
    for (EM_STREAM_TYPE_T type : {EM_STREAM_TYPE_MAIN, EM_STREAM_TYPE_SUB})
        ASSERT_TRUE(waitFrames(type, m_frames[type].count() + 5));

    LogCapture log;
    // A length of 2 is too short for the 32-bit rate, and a null buffer is refused even with the
    // right length. An unknown command is different: it returns 0 and leaves just a warning.
    EXPECT_EQ(vx_plat_encode_set_videofunc(VX_VIDEOFUNC_SET_BITRATE, &rate, 2, 1), -1);
    EXPECT_EQ(vx_plat_encode_set_videofunc(VX_VIDEOFUNC_SET_BITRATE, nullptr, 4, 1), -1);
    EXPECT_EQ(vx_plat_encode_set_videofunc(7, &rate, 4, 1), 0);
    EXPECT_TRUE(log.contains("core.video_enc", log4cplus::WARN_LOG_LEVEL, "not support cmd : 7"));
    ASSERT_EQ(ss_mpi_venc_get_chn_attr(0, &attr), 0);
    EXPECT_EQ(attr.rc_attr.h264_cbr.bit_rate, 700u);
}

// The simulated encoder keeps the times of each frame: its picture's capture, its stream
// becoming available and the firmware's release of it after writing the record; it publishes
// them with its counts in the box root once a second.
TEST_F(VxVideoEncode, EachFrameIsTimedFromCaptureToRelease)
{
    initRealTime();
    start(EM_STREAM_TYPE_MAIN);
    ASSERT_TRUE(waitFrames(EM_STREAM_TYPE_MAIN, 5));
    // The file is rewritten once a second, so the line for the channel may be a while in coming.
    // The newline in front of the searched text ties it to the start of a line.
    ASSERT_TRUE(eventually([&] {
        return m_root.readFile("/sim/venc_stats")
                   .find("\nchn 0 codec h264 rate_kbps 500 frames ") != std::string::npos;
    }));
    ASSERT_EQ(vx_plat_encode_video_stop(0, EM_STREAM_TYPE_MAIN), 0);

    std::map<uint32_t, sssim::VencFrameTimes> times;  // by stream sequence number
    for (const sssim::VencFrameTimes& frame : sssim::venc_frame_times(0))
        times[frame.seq] = frame;
    std::vector<CollectedFrame> records = m_frames[EM_STREAM_TYPE_MAIN].frames();
    uint32_t previousCapture = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_EQ(times.count(records[i].header.u32Seq), 1u);
        const sssim::VencFrameTimes& frame = times[records[i].header.u32Seq];
        EXPECT_LE(frame.capture.capture_us, frame.available_us);
        EXPECT_LE(frame.available_us, frame.released_us);
        // The first record has no predecessor to compare with. After it the picture numbers must
        // rise strictly, so no picture is encoded twice, but gaps are allowed.
        if (i > 0) {
            EXPECT_GT(frame.capture.frame, previousCapture);
        }
        previousCapture = frame.capture.frame;
    }

    std::istringstream published(m_root.readFile("/sim/venc_stats"));
    std::string word;
    published >> word;
    EXPECT_EQ(word, "time_us");
    std::string text = published.str();
    // The added 1 steps over the newline that was part of the search. If the text were missing,
    // npos + 1 would be 0 and the file's first line would be taken, which fails the comparison of
    // names below.
    std::string line = text.substr(text.find("\nchn 0 ") + 1);
    line = line.substr(0, line.find('\n'));
    std::istringstream fields(line);
    std::vector<std::string> names;
    // The line is made of pairs of name and value. Only the names are kept, so their set and order
    // are fixed here while the measured values may vary.
    for (std::string name, value; fields >> name >> value;)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"chn", "codec", "rate_kbps", "frames", "bytes",
                                               "dropped", "latency_p50_us", "latency_p99_us"}))
        << line;
}

// Frames that find no room in the stream buffer (nobody takes them) are dropped and counted,
// as on the hardware; once the frames are taken and released the channel stores frames again.
TEST_F(VxVideoEncode, FramesWithoutRoomInTheStreamBufferAreCountedAsDropped)
{
    // The high rate and the fast input fill the buffer soon: the 614400 bytes expected for this
    // picture size hold about a quarter of a second of stream at 20000 kbit/s.
    _vx_video_stream_info main = videoInfo(VX_PAYLOAD_H264, 0, 0, 20000, 30);
    initPipeline("640x480p120", main, videoInfo(VX_PAYLOAD_H264, 0, 0, 500, 30));
    // The counters are compared with this snapshot and not with zero, so drops counted earlier
    // cannot satisfy the wait.
    const sssim::VencStats before = sssim::venc_stats(0);
    // The channel encodes, but no stream thread takes its frames.
    ASSERT_EQ(vx_venc_create_chn(0, &main, SS_H264_PROFILE_HIGH), 0);
    const auto deadline = std::chrono::seconds(vxtest::underEmulation() ? 240 : 60);
    ASSERT_TRUE(
        eventually([&] { return sssim::venc_stats(0).dropped > before.dropped; }, deadline));

    // Every frame held is taken and given back.
    std::vector<ss_venc_pack> packs(VX_FRAME_MAX_PACKS);
    ss_venc_stream stream = {};
    stream.pack = packs.data();
    stream.pack_cnt = uint32_t(packs.size());
    // With a timeout of 0 the call does not wait for a frame, so the loop ends once the buffer has
    // been drained. Each frame has to be released, because that is what gives its room back to the
    // encoder.
    while (ss_mpi_venc_get_stream(0, &stream, 0) == 0) {
        ASSERT_EQ(ss_mpi_venc_release_stream(0, &stream), 0);
        // The field is the array's capacity on the way in and the frame's pack count on the way
        // out. Without the reset, the next call would see only as much room as the last frame
        // used.
        stream.pack_cnt = uint32_t(packs.size());
    }
    // Taken after the draining, so a higher count later proves that the channel stores frames
    // again.
    const uint64_t stored = sssim::venc_stats(0).frames;
    EXPECT_TRUE(eventually([&] { return sssim::venc_stats(0).frames > stored; }, deadline));
    EXPECT_EQ(vx_venc_destroy_chn(0), 0);
}

TEST_F(VxVideoEncode, FrameWithTooManyPacksIsDroppedAndTheChannelGoesOn)
{
    initRealTime();
    start(EM_STREAM_TYPE_MAIN);
    start(EM_STREAM_TYPE_SUB);
    ASSERT_TRUE(waitFrames(EM_STREAM_TYPE_MAIN, 2));
    LogCapture log;
    // The filler comes on top of the frame's own packs, so the frame goes over the limit of
    // VX_FRAME_MAX_PACKS. The log is already being captured at this point, so the error cannot be
    // missed.
    sssim::venc_add_filler_packs(0, VX_FRAME_MAX_PACKS);
    ASSERT_TRUE(eventually(
        [&] { return log.contains("core.venc", log4cplus::ERROR_LOG_LEVEL, "vb buf full!"); }));
    size_t seen = m_frames[EM_STREAM_TYPE_MAIN].count();
    ASSERT_TRUE(waitFrames(EM_STREAM_TYPE_MAIN, seen + 3));
    ASSERT_TRUE(waitFrames(EM_STREAM_TYPE_SUB, m_frames[EM_STREAM_TYPE_SUB].count() + 3));
    std::vector<CollectedFrame> records = m_frames[EM_STREAM_TYPE_MAIN].frames();
    // Starting with the first record's own number means that it cannot count as a gap itself.
    // After that a jump of more than one does: 5 followed by 7 sets the flag, 5 followed by 6 does
    // not.
    uint32_t previous = records[0].header.u32Seq;
    bool gap = false;
    for (const CollectedFrame& record : records) {
        EXPECT_LE(record.header.u16PackCount, VX_FRAME_MAX_PACKS);
        gap = gap || record.header.u32Seq > previous + 1;
        previous = record.header.u32Seq;
    }
    EXPECT_TRUE(gap);  // the dropped frame's number is missing
}

TEST_F(VxVideoEncode, SingleGetErrorsSkipOnlyThatAttempt)
{
    initRealTime();
    start(EM_STREAM_TYPE_MAIN);
    ASSERT_TRUE(waitFrames(EM_STREAM_TYPE_MAIN, 2));
    LogCapture log;
    // One status query and one fetch are made to fail with the busy error, which appears as
    // 0xa0080012 in the messages below. Five more frames must still arrive, and the absence of
    // "exit!" shows that the stream thread survived both.
    m_sdk.fail("ss_mpi_venc_query_status", SS_ERR(SS_ID_VENC, SS_ERR_BUSY));
    m_sdk.fail("ss_mpi_venc_get_stream", SS_ERR(SS_ID_VENC, SS_ERR_BUSY));
    ASSERT_TRUE(waitFrames(EM_STREAM_TYPE_MAIN, m_frames[EM_STREAM_TYPE_MAIN].count() + 5));
    EXPECT_TRUE(log.contains("core.venc", log4cplus::ERROR_LOG_LEVEL,
                             "ot_mpi_venc_query_status file[0] failed, ret:0xa0080012!"));
    EXPECT_TRUE(log.contains("core.venc", log4cplus::ERROR_LOG_LEVEL,
                             "ot_mpi_venc_get_stream failed with 0xa0080012!"));
    EXPECT_FALSE(log.contains("core.venc", log4cplus::WARN_LOG_LEVEL, "exit!"));
}

// Walks one channel through its states: before init, inited but not started, started, and stopped
// again. A request is accepted in the started state alone, and the two refusals before it can be
// told apart by their messages.
TEST_F(VxVideoEncode, IdrRequestsNeedAStartedChannel)
{
    LogCapture log;
    EXPECT_EQ(vx_plat_encode_request_idr(0, EM_STREAM_TYPE_MAIN), -1);
    EXPECT_TRUE(log.contains("core.video_enc", log4cplus::WARN_LOG_LEVEL, "not inited"));
    initRealTime();
    EXPECT_EQ(vx_plat_encode_request_idr(0, EM_STREAM_TYPE_SUB), -1);
    EXPECT_TRUE(log.contains("core.video_enc", log4cplus::ERROR_LOG_LEVEL, "not started"));
    start(EM_STREAM_TYPE_SUB);
    EXPECT_EQ(vx_plat_encode_request_idr(0, EM_STREAM_TYPE_SUB), 0);
    ASSERT_EQ(vx_plat_encode_video_stop(0, EM_STREAM_TYPE_SUB), 0);
    // Removes the accepted request from the log, so the empty result below proves that the refused
    // one did not reach the SDK.
    m_sdk.clearCalls();
    EXPECT_EQ(vx_plat_encode_request_idr(0, EM_STREAM_TYPE_SUB), -1);
    EXPECT_TRUE(m_sdk.calls({"ss_mpi_venc_request_idr"}).empty());
    EXPECT_EQ(vx_plat_encode_request_idr(0, EM_STREAM_TYPE_T(3)), -1);
    EXPECT_TRUE(
        log.contains("core.video_enc", log4cplus::ERROR_LOG_LEVEL, "EM_STREAM_TYPE_T->error :3"));
}

// Refuses slot 2, a null configuration and a second init. The last must leave the running pipeline
// untouched, which shows when uninit still returns 0 and shuts the device down.
TEST_F(VxVideoEncode, InitRefusesBadCallsAndTearsDownTheInputDeviceItStarted)
{
    LogCapture log;
    EXPECT_EQ(vx_plat_encode_video_init(2, &m_info), -1);
    EXPECT_EQ(vx_plat_encode_video_init(0, nullptr), -1);
    m_sdk.setInput("640x480p30");
    // Set by hand because initPipeline fixes the input type at 1. With type 2 the device to be
    // disabled is number 2, whereas the type 1 pipeline in UninitGoesOnPastAFailedStepAndReportsIt
    // disables device 0.
    m_info.u8InputType = 2;
    m_info.stVideoInfo[0] = videoInfo(VX_PAYLOAD_H264, 0, 0, 500, 30);
    m_info.stVideoInfo[1] = videoInfo(VX_PAYLOAD_H264, 0, 0, 300, 30);
    ASSERT_EQ(vx_plat_encode_video_init(0, &m_info), 0);
    EXPECT_EQ(vx_plat_encode_video_init(0, &m_info), -1);
    EXPECT_TRUE(log.contains("core.video_enc", log4cplus::WARN_LOG_LEVEL, "already inited"));
    m_sdk.clearCalls();
    EXPECT_EQ(vx_plat_encode_video_uninit(0), 0);
    EXPECT_EQ(m_sdk.calls({"ss_mpi_vi_disable_dev"}),
              (std::vector<std::string>{"ss_mpi_vi_disable_dev(2)"}));
    EXPECT_EQ(vx_plat_encode_video_uninit(0), 0);  // not inited: nothing to do
    EXPECT_EQ(vx_plat_encode_video_uninit(2), -1);
}

// A failure while stopping the video input must not end the teardown. The result is -1 and the
// error is logged, yet the later steps still run, so that the init at the end finds nothing left
// over.
TEST_F(VxVideoEncode, UninitGoesOnPastAFailedStepAndReportsIt)
{
    initRealTime();
    start(EM_STREAM_TYPE_MAIN);  // still running at uninit
    ASSERT_TRUE(waitFrames(EM_STREAM_TYPE_MAIN, 1));
    LogCapture log;
    m_sdk.fail("ss_mpi_vi_disable_chn", SS_ERR(SS_ID_VI, SS_ERR_BUSY));
    m_sdk.clearCalls();
    EXPECT_EQ(vx_plat_encode_video_uninit(0), -1);
    EXPECT_TRUE(
        log.contains("core.video_enc", log4cplus::ERROR_LOG_LEVEL, "vx_vi_stop_chnl failed!"));
    EXPECT_TRUE(log.contains("core.video_enc", log4cplus::ERROR_LOG_LEVEL,
                             "vx_plat3521d_en_vi_stop failed"));
    // The expected order runs against the flow of the pictures: encoder, processing groups 1 and
    // 0, input device, then system and buffers. Just channel 0 appears because the sub-stream was
    // not started. The bracket after ss_mpi_vb_exit ends the name, so that longer names with the
    // same beginning do not match.
    std::vector<std::string> steps =
        m_sdk.calls({"ss_mpi_venc_destroy_chn", "ss_mpi_vpss_destroy_grp", "ss_mpi_vi_disable_dev",
                     "ss_mpi_sys_exit", "ss_mpi_vb_exit("});
    EXPECT_EQ(steps,
              (std::vector<std::string>{"ss_mpi_venc_destroy_chn(0)", "ss_mpi_vpss_destroy_grp(1)",
                                        "ss_mpi_vpss_destroy_grp(0)", "ss_mpi_vi_disable_dev(0)",
                                        "ss_mpi_sys_exit()", "ss_mpi_vb_exit()"}));
    // Everything is down: a new init starts from scratch.
    ASSERT_EQ(vx_plat_encode_video_init(0, &m_info), 0);
}

TEST_F(VxVideoEncode, PtsClockFollowsTheWallClock)
{
    initRealTime();
    EXPECT_EQ(m_sdk.calls({"ss_mpi_sys_init_pts_base"}).size(), 1u);
    // The call is logged as it begins: the clock follows once the first sync is through.
    uint64_t offset = 0;
    // Polls until a sync has been logged and the clock is within 5 s of the wall clock; both are
    // needed, as the call is logged before it takes effect. The distance is kept outside the
    // function so that the failure message can print the last one.
    EXPECT_TRUE(eventually([&] {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        uint64_t pts = 0;
        if (ss_mpi_sys_get_cur_pts(&pts) != 0)
            return false;
        const uint64_t wall = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
        // The smaller value is taken from the larger, because the unsigned difference would wrap
        // to a huge number if the PTS clock were behind.
        offset = pts > wall ? pts - wall : wall - pts;
        return !m_sdk.calls({"ss_mpi_sys_sync_pts"}).empty() && offset < 5000000u;
    })) << "the PTS clock is "
        << offset << " us off the wall clock";
    EXPECT_EQ(vx_plat_encode_video_uninit(0), 0);
    // Counted after uninit has returned. If the syncing thread were still alive, its next call
    // within the pause of 1.5 s would raise the number.
    size_t syncs = m_sdk.calls({"ss_mpi_sys_sync_pts"}).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(m_sdk.calls({"ss_mpi_sys_sync_pts"}).size(), syncs);  // the thread has ended
}

}  // namespace
