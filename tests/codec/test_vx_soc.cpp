// The codec facade: its slot states and stream types, the undo of failed inits and starts, the
// hand-over of audio frames to the user callback, and the size and video-mode tables.
#include "vx_soc.h"
#include "vx_soc_build.h"
#include "vx_ss524v100_sys.h"

#include "FrameCollector.h"
#include "LogCapture.h"
#include "Polling.h"
#include "SdkSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vxtest::FrameCollector;
using vxtest::LogCapture;
using vxtest::SdkSim;

// Drives the codec facade over the simulated SDK and checks return values, log lines, recorded SDK
// calls and the audio frames delivered. A slot goes through init, start of a stream type, stop and
// deinit, all between vx_sys_init and vx_sys_uninit, which the fixture calls around each test. The
// facade keeps its slot states for the whole process, so the fixture also takes down whatever a
// test leaves running. Failures are injected into single SDK calls to see how far the facade
// undoes its work. The size and mode tables at the end need no slot and run without the fixture.
_vx_codec_info encoderInfo()
{
    _vx_codec_info info = {};
    info.u8Flags = VX_CODEC_FLAG_ENCODER;
    _vx_venc_info& video = info.stEncInfo.stVEncInfo;
    video.u8InputType = VX_CODEC_INPUT_HDMI;
    // The stream records are filled by position, so the values depend on the order of the fields
    // in the struct; a field inserted there would shift all that follow it.
    video.stVideoInfo[0] =
        _vx_video_stream_info{{0, 0}, 0, VX_SIZE_1920X1080, 0, 8000, 60, 60, 60, 0, 0, 0, 0};
    video.stVideoInfo[1] =
        _vx_video_stream_info{{0, 0}, 0, VX_SIZE_1280X720, 0, 2000, 60, 30, 30, 0, 0, 0, 0};
    _vx_aenc_info& audio = info.stEncInfo.stAEncInfo;
    audio.u8InputType = VX_CODEC_INPUT_HDMI;
    // The 1024 points, 30 buffers and 48000 Hz given here come back in the encoder creation text
    // that FailedStartUndoesOnlyThatType expects, so both must be changed together.
    audio.stAudioInfo = _vx_audio_info{VX_AUDIO_TYPE_AAC, 1, 1, 48000, 1, 1024, 0, 30, 2, 0};
    return info;
}

class VxSoc : public testing::Test {
protected:
    // The system must be up before any slot is initialised; a failure here keeps the test body
    // from running.
    void SetUp() override { ASSERT_EQ(vx_sys_init(&m_size), 0); }
    void TearDown() override
    {
        // The facade's state is process-wide: leave every slot down for the next test.
        for (uint32_t slot = 0; slot < VX_SOC_SLOT_COUNT; ++slot) {
            // Streams are stopped before their slot is released. Stopping a type that is not
            // started, or a slot that is not initialised, returns 0, so the loop need not know
            // what the test did.
            for (int type = 0; type < 4; ++type)
                vx_interface_codec_stop(slot, EM_STREAM_TYPE_T(type));
            // The flag stays set when a test deinitialises the slot itself; the second deinit then
            // just answers that the slot is already down.
            if (m_inited[slot])
                vx_interface_codec_deinit(slot);
        }
        // Comes last, after every slot has let go of its SDK units.
        EXPECT_EQ(vx_sys_uninit(), 0);
    }
    int init(uint32_t slot = 0)
    {
        _vx_codec_info info = encoderInfo();
        int result = vx_interface_codec_init(slot, &info);
        // Remembers the slot for TearDown. The bound check keeps the flag array from being written
        // past its end, as tests also pass slot 2, which does not exist.
        if (result == 0 && slot < VX_SOC_SLOT_COUNT)
            m_inited[slot] = true;
        return result;
    }
    int start(int type, uint32_t slot = 0)
    {
        // The type is an int so that a test can also pass values the facade must refuse, such as
        // 4. The collector is handed over as the context, which is how the callback finds it.
        return vx_interface_codec_start(slot, EM_STREAM_TYPE_T(type), FrameCollector::callback,
                                        &m_frames);
    }

