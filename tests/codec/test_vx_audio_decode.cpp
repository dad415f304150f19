// The audio decoder and outputs of the receiver over the simulated SDK: init and release of the
// decoder channel, the devices and channels that start and stop touch, the backlog clear by the
// busy counts, the bounded send, and the played WAV of a decoded stream of the transmitter's
// stepping tone, whose steps are measured from the samples.
#include "vx_ss524v100_adec.h"
#include "vx_ss524v100_audio_decode.h"
#include "vx_ss524v100_audio_encode.h"
#include "vx_ss524v100_sys.h"

#include "BoxRoot.h"
#include "ByteIO.h"
#include "FrameCollector.h"
#include "LogCapture.h"
#include "Polling.h"
#include "SdkSim.h"
#include "ToneSteps.h"

#include "ss_mpi_adec.h"
#include "ss_mpi_ao.h"
#include "ss_sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using vxtest::LogCapture;
using vxtest::SdkSim;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrameSamples = 1024;

// Whether a line of the log holds the text, whichever module logged it.
bool logged(const LogCapture& log, const std::string& text)
{
    for (const vxtest::LogLine& line : log.lines())
        if (line.message.find(text) != std::string::npos)
            return true;
    return false;
}

vx_adec_info decoderInfo()
{
    // The receiver's codec manager's defaults: AAC, 48 kHz stereo, 1024 samples, 30 frames.
    return vx_adec_info{VX_AUDIO_TYPE_AAC, 0, 0, kRate, 1, kFrameSamples, 0, 30, 0, 0};
}

// The transmitter's audio encode path, for ADTS frames of the stepping tone.
_vx_aenc_info encoderInfo()
{
    _vx_aenc_info info = {};
    info.u8InputType = VX_CODEC_INPUT_HDMI;
    info.stAudioInfo = _vx_audio_info{VX_AUDIO_TYPE_AAC, 1, 1, kRate, 1, kFrameSamples, 0, 30, 2, 0};
    return info;
}

// The longest stretch of frames that the encoder made one after another, at least `count`
// frames of it captured; it loses frames only on a machine too loaded to take them in time.
std::vector<std::vector<uint8_t>> captureTone(size_t count)
{
    vxtest::FrameCollector collector;
    _vx_aenc_info info = encoderInfo();
    EXPECT_EQ(vx_plat_encode_audio_init(0, &info), 0);
    EXPECT_EQ(
        vx_plat_encode_audio_start(0, EM_STREAM_TYPE_AUDIO, vxtest::FrameCollector::callback,
                                   &collector),
        0);
    vxtest::eventuallyWhileProgressing([&] { return collector.count() >= count; },
                                       [&] { return collector.count(); });
    vx_plat_encode_audio_stop(0, EM_STREAM_TYPE_AUDIO);
    vx_plat_encode_audio_uninit(0);
    std::vector<std::vector<uint8_t>> longest, current;
    uint32_t last = 0;
    for (const vxtest::CollectedFrame& frame : collector.frames()) {
        if (!current.empty() && frame.header.u32Seq != last + 1)
            current.clear();
        current.push_back(frame.payload);
        last = frame.header.u32Seq;
        if (current.size() > longest.size())
            longest = current;
    }
    return longest;
}

class VxAudioDecode : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(vx_sys_init(&m_size), 0);
        m_sdk.clearCalls();
    }
    void TearDown() override
    {
        vx_plat_decode_stop_audio(0);
        vx_plat_decode_audio_uninit(0);
        EXPECT_EQ(vx_sys_uninit(), 0);
    }

    void init()
    {
        vx_adec_info info = decoderInfo();
        ASSERT_EQ(vx_plat_decode_audio_init(0, &info), 0);
    }
    void start()
    {
        init();
        ASSERT_EQ(vx_plat_decode_start_audio(0), 0);
    }
    // A few real frames of the tone, captured once for the tests of this program.
    const std::vector<uint8_t>& frame(size_t index)
    {
        static const std::vector<std::vector<uint8_t>> frames = captureTone(32);
        return frames.at(index % frames.size());
    }
    int32_t sendDirectly(size_t index)
    {
        ss_audio_stream stream = {};
        stream.stream = const_cast<uint8_t*>(frame(index).data());
        stream.len = uint32_t(frame(index).size());
        return ss_mpi_adec_send_stream(0, &stream, 0);
    }
    static uint32_t decoderBusy()
    {
        ss_adec_chn_state state = {};
        EXPECT_EQ(ss_mpi_adec_query_chn_status(0, &state), 0);
        return state.buf_busy_num;
    }
    static uint32_t hdmiBusy()
    {
        ss_ao_chn_state state = {};
        EXPECT_EQ(ss_mpi_ao_query_chn_status(1, 0, &state), 0);
        return state.chn_busy_num;
    }

    SdkSim m_sdk;
    ss_size m_size = {640, 480};
};

TEST_F(VxAudioDecode, InitRegistersAacAndCreatesDecoderChannelZero)
{
    LogCapture log;
    init();
    EXPECT_EQ(m_sdk.calls({"ss_mpi_adec_"}),
              (std::vector<std::string>{
                  "ss_mpi_adec_aac_init()",
                  "ss_mpi_adec_create_chn(0, type 37, buf 20, mode 1, trans 0)"}));
    EXPECT_TRUE(log.contains("core.decode_adec", log4cplus::TRACE_LOG_LEVEL, "vx_adec_start success"));
    EXPECT_TRUE(log.contains("core.audio_dec", log4cplus::TRACE_LOG_LEVEL,
                             "vx_plat_decode_audio_init success."));
}

TEST_F(VxAudioDecode, SecondInitReturnsZeroAndLogsAlreadyInited)
{
    init();
    m_sdk.clearCalls();
    LogCapture log;
    init();
    EXPECT_TRUE(log.contains("core.audio_dec", log4cplus::WARN_LOG_LEVEL, "already inited"));
    EXPECT_TRUE(m_sdk.calls({"ss_mpi_adec_"}).empty());
}

struct InitFailCase {
    const char* name;
    uint32_t channel;
    bool withInfo;
    const char* failing;  // the SDK call made to fail, or nullptr
    std::vector<const char*> lines;
};

void PrintTo(const InitFailCase& c, std::ostream* os)
{
    *os << c.name;
}

class VxAudioDecodeInitFail : public VxAudioDecode,
                              public testing::WithParamInterface<InitFailCase> {};