    // Declared first, so it is built before the other members and destroyed after them.
    SdkSim m_sdk;
    ss_size m_size = {640, 480};
    // Running streams hold a pointer to this collector, so they have to be stopped before the
    // fixture is destroyed; TearDown sees to that.
    FrameCollector m_frames;
    bool m_inited[VX_SOC_SLOT_COUNT] = {};
};

enum class Op { Init, Start, Stop, Idr, Deinit };

// Start, stop and IDR steps act on slot 0. A log of nullptr means that the lines are not checked,
// not that nothing is written.
struct Step {
    Op op;
    int arg;  // stream type (start, stop, IDR) or slot (init, deinit)
    int result;
    const char* log;  // a line of "core.soc" that the step writes, or nullptr
};

struct StateCase {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

class VxSocState : public VxSoc, public testing::WithParamInterface<StateCase> {};

TEST_P(VxSocState, StepsGiveTheirResultsAndLines)
{
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        // A new capture for each step, so a line written by an earlier step cannot satisfy this
        // one.
        LogCapture log;
        // No step expects -2, so an operation without a branch below would fail the comparison.
        int result = -2;
        switch (step.op) {
            case Op::Init:
                result = init(uint32_t(step.arg));
                break;
            case Op::Start:
                result = start(step.arg);
                break;
            case Op::Stop:
                result = vx_interface_codec_stop(0, EM_STREAM_TYPE_T(step.arg));
                break;
            case Op::Idr:
                result = vx_interface_codec_requestidr(0, EM_STREAM_TYPE_T(step.arg));
                break;
            case Op::Deinit:
                result = vx_interface_codec_deinit(uint32_t(step.arg));
                break;
        }
        EXPECT_EQ(result, step.result);
        if (step.log != nullptr) {
            EXPECT_FALSE(log.find("core.soc", step.log).empty()) << step.log;
        }
    }
}