TEST_P(VxAudioDecodeInitFail, IsRefusedWithItsLines)
{
    const InitFailCase& c = GetParam();
    if (c.failing != nullptr)
        m_sdk.fail(c.failing, SS_ERR(SS_ID_ADEC, SS_ERR_NO_MEM));
    LogCapture log;
    vx_adec_info info = decoderInfo();
    EXPECT_EQ(vx_plat_decode_audio_init(c.channel, c.withInfo ? &info : nullptr), -1);
    for (const char* line : c.lines)
        EXPECT_TRUE(logged(log, line)) << line;
    // Nothing was brought up: a later init starts from the beginning.
    m_sdk.clearCalls();
    init();
    EXPECT_EQ(m_sdk.calls({"ss_mpi_adec_aac_init"}).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, VxAudioDecodeInitFail,
    testing::Values(
        InitFailCase{"ChannelThree", 3, true, nullptr, {"bad parameter, 3!"}},
        InitFailCase{"NoInformation", 0, false, nullptr, {"bad parameter"}},
        InitFailCase{"AacRegistration", 0, true, "ss_mpi_adec_aac_init",
                     {"ss_mpi_adec_aac_init error"}},
        InitFailCase{"ChannelCreation",
                     0,
                     true,
                     "ss_mpi_adec_create_chn",
                     {"ot_mpi_adec_create_chn(0) failed with 0xa018000c!", "adec_start error"}}),
    [](const testing::TestParamInfo<InitFailCase>& info) { return std::string(info.param.name); });

TEST_F(VxAudioDecode, UninitDestroysTheChannelAndAFailureKeepsItInitialised)
{
    init();
    m_sdk.fail("ss_mpi_adec_destroy_chn", SS_ERR(SS_ID_ADEC, SS_ERR_BUSY));
    LogCapture log;
    EXPECT_EQ(vx_plat_decode_audio_uninit(0), -1);
    EXPECT_TRUE(log.contains("core.decode_adec", log4cplus::ERROR_LOG_LEVEL,
                             "ot_mpi_adec_destroy_chn(0) failed with 0xa0180012"));
    vx_adec_info info = decoderInfo();
    EXPECT_EQ(vx_plat_decode_audio_init(0, &info), 0);
    EXPECT_TRUE(log.contains("core.audio_dec", log4cplus::WARN_LOG_LEVEL, "already inited"));
    m_sdk.clearCalls();
    EXPECT_EQ(vx_plat_decode_audio_uninit(0), 0);
    EXPECT_EQ(m_sdk.calls({"ss_mpi_adec_"}),
              (std::vector<std::string>{"ss_mpi_adec_destroy_chn(0)"}));
    EXPECT_TRUE(log.contains("core.audio_dec", log4cplus::TRACE_LOG_LEVEL,
                             "vx_plat_decode_audio_uninit success."));
    // A decoder that is not up has nothing to release.
    m_sdk.clearCalls();
    EXPECT_EQ(vx_plat_decode_audio_uninit(0), 0);
    EXPECT_TRUE(m_sdk.calls({"ss_mpi_adec_"}).empty());
}

const std::initializer_list<const char*> kOutputCalls = {"ss_mpi_ao_", "ss_mpi_sys_bind",
                                                         "ss_mpi_sys_unbind"};

// Device 1 (HDMI) plays on channel 0, device 0 (I2S) on channel 1; start and stop touch those
// and nothing else, in the order of the steps.
TEST_F(VxAudioDecode, StartAndStopTouchExactlyTheDevicesAndChannels)
{
    init();
    m_sdk.clearCalls();
    ASSERT_EQ(vx_plat_decode_start_audio(0), 0);
    const char* attr = "rate 48000, width 1, mode 0, sound 1, points 1024, frames 30, chns 8, clk 0";
    EXPECT_EQ(m_sdk.calls(kOutputCalls),
              (std::vector<std::string>{
                  "ss_mpi_ao_disable(1)", "ss_mpi_ao_get_pub_attr(1)",
                  std::string("ss_mpi_ao_set_pub_attr(1, ") + attr + ", i2s 1)",
                  "ss_mpi_ao_enable(1)", "ss_mpi_ao_enable_chn(1, 0)",
                  "ss_mpi_sys_bind(24:0:0 -> 22:1:0)", "ss_mpi_ao_disable(0)",
                  "ss_mpi_ao_get_pub_attr(0)",
                  std::string("ss_mpi_ao_set_pub_attr(0, ") + attr + ", i2s 2)",
                  "ss_mpi_ao_enable(0)", "ss_mpi_ao_enable_chn(0, 1)",
                  "ss_mpi_sys_bind(24:0:0 -> 22:0:1)"}));
    m_sdk.clearCalls();
    LogCapture log;
    ASSERT_EQ(vx_plat_decode_stop_audio(0), 0);
    EXPECT_EQ(m_sdk.calls(kOutputCalls),
              (std::vector<std::string>{
                  "ss_mpi_ao_disable_chn(1, 0)", "ss_mpi_ao_disable(1)",
                  "ss_mpi_sys_unbind(24:0:0 -> 22:1:0)", "ss_mpi_ao_disable_chn(0, 1)",
                  "ss_mpi_ao_disable(0)", "ss_mpi_sys_unbind(24:0:0 -> 22:0:1)"}));
    EXPECT_TRUE(log.contains("core.audio_dec", log4cplus::TRACE_LOG_LEVEL,
                             "vx_plat_decode_stop_audio success."));
    EXPECT_EQ(log.find("core.codec_ao", "vx_ao_stop success!").size(), 2u);
    EXPECT_EQ(log.find("core.codec_ao", "vx_ao_unbindadec success!").size(), 2u);
}

struct StartFailCase {
    const char* name;
    const char* failing;
    unsigned skip;
    const char* line;             // of "core.audio_dec"
    const char* lastCall;         // the last output call the start made
};

void PrintTo(const StartFailCase& c, std::ostream* os)
{
    *os << c.name;
}

class VxAudioDecodeStartFail : public VxAudioDecode,
                               public testing::WithParamInterface<StartFailCase> {};

// The first failing step ends the start; the steps done stay in place.
TEST_P(VxAudioDecodeStartFail, StopsAtTheStepAndLeavesTheStepsDone)
{
    const StartFailCase& c = GetParam();
    init();
    m_sdk.clearCalls();
    m_sdk.fail(c.failing, SS_ERR(SS_ID_AO, SS_ERR_NOT_PERM), c.skip);
    LogCapture log;
    EXPECT_EQ(vx_plat_decode_start_audio(0), -1);
    EXPECT_TRUE(log.contains("core.audio_dec", log4cplus::ERROR_LOG_LEVEL, c.line));
    std::vector<std::string> calls = m_sdk.calls(kOutputCalls);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), c.lastCall);
    EXPECT_TRUE(m_sdk.calls({"ss_mpi_ao_disable_chn", "ss_mpi_sys_unbind"}).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, VxAudioDecodeStartFail,
    testing::Values(
        StartFailCase{"HdmiChannel", "ss_mpi_ao_enable_chn", 0, "ao_1_start error",
                      "ss_mpi_ao_enable_chn(1, 0)"},
        StartFailCase{"HdmiBinding", "ss_mpi_sys_bind", 0, "ao_1_bindadec error",
                      "ss_mpi_sys_bind(24:0:0 -> 22:1:0)"},
        StartFailCase{"I2sAttributes", "ss_mpi_ao_set_pub_attr", 1, "ao_0_start error",
                      "ss_mpi_ao_set_pub_attr(0, rate 48000, width 1, mode 0, sound 1, points "
                      "1024, frames 30, chns 8, clk 0, i2s 2)"},
        StartFailCase{"I2sBinding", "ss_mpi_sys_bind", 1, "ao_0_bindadec error",
                      "ss_mpi_sys_bind(24:0:0 -> 22:0:1)"}),
    [](const testing::TestParamInfo<StartFailCase>& info) { return std::string(info.param.name); });

struct BusyCase {
    const char* name;
    uint32_t decoder;  // busy decoder buffers before the frame
    uint32_t output;   // busy buffers of device 1 channel 0
    bool cleared;
};

void PrintTo(const BusyCase& c, std::ostream* os)
{
    *os << c.name;
}

class VxAudioDecodeBusy : public VxAudioDecode, public testing::WithParamInterface<BusyCase> {};

// More than 6 busy buffers in decoder and HDMI output together clear both before the frame is
// sent: audio that has fallen behind is dropped, not played late.
TEST_P(VxAudioDecodeBusy, ClearsBothBuffersFirstAboveSix)
{
    const BusyCase& c = GetParam();
    start();
    sssim::ao_hold(0, true);
    sssim::ao_hold(1, true);
    for (uint32_t i = 0; i < c.output; ++i)
        ASSERT_EQ(sendDirectly(i), 0);
    ASSERT_TRUE(vxtest::eventually([&] { return hdmiBusy() == c.output && decoderBusy() == 0; }));
    sssim::adec_hold(0, true);
    for (uint32_t i = 0; i < c.decoder; ++i)
        ASSERT_EQ(sendDirectly(c.output + i), 0);
    ASSERT_EQ(decoderBusy(), c.decoder);

    testing::internal::CaptureStdout();
    EXPECT_EQ(vx_plat_decode_audio_query_state(0, 0), int(c.decoder + c.output));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("------[ADEC] buff query : " + std::to_string(c.decoder) +
                           ", [AO] buff query : " + std::to_string(c.output)) != std::string::npos,
              c.decoder + c.output > VX_AUDIO_DECODE_MAX_BUSY)
        << printed;

    m_sdk.clearCalls();
    LogCapture log;
    const std::vector<uint8_t>& next = frame(c.decoder + c.output);
    ASSERT_EQ(vx_plat_decode_recv_audio(0, 0, next.data(), uint32_t(next.size())), 0);
    std::vector<std::string> expected;
    if (c.cleared)
        expected = {"ss_mpi_adec_clr_chn_buf(0)", "ss_mpi_ao_clr_chn_buf(1, 0)"};
    expected.push_back("ss_mpi_adec_send_stream(0, " + std::to_string(next.size()) + " bytes, " +
                       std::to_string(VX_AUDIO_DECODE_SEND_TIMEOUT_MS) + ")");
    EXPECT_EQ(m_sdk.calls({"ss_mpi_adec_clr_chn_buf", "ss_mpi_ao_clr_chn_buf",
                           "ss_mpi_adec_send_stream"}),
              expected);
    EXPECT_EQ(log.contains("core.audio_dec", log4cplus::DEBUG_LOG_LEVEL,
                           "Success to clear audio buffer"),
              c.cleared);
    EXPECT_EQ(decoderBusy(), c.cleared ? 1u : c.decoder + 1);
    EXPECT_EQ(hdmiBusy(), c.cleared ? 0u : c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, VxAudioDecodeBusy,
    testing::Values(BusyCase{"FourInDecoderThreeOnOutput", 4, 3, true},
                    BusyCase{"ThreeInDecoderThreeOnOutput", 3, 3, false},
                    BusyCase{"SevenOnOutput", 0, 7, true},
                    BusyCase{"SixInDecoder", 6, 0, false},
                    BusyCase{"FullDecoder", VX_ADEC_BUF_FRAMES, 0, true}),
    [](const testing::TestParamInfo<BusyCase>& info) { return std::string(info.param.name); });