// The states show in the log: 0 is down, 1 initialised, 2 audio started. Video types start in
// state 1, and the audio start moves the slot to 2, where a video start is refused with "2[0]".
// Stopping audio does not lead back to 1, so even audio cannot start again until deinit has set 0
// and a new init 1. Repeated inits, starts, stops and deinits return 0. A stop accepts the unknown
// type 7 as already stopped, whereas a start of type 4 fails.
INSTANTIATE_TEST_SUITE_P(
    Sequences, VxSocState,
    testing::Values(
        StateCase{"start_0_1_2_in_order",
                  {{Op::Init, 0, 0, "Successed!!!"},
                   {Op::Start, 0, 0, "vx_interface_codec_start status:1 chn[0] u8Type:0"},
                   {Op::Start, 1, 0, "vx_interface_codec_start status:1 chn[0] u8Type:1"},
                   {Op::Start, 2, 0, "vx_interface_codec_start status:2 chn[0] u8Type:2"},
                   {Op::Stop, 2, 0, "vx_interface_codec_stop chn[0] u8Type:2"},
                   {Op::Stop, 1, 0, nullptr},
                   {Op::Stop, 0, 0, nullptr},
                   {Op::Deinit, 0, 0, "codec deinited!"}}},
        StateCase{"video_after_audio_is_refused",
                  {{Op::Init, 0, 0, nullptr},
                   {Op::Start, 2, 0, nullptr},
                   {Op::Start, 0, -1, "vx_interface_codec_start:no init!!!, 2[0]"}}},
        StateCase{"audio_stop_keeps_the_slot_closed_until_deinit",
                  {{Op::Init, 0, 0, nullptr},
                   {Op::Start, 2, 0, nullptr},
                   {Op::Stop, 2, 0, nullptr},
                   {Op::Start, 2, -1, "vx_interface_codec_start:no init!!!, 2[0]"},
                   {Op::Deinit, 0, 0, nullptr},
                   {Op::Start, 0, -1, "vx_interface_codec_start:no init!!!, 0[0]"},
                   {Op::Init, 0, 0, nullptr},
                   {Op::Start, 2, 0, nullptr}}},
        StateCase{"init_twice",
                  {{Op::Init, 0, 0, "s_u8Init[0] = 0!"},
                   {Op::Init, 0, 0, "already inited!"},
                   {Op::Start, 0, 0, nullptr}}},
        StateCase{"stop_of_a_stopped_type",
                  {{Op::Init, 0, 0, nullptr},
                   {Op::Stop, 1, 0, "already stoped 1"},
                   {Op::Start, 1, 0, nullptr},
                   {Op::Start, 1, 0, "already started 1"},
                   {Op::Stop, 1, 0, nullptr},
                   {Op::Stop, 1, 0, "already stoped 1"},
                   {Op::Stop, 7, 0, "already stoped 7"}}},
        StateCase{"before_init",
                  {{Op::Start, 0, -1, "vx_interface_codec_start:no init!!!, 0[0]"},
                   {Op::Stop, 0, 0, "vx_interface_codec_stop ch:0 no init!!!"},
                   {Op::Idr, 0, -1, "not init!"},
                   {Op::Deinit, 0, 0, "already deinited!"}}},
        StateCase{"bad_stream_types_fail",
                  {{Op::Init, 0, 0, nullptr},
                   {Op::Start, 4, -1, "bad parameter!"},
                   {Op::Idr, 2, -1, "bad parameter!"}}},
        StateCase{"idr_needs_a_started_video_type",
                  {{Op::Init, 0, 0, nullptr},
                   {Op::Idr, 0, -1, "not started 0"},
                   {Op::Start, 0, 0, nullptr},
                   {Op::Idr, 0, 0, nullptr},
                   {Op::Idr, 1, -1, "not started 1"}}},
        StateCase{
            "bad_slots",
            {{Op::Init, 2, -1, "bad parameter, 2!"}, {Op::Deinit, 2, -1, "bad parameter, 2!"}}}),
    [](const testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST_F(VxSoc, BadArgumentsAreRefused)
{
    LogCapture log;
    EXPECT_EQ(vx_interface_codec_init(0, nullptr), -1);
    EXPECT_TRUE(log.contains("core.soc", log4cplus::ERROR_LOG_LEVEL, "bad parameter"));
    // The slot is brought up first, so that the next call is refused for its missing callback and
    // not for the state of the slot.
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(vx_interface_codec_start(0, EM_STREAM_TYPE_MAIN, nullptr, nullptr), -1);
    EXPECT_TRUE(
        log.contains("core.soc", log4cplus::ERROR_LOG_LEVEL, "vx_data_callback : bad parameter"));
    EXPECT_EQ(start(0, 2), -1);
    EXPECT_EQ(vx_interface_codec_stop(2, EM_STREAM_TYPE_MAIN), -1);
    EXPECT_EQ(vx_interface_codec_requestidr(2, EM_STREAM_TYPE_MAIN), -1);
    EXPECT_EQ(vx_interface_codec_query_state(2, EM_STREAM_TYPE_MAIN), -1);
    EXPECT_EQ(vx_interface_audio_query_state(2, EM_STREAM_TYPE_AUDIO), -1);
}

// A second init of an initialised slot reaches no SDK unit.
TEST_F(VxSoc, InitOfAnInitialisedSlotChangesNothing)
{
    ASSERT_EQ(init(), 0);
    // Drops the calls of the first init, so that anything recorded from here on belongs to the
    // second.
    m_sdk.clearCalls();
    EXPECT_EQ(init(), 0);
    EXPECT_TRUE(m_sdk.calls().empty());
}

// A failed init releases every side of the slot and leaves it down, so that it can be retried.
TEST_F(VxSoc, FailedInitUndoesEverythingAndCanBeRetried)
{
    LogCapture log;
    // The failure has to hit one call and then be gone: the init() further down must succeed with
    // nothing reset in between.
    m_sdk.fail("ss_mpi_ai_enable_chn", SS_ERR(SS_ID_AI, SS_ERR_NOT_PERM));
    EXPECT_EQ(init(), -1);
    EXPECT_TRUE(
        log.contains("core.soc", log4cplus::ERROR_LOG_LEVEL, "vx_plat_encode_audio_init failure!"));
    EXPECT_TRUE(log.contains("core.soc", log4cplus::ERROR_LOG_LEVEL, "ERROR!!!"));
    std::vector<std::string> calls = m_sdk.calls({"ss_mpi_ai_", "ss_mpi_aenc_aac"});
    auto failed = std::find(calls.begin(), calls.end(), "ss_mpi_ai_enable_chn(0, 0)");
    // Must stop the test, because failed + 1 below would step past the end if the call was not
    // found.
    ASSERT_NE(failed, calls.end());
    // The input's own undo, then the audio side's release.
    EXPECT_EQ(std::vector<std::string>(failed + 1, calls.end()),
              (std::vector<std::string>{"ss_mpi_ai_disable(0)", "ss_mpi_ai_disable_chn(0, 0)",
                                        "ss_mpi_ai_disable(0)", "ss_mpi_aenc_aac_deinit()"}));
    // After the failed init the slot is down, so a start is refused; the init that follows must
    // bring up all that audio needs.
    EXPECT_EQ(start(0), -1);
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(start(2), 0);
}

struct FlagCase {
    uint8_t flags;
    const char* message;
};

class VxSocFlags : public VxSoc, public testing::WithParamInterface<FlagCase> {};

// A slot that names neither an encoder nor a decoder cannot be brought up.
TEST_P(VxSocFlags, SlotsWithoutACodecFailToInit)
{
    LogCapture log;
    // Calls the facade directly instead of through init(), which would use the unchanged encoder
    // configuration.
    _vx_codec_info info = encoderInfo();
    info.u8Flags = GetParam().flags;
    EXPECT_EQ(vx_interface_codec_init(0, &info), -1);
    EXPECT_TRUE(log.contains("core.soc", log4cplus::ERROR_LOG_LEVEL, GetParam().message));
    EXPECT_TRUE(log.contains("core.soc", log4cplus::ERROR_LOG_LEVEL, "ERROR!!!"));
    EXPECT_EQ(start(0), -1);
}

// The name generator returns a fixed name, which works for one row; a second row needs names of
// its own, as googletest demands unique ones.
INSTANTIATE_TEST_SUITE_P(Flags, VxSocFlags,
                         testing::Values(FlagCase{0, "not support codec type!"}),
                         [](const testing::TestParamInfo<FlagCase>&) { return "NoCodec"; });

// A failed start undoes only that stream type: the slot stays initialised, the other types
// keep running, and the type can be started again.
TEST_F(VxSoc, FailedStartUndoesOnlyThatType)
{
    LogCapture log;
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(start(0), 0);
    // Removes the calls of the init and the video start, so the create and destroy calls looked at
    // below come from the audio start.
    m_sdk.clearCalls();
    // Binding comes after the audio encoder channel has been created, so its failure leaves a
    // channel that has to be destroyed.
    m_sdk.fail("ss_mpi_sys_bind", SS_ERR(SS_ID_SYS, SS_ERR_NOT_READY));
    EXPECT_EQ(start(2), -1);
    EXPECT_TRUE(log.contains("core.soc", log4cplus::ERROR_LOG_LEVEL, "audio start failre!"));
    EXPECT_EQ(m_sdk.calls({"ss_mpi_aenc_create", "ss_mpi_aenc_destroy"}).front(),
              "ss_mpi_aenc_create_chn(0, type 37, points 1024, buf 30, aac 0, 96000 bit/s, "
              "48000 Hz, sound 1)");
    EXPECT_EQ(m_sdk.calls({"ss_mpi_aenc_destroy"}).size(), 2u);  // the module's and the stop's
    // The failed start did not mark the type as started, so this stop finds nothing to do and
    // returns 0.
    EXPECT_EQ(vx_interface_codec_stop(0, EM_STREAM_TYPE_AUDIO), 0);
    EXPECT_FALSE(log.find("core.soc", "already stoped 2").empty());
    // Video can start in state 1 alone; had the failed audio start moved the slot to 2, this would
    // give -1.
    EXPECT_EQ(start(1), 0);  // still state 1
    EXPECT_EQ(start(0), 0);  // still started
    EXPECT_FALSE(log.find("core.soc", "already started 0").empty());
    ASSERT_EQ(start(2), 0);
    // Frames arriving show that the retried start built a working stream, beyond its return value
    // of 0.
    EXPECT_TRUE(vxtest::eventually([&] { return m_frames.count() >= 3; }));
}

// Audio frames reach the user callback as (slot 0, type 2, header, context) while the type is
// started, and none after its stop has returned.
TEST_F(VxSoc, AudioFramesReachTheCallbackOnlyWhileStarted)
{
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(start(2), 0);
    ASSERT_TRUE(vxtest::eventually([&] { return m_frames.count() >= 5; }));
    ASSERT_EQ(vx_interface_codec_stop(0, EM_STREAM_TYPE_AUDIO), 0);
    // Copied after the stop has returned, so the list is final and its size can be compared with
    // the count later on.
    std::vector<vxtest::CollectedFrame> frames = m_frames.frames();
    for (const vxtest::CollectedFrame& frame : frames) {
        EXPECT_EQ(frame.slot, 0u);
        EXPECT_EQ(frame.type, EM_STREAM_TYPE_AUDIO);
        EXPECT_EQ(frame.context, &m_frames);
        // The unary plus makes a temporary copy of the field. EXPECT_EQ takes its arguments by
        // reference, which is not possible for a packed or bit field.
        EXPECT_EQ(+frame.header.u32Codec, uint32_t(VX_FRAME_CODEC_AAC));
    }
    // 1024 samples at 48000 Hz last about 21 ms, so a stream still running in real time would
    // deliver about four more frames in this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_frames.count(), frames.size());
    EXPECT_EQ(vx_interface_audio_query_state(0, EM_STREAM_TYPE_AUDIO), 0);
}

// An encoder slot has no decoder behind it: the decoder-side entry points give the facade's
// answers (a video function the decoder does not know is accepted, frames are dropped, the
// decoder of a started video type cannot be asked, one not started reads 0).
TEST_F(VxSoc, DecoderEntryPointsGiveTheFacadesAnswers)
{
    LogCapture log;
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(start(0), 0);
    uint32_t bitRate = 4000;
    // The value and its size are well formed, so the warning checked below concerns the command
    // number 6. The call still returns 0.
    EXPECT_EQ(vx_interface_codec_set_videofunc(6, &bitRate, int32_t(sizeof(bitRate))), 0);
    EXPECT_TRUE(
        log.contains("core.video_decode", log4cplus::WARN_LOG_LEVEL, "not support cmd : 6"));
    // Just an H.264 start code with no data behind it.
    const uint8_t frame[4] = {0, 0, 0, 1};
    EXPECT_EQ(vx_interface_codec_send_vdata(0, 0, frame, sizeof(frame), 0, 0, 1), 0);
    // Audio is refused with -1, whereas the video frame above was accepted with 0.
    EXPECT_EQ(vx_interface_codec_send_adata(0, 0, frame, sizeof(frame), 0), -1);
    EXPECT_EQ(vx_interface_codec_query_state(0, EM_STREAM_TYPE_MAIN), -1);
    EXPECT_EQ(vx_interface_codec_query_state(0, EM_STREAM_TYPE_SUB), 0);
    EXPECT_EQ(vx_interface_codec_set_LogoType(3), 0);
    EXPECT_EQ(g_u32LogoType, 3u);
    EXPECT_EQ(vx_interface_codec_renew_rgn(nullptr), 0);
    // The logo type is a process-wide variable that TearDown does not touch, so it is put back
    // here for the tests that follow.
    vx_interface_codec_set_LogoType(0);
}

struct SizeCase {
    uint32_t index;
    uint32_t width, height;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.index << ": " << c.width << "x" << c.height;
}

class VxSocSize : public testing::TestWithParam<SizeCase> {};

// Every index gives its size and the size gives the index back; 1400 x 1050 alone has no way
// back.
TEST_P(VxSocSize, IndexAndSizeRoundTrip)
{
    const SizeCase& c = GetParam();
    uint32_t width = 0, height = 0;
    // Stops on failure, as the way back below is fed with the size found here.
    ASSERT_EQ(vx_interface_codec_resolution2size(c.index, &width, &height), 0);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    LogCapture log;
    // 99 lies outside the table, so a matching index must have been written by the call.
    uint32_t index = 99;
    int result = vx_interface_codec_size2resolution(int32_t(width), int32_t(height), &index);
    // The size is logged on entry to the lookup, for the one that fails as well as for those that
    // succeed.
    EXPECT_FALSE(log.find("core.soc", "----s32Width:" + std::to_string(width) +
                                          ", -----s32Height:" + std::to_string(height))
                     .empty());
    if (c.index == VX_SIZE_1400X1050) {
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(log.contains("core.soc", log4cplus::ERROR_LOG_LEVEL,
                                 "--- videoWidth:1400, videoHeight:1050, not set"));
    } else {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(index, c.index);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VxSocSize,
    testing::Values(SizeCase{0, 640, 480}, SizeCase{1, 1024, 768}, SizeCase{2, 1400, 1050},
                    SizeCase{3, 1600, 1200}, SizeCase{4, 2048, 1536}, SizeCase{5, 1680, 1050},
                    SizeCase{6, 1280, 720}, SizeCase{7, 1920, 1080}, SizeCase{8, 800, 600},
                    SizeCase{9, 720, 576}, SizeCase{10, 720, 480}, SizeCase{11, 1280, 800},
                    SizeCase{12, 1280, 1024}, SizeCase{13, 1360, 768}, SizeCase{14, 1366, 768},
                    SizeCase{15, 1440, 900}, SizeCase{16, 1600, 900}, SizeCase{17, 3840, 2160},
                    SizeCase{18, 4096, 2160}),
    [](const testing::TestParamInfo<SizeCase>& info) {
        // Gives names such as Index7_1920x1080, unique because the index is part of them.
        return "Index" + std::to_string(info.param.index) + "_" + std::to_string(info.param.width) +
               "x" + std::to_string(info.param.height);
    });

TEST(VxSocSizes, UnknownIndicesAndSizesFail)
{
    LogCapture log;
    // Recognisable values, checked after the refused call to show that it leaves both outputs as
    // they were.
    uint32_t width = 11, height = 22;
    EXPECT_EQ(vx_interface_codec_resolution2size(VX_SIZE_BUTT, &width, &height), -1);
    EXPECT_TRUE(log.contains("core.soc", log4cplus::ERROR_LOG_LEVEL, "not support resolution!"));
    EXPECT_EQ(width, 11u);
    EXPECT_EQ(height, 22u);
    uint32_t index = 5;
    EXPECT_EQ(vx_interface_codec_size2resolution(1920, 1200, &index), -1);
    // The width is signed; a negative one must not match the entry of the same magnitude.
    EXPECT_EQ(vx_interface_codec_size2resolution(-1920, 1080, &index), -1);
    // Neither refused lookup has touched the index.
    EXPECT_EQ(index, 5u);
    EXPECT_TRUE(log.contains("core.soc", log4cplus::ERROR_LOG_LEVEL,
                             "--- videoWidth:1920, videoHeight:1200, not set"));
}

// For a mode that is refused, the picture fields hold the fallback the function writes all the
// same: 1920x1080 at 60, not interlaced.
struct ModeCase {
    uint32_t mode;
    uint32_t width, height, fps, interlaced;
    int result;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << "mode " << c.mode;
}

class VxSocMode : public testing::TestWithParam<ModeCase> {};

TEST_P(VxSocMode, VideoModeGivesItsPicture)
{
    const ModeCase& c = GetParam();
    // No row expects 0 for a size or rate, or 9 for interlaced, so each output must be written,
    // even when the result is -1. This differs from resolution2size, which leaves its outputs
    // alone on failure.
    uint32_t width = 0, height = 0, fps = 0, interlaced = 9;
    EXPECT_EQ(vx_interface_codec_resolution2sizeInfo(c.mode, &width, &height, &fps, &interlaced),
              c.result);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(fps, c.fps);
    EXPECT_EQ(interlaced, c.interlaced);
}

// Several modes share one picture, such as 13 and 25, so a picture does not lead back to a single
// mode. The refused rows take 0, a number in the gap after 25, and 63, one past the highest mode
// listed.
INSTANTIATE_TEST_SUITE_P(
    Table, VxSocMode,
    testing::Values(ModeCase{13, 1920, 1080, 60, 1, 0}, ModeCase{25, 1920, 1080, 60, 1, 0},
                    ModeCase{14, 1280, 720, 60, 0, 0}, ModeCase{15, 1920, 1080, 60, 0, 0},
                    ModeCase{16, 1920, 1080, 59, 0, 0}, ModeCase{17, 1920, 1080, 29, 0, 0},
                    ModeCase{18, 1280, 720, 59, 0, 0}, ModeCase{19, 1920, 1080, 59, 1, 0},
                    ModeCase{24, 1920, 1080, 59, 1, 0}, ModeCase{20, 1920, 1080, 23, 0, 0},
                    ModeCase{22, 1920, 1080, 23, 0, 0}, ModeCase{21, 1920, 1080, 24, 0, 0},
                    ModeCase{49, 1920, 1080, 24, 0, 0}, ModeCase{23, 1920, 1080, 50, 1, 0},
                    ModeCase{50, 1920, 1080, 50, 1, 0}, ModeCase{35, 720, 576, 50, 0, 0},
                    ModeCase{36, 720, 480, 60, 0, 0}, ModeCase{46, 1920, 1080, 50, 0, 0},
                    ModeCase{47, 1920, 1080, 30, 0, 0}, ModeCase{48, 1920, 1080, 25, 0, 0},
                    ModeCase{51, 1280, 720, 50, 0, 0}, ModeCase{52, 1280, 720, 30, 0, 0},
                    ModeCase{53, 1280, 720, 25, 0, 0}, ModeCase{54, 1280, 720, 24, 0, 0},
                    ModeCase{57, 640, 480, 60, 0, 0}, ModeCase{58, 3840, 2160, 23, 0, 0},
                    ModeCase{59, 3840, 2160, 24, 0, 0}, ModeCase{60, 3840, 2160, 25, 0, 0},
                    ModeCase{61, 3840, 2160, 29, 0, 0}, ModeCase{62, 3840, 2160, 30, 0, 0},
                    ModeCase{0, 1920, 1080, 60, 0, -1}, ModeCase{26, 1920, 1080, 60, 0, -1},
                    ModeCase{63, 1920, 1080, 60, 0, -1}),
    [](const testing::TestParamInfo<ModeCase>& info) {
        const ModeCase& c = info.param;
        std::string name = "Mode" + std::to_string(c.mode);
        // Refused modes all carry the same fallback picture, so their names leave it out; the
        // others read like Mode13_1920x1080i60.
        if (c.result != 0)
            return name + "_Refused";
        return name + "_" + std::to_string(c.width) + "x" + std::to_string(c.height) +
               (c.interlaced ? "i" : "p") + std::to_string(c.fps);
    });

}  // namespace