// A decoder that takes nothing and cannot be cleared does not hold the feeding thread: the send
// gives up after its bound and the frame is reported lost.
TEST_F(VxAudioDecode, SendToAStuckDecoderIsBoundedInTime)
{
    start();
    sssim::adec_hold(0, true);
    for (uint32_t i = 0; i < 20; ++i)
        ASSERT_EQ(sendDirectly(i), 0);
    m_sdk.fail("ss_mpi_adec_clr_chn_buf", SS_ERR(SS_ID_ADEC, SS_ERR_BUSY));
    LogCapture log;
    const std::vector<uint8_t>& next = frame(20);
    EXPECT_EQ(vx_plat_decode_recv_audio(0, 0, next.data(), uint32_t(next.size())), -1);
    EXPECT_TRUE(log.contains("core.audio_dec", log4cplus::ERROR_LOG_LEVEL,
                             "Failed to ss_mpi_adec_clr_chn_buf, ret:0xa0180012"));
    EXPECT_TRUE(log.contains("core.audio_dec", log4cplus::ERROR_LOG_LEVEL,
                             "ss_mpi_adec_send_stream failed with 0xa018000d"));
    EXPECT_FALSE(log.contains("core.audio_dec", log4cplus::DEBUG_LOG_LEVEL,
                              "Success to clear audio buffer"));
}

// Bytes from the link that are no AAC, or a frame cut short, are decoded around: the frames
// after them play.
TEST_F(VxAudioDecode, DamagedFramesAreDecodedAround)
{
    start();
    const uint64_t before = sssim::ao_stats(1).frames;
    std::vector<uint8_t> garbage(300);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 37 + 11);
    ASSERT_EQ(vx_plat_decode_recv_audio(0, 0, garbage.data(), uint32_t(garbage.size())), 0);
    const std::vector<uint8_t>& cut = frame(0);
    ASSERT_EQ(vx_plat_decode_recv_audio(0, 0, cut.data(), uint32_t(cut.size() / 2)), 0);
    EXPECT_EQ(vx_plat_decode_recv_audio(0, 0, nullptr, 16), -1);
    for (size_t i = 1; i <= 6; ++i) {
        const std::vector<uint8_t>& next = frame(i);
        ASSERT_EQ(vx_plat_decode_recv_audio(0, 0, next.data(), uint32_t(next.size())), 0);
    }
    EXPECT_TRUE(vxtest::eventually([&] { return sssim::ao_stats(1).frames >= before + 5; }));
}

TEST_F(VxAudioDecode, QueriesOfOutputsNotStartedFail)
{
    init();
    LogCapture log;
    const std::vector<uint8_t>& next = frame(0);
    EXPECT_EQ(vx_plat_decode_recv_audio(0, 0, next.data(), uint32_t(next.size())), -1);
    EXPECT_TRUE(log.contains("core.audio_dec", log4cplus::ERROR_LOG_LEVEL,
                             "------ss_mpi_ao_query_chn_status error[0xa0160009]"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(vx_plat_decode_audio_query_state(0, 0), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "------ss_mpi_ao_query_chn_status error[0xa0160009]"),
              std::string::npos);
    EXPECT_TRUE(m_sdk.calls({"ss_mpi_adec_send_stream"}).empty());
}

// ---- the played WAV of the stepping tone ----

struct Wav {
    uint32_t channels = 0;
    uint32_t rate = 0;
    std::vector<int16_t> left;  // the first sound channel
};

// Reads a 16-bit PCM WAV file of the simulated outputs; false when it is not one.
bool readWav(const std::string& path, Wav* wav)
{
    const std::string bytes = vxtest::readHostFile(path);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") ||
        bytes.compare(36, 4, "data") != 0 || ByteReader<uint16_t, 2>::ReadLittleEndian(data + 20) != 1 ||
        ByteReader<uint16_t, 2>::ReadLittleEndian(data + 34) != 16)
        return false;
    wav->channels = ByteReader<uint16_t, 2>::ReadLittleEndian(data + 22);
    wav->rate = ByteReader<uint32_t, 4>::ReadLittleEndian(data + 24);
    const size_t dataBytes = ByteReader<uint32_t, 4>::ReadLittleEndian(data + 40);
    if (wav->channels == 0 || 44 + dataBytes > bytes.size())
        return false;
    for (size_t at = 44; at + 2 * wav->channels <= 44 + dataBytes; at += 2 * wav->channels)
        wav->left.push_back(int16_t(ByteReader<uint16_t, 2>::ReadLittleEndian(data + at)));
    return true;
}

// The transmitter's stepping tone, encoded by its audio path and fed to the decoder at the
// pace it plays, comes out of both outputs with its steps in order, one second apart: a frame
// lost or played twice would move a step by 1024 samples.
TEST_F(VxAudioDecode, PlayedWavOfTheSteppingToneHasItsStepsInOrder)
{
    vxtest::BoxRoot box;
    const size_t kSeconds = 5;
    const std::vector<std::vector<uint8_t>> tone = captureTone(kSeconds * kRate / kFrameSamples);
    if (tone.size() < 4 * kRate / kFrameSamples)
        GTEST_SKIP() << "the machine was too loaded for the encoder to keep 4 s of the tone";
    start();
    m_sdk.clearCalls();
    const uint64_t playedBefore = sssim::ao_stats(1).frames;
    for (const std::vector<uint8_t>& next : tone) {
        ASSERT_TRUE(vxtest::eventuallyWhileProgressing(
            [] { return vx_plat_decode_audio_query_state(0, 0) <= 3; },
            [] { return sssim::ao_stats(1).frames; }));
        ASSERT_EQ(vx_plat_decode_recv_audio(0, 0, next.data(), uint32_t(next.size())), 0);
    }
    ASSERT_TRUE(vxtest::eventuallyWhileProgressing(
        [] { return vx_plat_decode_audio_query_state(0, 0) == 0; },
        [] { return sssim::ao_stats(1).frames; }));
    EXPECT_TRUE(m_sdk.calls({"ss_mpi_adec_clr_chn_buf", "ss_mpi_ao_clr_chn_buf"}).empty());
    EXPECT_GE(sssim::ao_stats(1).frames - playedBefore + 1, tone.size());

    for (int dev : {1, 0}) {
        SCOPED_TRACE("device " + std::to_string(dev));
        Wav wav;
        ASSERT_TRUE(readWav(box.path("/sim/ao" + std::to_string(dev) + ".wav"), &wav));
        EXPECT_EQ(wav.channels, 2u);
        EXPECT_EQ(wav.rate, kRate);
        EXPECT_GE(wav.left.size(), (tone.size() - 2) * kFrameSamples);
        uint32_t first = 0;
        std::vector<vxtest::ToneStep> steps = vxtest::toneSteps(wav.left, kRate, &first);
        ASSERT_GE(steps.size(), 3u) << "first tone " << first;
        uint32_t expected = first;
        for (size_t i = 0; i < steps.size(); ++i) {
            expected = expected == 1100 ? 400 : expected + 100;
            EXPECT_EQ(steps[i].to, expected) << "step " << i;
            if (i > 0) {
                EXPECT_NEAR(double(steps[i].sample - steps[i - 1].sample), double(kRate), 256.0)
                    << "step " << i;
            }
        }
    }
}

}  // namespace
