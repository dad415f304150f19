// The audio encode pipeline over the simulated SDK: its SDK calls and their attributes, the
// header of every audio record, the AAC stream itself (judged by ffprobe), and the encoder
// thread ending on an SDK failure.
#include "vx_ss524v100_aenc.h"
#include "vx_ss524v100_audio_encode.h"
#include "vx_ss524v100_sys.h"

#include "AudioSequence.h"
#include "BoxRoot.h"
#include "FrameCollector.h"
#include "HostTool.h"
#include "LogCapture.h"
#include "Polling.h"
#include "SdkSim.h"
#include "ToneSteps.h"

#include "ss_mpi_aenc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vxtest::FrameCollector;
using vxtest::LogCapture;
using vxtest::SdkSim;

// The codec manager's audio stream: AAC, stereo, 1024 samples, 30 input frames.
_vx_aenc_info audioInfo(uint8_t input = VX_CODEC_INPUT_HDMI, uint32_t sampleRate = 48000)
{
    // Value-initialised first, so fields not set below stay zero. The struct is returned by value,
    // so a test may change its copy freely.
    _vx_aenc_info info = {};
    info.u8InputType = input;
    info.stAudioInfo.enType = VX_AUDIO_TYPE_AAC;
    info.stAudioInfo.u8Reserved = 1;
    info.stAudioInfo.u32Reserved = 1;
    info.stAudioInfo.u32SampleRate = sampleRate;
    info.stAudioInfo.u16SoundMode = 1;
    info.stAudioInfo.u32PtNumPerFrm = 1024;
    info.stAudioInfo.u32ExpandFlag = 0;
    // Reaches the SDK twice: as the "frames 30" of the input and as the "buf 30" of the encoder
    // channel. The held-off test below counts on these 30 buffers.
    info.stAudioInfo.u32FrmNum = 30;
    info.stAudioInfo.u32Reserved2 = 2;
    info.stAudioInfo.u32ClkSel = 0;
    return info;
}

// Left out on purpose are ss_mpi_aenc_get_stream and ss_mpi_aenc_release_stream: the encoder
// thread makes those as often as timing allows, so a list with them could not be compared exactly.
const std::initializer_list<const char*> kAudioSetUp = {"ss_mpi_ai_",         "ss_mpi_aenc_aac",
                                                        "ss_mpi_aenc_create", "ss_mpi_aenc_destroy",
                                                        "ss_mpi_sys_bind",    "ss_mpi_sys_unbind"};

// googletest builds a new fixture for each test, so m_sdk exists before vx_sys_init runs and is
// destroyed only after vx_sys_uninit.
class VxAudio : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(vx_sys_init(&m_size), 0); }
    void TearDown() override { EXPECT_EQ(vx_sys_uninit(), 0); }

    // A failed ASSERT here leaves only this helper, not the test that called it. The default info
    // is a temporary that ends with the call to start().
    void start(const _vx_aenc_info& info = audioInfo())
    {
        ASSERT_EQ(vx_plat_encode_audio_init(0, &info), 0);
        ASSERT_EQ(vx_plat_encode_audio_start(0, EM_STREAM_TYPE_AUDIO, FrameCollector::callback,
                                             &m_frames),
                  0);
    }
    // Undoes start() in reverse. EXPECT rather than ASSERT, so that the uninit still runs when the
    // stop fails.
    void stop()
    {
        EXPECT_EQ(vx_plat_encode_audio_stop(0, EM_STREAM_TYPE_AUDIO), 0);
        EXPECT_EQ(vx_plat_encode_audio_uninit(0), 0);
    }
    // Compares with >= because the encoder thread keeps delivering between two polls and may step
    // past the exact count.
    bool framesReach(size_t count)
    {
        return vxtest::eventually([&] { return m_frames.count() >= count; });
    }

    SdkSim m_sdk;
    ss_size m_size = {640, 480};
    // Its address is the callback's context, so the encoder thread must have ended by stop()
    // before the fixture is destroyed.
    FrameCollector m_frames;
};

class VxAudioRate : public VxAudio, public testing::WithParamInterface<uint32_t> {};

// Whatever rate the stream asks for, the input runs at 48 kHz and the encoder takes its input
// at that rate, so that the audio keeps its pitch and its pace.
TEST_P(VxAudioRate, RunsTheChainInOrderWithTheInputAndEncoderAtTheInputRate)
{
    // Made before start(), since lines of the init are among those looked up below.
    LogCapture log;
    start(audioInfo(VX_CODEC_INPUT_HDMI, GetParam()));
    stop();
    // One list serves all three rates: a stream that asks for 44100 must still show 48000 at both
    // the input and the encoder. Init makes the calls up to ss_mpi_ai_enable_chn, start creates
    // and binds the channel. Teardown unbinds before it destroys either end. In the bindings 21
    // and 23 are the module ids of input and encoder, 0x15 and 0x17, as also seen in the error
    // codes 0xa0150009 and 0xa0170009.
    const std::vector<std::string> expected = {
        "ss_mpi_aenc_aac_init()",
        "ss_mpi_ai_set_pub_attr(0, rate 48000, width 1, mode 1, sound 1, points 1024, frames 30, "
        "chns 2, clk 0, i2s 2)",
        "ss_mpi_ai_enable(0)",
        "ss_mpi_ai_enable_chn(0, 0)",
        "ss_mpi_aenc_create_chn(0, type 37, points 1024, buf 30, aac 0, 96000 bit/s, 48000 Hz, "
        "sound 1)",
        "ss_mpi_sys_bind(21:0:0 -> 23:0:0)",
        "ss_mpi_sys_unbind(21:0:0 -> 23:0:0)",
        "ss_mpi_aenc_destroy_chn(0)",
        "ss_mpi_ai_disable_chn(0, 0)",
        "ss_mpi_ai_disable(0)",
        "ss_mpi_aenc_aac_deinit()",
    };
    // Whole vectors are compared, so an extra, missing or swapped call fails as well as a wrong
    // attribute.
    EXPECT_EQ(m_sdk.calls(kAudioSetUp), expected);
    for (const char* line :
         {"vx_hisi3521d_aacinit success!", "vx_plat3521d_ai_start successed!",
          "vx_plat_encode_audio_init successed.", "vx_plat_encode_audio_start successed.",
          "vx_plat3521d_aenc_stop successed.", "vx_plat3521_ai_stop successed.",
          "vx_plat_encode_audio_uninit end."})
        EXPECT_TRUE(log.contains("core.audio_enc", log4cplus::TRACE_LOG_LEVEL, line)) << line;
    EXPECT_TRUE(
        log.contains("core.audio_aenc", log4cplus::TRACE_LOG_LEVEL, "vx_aenc_stop_chn successed."));
}

INSTANTIATE_TEST_SUITE_P(StreamRates, VxAudioRate, testing::Values(48000u, 44100u, 32000u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             // googletest accepts only letters, digits and underscores in these
                             // names, and each must be unique; this gives "44100Hz".
                             return std::to_string(info.param) + "Hz";
                         });

// Two selectors, because the second init must go by its own selector and not by what the first one
// left behind.
struct InputCase {
    uint8_t first;
    uint8_t second;
    int32_t device;  // the input device after both inits
};

// googletest finds this overload by the argument's type. The casts matter: a uint8_t would be
// streamed as a character, not as a number.
void PrintTo(const InputCase& c, std::ostream* os)
{
    *os << "selectors " << int(c.first) << ", " << int(c.second);
}

class VxAudioInput : public VxAudio, public testing::WithParamInterface<InputCase> {};

TEST_P(VxAudioInput, SelectorChoosesTheInputDevice)
{
    const InputCase& c = GetParam();
    _vx_aenc_info first = audioInfo(c.first);
    ASSERT_EQ(vx_plat_encode_audio_init(0, &first), 0);
    ASSERT_EQ(vx_plat_encode_audio_uninit(0), 0);
    // Drops the first init's calls, so that the list checked below holds the second init's enable
    // alone.
    m_sdk.clearCalls();
    _vx_aenc_info second = audioInfo(c.second);
    ASSERT_EQ(vx_plat_encode_audio_init(0, &second), 0);
    ASSERT_EQ(vx_plat_encode_audio_uninit(0), 0);
    // The open bracket in the filter keeps ss_mpi_ai_enable_chn out of the result.
    EXPECT_EQ(m_sdk.calls({"ss_mpi_ai_enable("}),
              (std::vector<std::string>{"ss_mpi_ai_enable(" + std::to_string(c.device) + ")"}));
}

// Selector 2 after 1 moves to device 1, and 1 after 2 moves back to device 0. Selector 3 gives
// device 1 too, and 0 following 1 gives device 0.
INSTANTIATE_TEST_SUITE_P(Selectors, VxAudioInput,
                         testing::Values(InputCase{1, 1, 0}, InputCase{1, 2, 1}, InputCase{2, 1, 0},
                                         InputCase{2, 3, 1}, InputCase{1, 0, 0}),
                         [](const testing::TestParamInfo<InputCase>& info) {
                             return "Selector" + std::to_string(info.param.first) + "Then" +
                                    std::to_string(info.param.second);
                         });

TEST_F(VxAudio, RecordHeaderCarriesTheAudioFields)
{
    vxtest::AudioSequence sequence;
    start();
    // 20 frames of 1024 samples at 48 kHz are about 427 ms of audio.
    ASSERT_TRUE(framesReach(20));
    stop();
    // Taken after stop() has ended the thread, so the set is final; it may hold more than 20
    // frames.
    std::vector<vxtest::CollectedFrame> frames = m_frames.frames();
    for (size_t i = 0; i < frames.size(); ++i) {
        const _vx_frame_info& h = frames[i].header;
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(frames[i].slot, 0u);
        EXPECT_EQ(frames[i].type, EM_STREAM_TYPE_AUDIO);
        EXPECT_EQ(h.u8Magic1, 'G');
        EXPECT_EQ(h.u8Magic2, 'G');
        // The unary plus hands googletest a value instead of a reference to the header's field,
        // and makes a byte print as a number.
        EXPECT_EQ(+h.u8FrameType, VX_FRAME_TYPE_AUDIO);
        EXPECT_EQ(+h.u32Codec, uint32_t(VX_FRAME_CODEC_AAC));
        EXPECT_EQ(+h.u16PackCount, 1);
        // Microseconds turned into samples at 48 kHz: 1000000 gives 48000. The product comes
        // before the integer division, which then rounds down: 21333 gives 1023.
        EXPECT_EQ(+h.u64MediaPts, h.u64Pts * 48 / 1000);
        EXPECT_EQ(+h.u32FrameRate, 0u);
        EXPECT_EQ(+h.u32Reserved, 0u);
        EXPECT_EQ(+h.u32Gop, 0u);
        EXPECT_EQ(+h.u32IFrameCount, 0u);
        EXPECT_EQ(+h.u32FrameSeqOfGop, 0u);
        EXPECT_EQ(+h.u8EndFlag, 0);
        EXPECT_EQ(+h.u8StartFlag, 0);
        // The record has a single pack, so that pack's length must be the whole frame's.
        EXPECT_EQ(+h.stPack[0].u32Len, +h.u32FrameLen);
        // Numbered in order; a frame the encoder lost on a loaded machine leaves a gap.
        int64_t lost = sequence.next(h.u32Seq);
        // A negative result means a number that does not move forward. ASSERT, because the
        // timestamp check below multiplies by this value.
        ASSERT_GE(lost, 0) << "sequence " << h.u32Seq;
        // One ADTS frame: sync word, and the frame length field equals the record's length.
        const std::vector<uint8_t>& p = frames[i].payload;
        ASSERT_EQ(p.size(), size_t(h.u32FrameLen));
        // Seven bytes are an ADTS header without its checksum. Stopping here keeps the reads up to
        // p[5] inside the payload.
        ASSERT_GE(p.size(), 7u);
        EXPECT_EQ(p[0], 0xFF);
        // The mask keeps the last four sync bits and the two layer bits, and ignores the MPEG
        // version bit and the checksum bit: both 0xF1 and 0xF9 pass.
        EXPECT_EQ(p[1] & 0xF6, 0xF0);
        // The length is 13 bits over three bytes: 2, 8 and 3. For 261 bytes, p[4] holds 32 and the
        // top of p[5] holds 5, and 32 * 8 + 5 = 261.
        uint32_t adtsLength = (uint32_t(p[3] & 3) << 11) | (uint32_t(p[4]) << 3) | (p[5] >> 5);
        EXPECT_EQ(adtsLength, +h.u32FrameLen);
        // The first frame has none before it. With two frames lost in between, the distance is
        // three periods: 63999 us, give or take 6.
        if (i > 0) {
            // 1024 samples at 48 kHz apart, for each frame from the one before.
            EXPECT_NEAR(double(h.u64Pts - frames[i - 1].header.u64Pts), 21333.0 * double(lost + 1),
                        2.0 * double(lost + 1));
        }
    }
    // A gap is excused only by the encoder's own count of losses; more missing numbers than that
    // mean records vanished on the way to the callback.
    EXPECT_LE(sequence.skipped(), sequence.encoderLost()) << "records missing";
}

// A user callback that holds the encoder thread on the first frame until the encoder has lost
// frames, as a thread starved on a loaded board would be held, then collects the sequence
// numbers of the frames that follow.
struct HeldOffReceiver {
    // Runs on the encoder thread, while count() runs on the test's thread. The lock is taken only
    // after the wait, so count() is never blocked for the length of the hold.
    static int callback(uint32_t, EM_STREAM_TYPE_T, _vx_frame_info* header, void* context)
    {
        auto* self = static_cast<HeldOffReceiver*>(context);
        // Holds a value on the first call alone; the reset below lets the later frames pass
        // straight through.
        if (self->lostBefore.has_value())
            self->heldOff = vxtest::eventually(
                [&] {
                    // The encoder's 30 buffers are 640 ms of audio, so the 60 s limit leaves wide
                    // room. If it runs out, heldOff stays false and the test reports it.
                    return sssim::aenc_stats(vxtest::AudioSequence::kEncoderChannel).lost >
                           *self->lostBefore;
                },
                std::chrono::seconds(60), std::chrono::milliseconds(10));
        self->lostBefore.reset();
        std::lock_guard<std::mutex> guard(self->lock);
        self->sequence.push_back(header->u32Seq);
        return 0;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return sequence.size();
    }

    // Read when the receiver is built, before the audio starts, so losses from earlier tests do
    // not end the hold at once.
    std::optional<uint64_t> lostBefore{
        sssim::aenc_stats(vxtest::AudioSequence::kEncoderChannel).lost};
    bool heldOff = false;
    std::mutex lock;
    std::vector<uint32_t> sequence;
};

// The encoder keeps 30 frames for a thread that does not take them; the frames after those are
// lost, the numbers of the records show the gap, and the thread goes on once it runs again.
TEST_F(VxAudio, FramesLostWhileTheThreadIsHeldOffShowAsAGap)
{
    vxtest::AudioSequence counted;
    HeldOffReceiver receiver;
    _vx_aenc_info info = audioInfo();
    ASSERT_EQ(vx_plat_encode_audio_init(0, &info), 0);
    // Called directly because start() always passes FrameCollector's callback.
    ASSERT_EQ(
        vx_plat_encode_audio_start(0, EM_STREAM_TYPE_AUDIO, HeldOffReceiver::callback, &receiver),
        0);
    // The held frame and the 30 kept behind it make 31, so 40 records reach past the gap.
    ASSERT_TRUE(vxtest::eventually([&] { return receiver.count() >= 40; }));
    stop();
    // After stop() the thread has ended, so heldOff and sequence are read without the lock.
    EXPECT_TRUE(receiver.heldOff) << "the encoder lost no frame";
    int64_t gaps = 0;
    for (uint32_t seq : receiver.sequence) {
        int64_t skipped = counted.next(seq);
        ASSERT_GE(skipped, 0) << "sequence " << seq;
        // Counts places, not frames: the numbers 30, 31, 36 have one gap, while four frames are
        // skipped.
        gaps += skipped > 0 ? 1 : 0;
    }
    EXPECT_GE(gaps, 1);
    EXPECT_GE(counted.skipped(), 1u);
    EXPECT_LE(counted.skipped(), counted.encoderLost());
}

// The decoded samples put back where they were captured: the samples of each record go to the
// place its sequence number gives, and the frames the encoder lost on a loaded machine stay
// silent (a step of the tone then still falls at its second).
std::vector<int16_t> atCapturePlaces(const std::vector<int16_t>& decoded,
                                     const std::vector<vxtest::CollectedFrame>& frames)
{
    const size_t kFrameSamples = 1024;
    std::vector<int16_t> placed;
    // Stops at the shorter of the two inputs, so a partial last block is left out. With no frames
    // the body never runs and frames[0] is not touched.
    for (size_t k = 0; k < frames.size() && (k + 1) * kFrameSamples <= decoded.size(); ++k) {
        // If the first record is number 7, number 10 goes to sample 3 * 1024 = 3072. The unsigned
        // subtraction stays right even when the numbers wrap.
        size_t at = size_t(frames[k].header.u32Seq - frames[0].header.u32Seq) * kFrameSamples;
        // Growing fills the skipped places with zeros. This needs rising sequence numbers, as a
        // lower one would cut off samples already placed.
        placed.resize(at + kFrameSamples, 0);
        std::copy(decoded.begin() + long(k * kFrameSamples),
                  decoded.begin() + long((k + 1) * kFrameSamples), placed.begin() + long(at));
    }
    return placed;
}

std::map<std::string, std::string> probeFields(const std::string& path)
{
    // ffprobe prints one key=value line per field. The path sits in single quotes, so it must not
    // contain one itself.
    std::istringstream lines(vxtest::hostOutput(
        "ffprobe -v error -select_streams a:0 -show_entries "
        "stream=codec_name,profile,sample_rate,channels,bit_rate -of default=nw=1 '" +
        path + "'"));
    std::map<std::string, std::string> fields;
    std::string line;
    while (std::getline(lines, line)) {
        size_t equals = line.find('=');
        // Lines without an equals sign are skipped. A field that ffprobe did not print reads as an
        // empty string in the caller and fails its comparison there.
        if (equals != std::string::npos)
            fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
}

// The records' payloads, written one after the other, are an ADTS file that ffprobe reads as
// AAC-LC, 48 kHz stereo at the encoder's bit rate; decoded, it is the input's stepping tone.
TEST_F(VxAudio, RecordsFormAnAdtsStreamOfTheSteppingTone)
{
    vxtest::BoxRoot box;
    start();
    // Integer division gives 187 frames, just under 4 s, enough for several one-second steps.
    ASSERT_TRUE(framesReach(48000 * 4 / 1024));
    stop();
    const std::vector<vxtest::CollectedFrame> frames = m_frames.frames();
    const std::string dump = box.path("/tmp/audio.aac");
    {
        // The inner block closes the stream, and so flushes the file, before ffprobe opens it.
        std::ofstream out(dump, std::ios::binary);
        for (const vxtest::CollectedFrame& frame : frames)
            out.write(reinterpret_cast<const char*>(frame.payload.data()),
                      std::streamsize(frame.payload.size()));
    }
    std::map<std::string, std::string> fields = probeFields(dump);
    EXPECT_EQ(fields["codec_name"], "aac");
    EXPECT_EQ(fields["profile"], "LC");
    EXPECT_EQ(fields["sample_rate"], "48000");
    EXPECT_EQ(fields["channels"], "2");
    // ADTS headers state no bit rate, so ffprobe's figure is an estimate; 76800 to 115200 is
    // accepted around the 96000 the channel was created with.
    EXPECT_NEAR(std::atof(fields["bit_rate"].c_str()), 96000.0, 96000.0 * 0.2)
        << fields["bit_rate"];

    // Mixed down to one channel, so that each record gives 1024 samples, the block size
    // atCapturePlaces works with.
    std::string pcm =
        vxtest::hostOutput("ffmpeg -v error -i '" + dump + "' -f s16le -ac 1 -ar 48000 -");
    std::vector<int16_t> decoded(pcm.size() / 2);
    // The bytes are s16le and are copied unchanged, which relies on a little-endian host.
    std::memcpy(decoded.data(), pcm.data(), decoded.size() * 2);
    std::vector<int16_t> samples = atCapturePlaces(decoded, frames);
    // The recording begins wherever the firmware's first record falls in the tone's time; its
    // steps follow the tone's order, one second apart.
    uint32_t first = 0;
    std::vector<vxtest::ToneStep> steps = vxtest::toneSteps(samples, 48000, &first);
    // Two steps are the least that give one distance to measure.
    ASSERT_GE(steps.size(), size_t(2)) << "first tone " << first;
    uint32_t expected = first;
    for (size_t i = 0; i < steps.size(); ++i) {
        // Turns a frequency into its place in the tone's order and asks for the next: 500 is place
        // 1, so the next is 2. Going through sssim leaves the return to the lowest tone to the
        // simulator.
        expected = sssim::tone_frequency((expected - 400u) / 100u + 1u);
        EXPECT_EQ(steps[i].to, expected) << "step " << i;
        if (i > 0) {
            // 256 samples are a quarter of a frame, so a step moved by one whole frame of 1024
            // samples fails.
            EXPECT_NEAR(double(steps[i].sample - steps[i - 1].sample), 48000.0, 256.0)
                << "step " << i;
        }
    }
}

// The failing call has the ss_ prefix while the message spells it ot_, so both are given.
struct ThreadFailCase {
    const char* name;
    const char* failing;
    const char* message;
    size_t delivered;  // frames handed over before the thread ended
};

void PrintTo(const ThreadFailCase& c, std::ostream* os)
{
    *os << c.failing;
}

class VxAudioThreadFailure : public VxAudio, public testing::WithParamInterface<ThreadFailCase> {};

// An SDK failure ends the encoder thread; the stop still joins it, and a new start delivers
// audio again.
TEST_P(VxAudioThreadFailure, EndsTheThreadAndStopAndStartResume)
{
    const ThreadFailCase& c = GetParam();
    LogCapture log;
    // The first three calls succeed and the fourth fails. A failing get leaves 3 frames delivered;
    // a failing release leaves 4, because a frame is handed over before it is released.
    m_sdk.fail(c.failing, SS_ERR(SS_ID_AENC, SS_ERR_NOT_PERM), 3);
    start();
    // Waits for the log line, as the frame count alone cannot tell a thread that ended from one
    // that is slow.
    ASSERT_TRUE(
        vxtest::eventually([&] { return !log.find("core.audio_aenc", c.message).empty(); }));
    EXPECT_TRUE(log.contains("core.audio_aenc", log4cplus::ERROR_LOG_LEVEL, c.message));
    size_t before = m_frames.count();
    EXPECT_EQ(before, c.delivered);
    // No uninit here: the input stays up, and the next start must work on the same init.
    ASSERT_EQ(vx_plat_encode_audio_stop(0, EM_STREAM_TYPE_AUDIO), 0);
    EXPECT_EQ(m_frames.count(), before);

    ASSERT_EQ(
        vx_plat_encode_audio_start(0, EM_STREAM_TYPE_AUDIO, FrameCollector::callback, &m_frames),
        0);
    // The collector still holds the earlier frames, so five more prove that the new thread
    // delivers.
    EXPECT_TRUE(framesReach(before + 5));
    stop();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, VxAudioThreadFailure,
    testing::Values(ThreadFailCase{"get", "ss_mpi_aenc_get_stream",
                                   "--- ot_mpi_aenc_get_stream(0), failed with 0xa0170009", 3},
                    ThreadFailCase{"release", "ss_mpi_aenc_release_stream",
                                   "--- ot_mpi_aenc_release_stream(0), failed with 0xa0170009", 4}),
    [](const testing::TestParamInfo<ThreadFailCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(VxAudio, StreamTypeThreeIsRefused)
{
    LogCapture log;
    _vx_aenc_info info = audioInfo();
    ASSERT_EQ(vx_plat_encode_audio_init(0, &info), 0);
    // Leaves only the calls of the refused start for the check below.
    m_sdk.clearCalls();
    EXPECT_EQ(
        vx_plat_encode_audio_start(0, EM_STREAM_TYPE_AUDIO2, FrameCollector::callback, &m_frames),
        -1);
    EXPECT_TRUE(
        log.contains("core.audio_enc", log4cplus::ERROR_LOG_LEVEL, "EM_STREAM_TYPE_T->error :3"));
    EXPECT_TRUE(m_sdk.calls({"ss_mpi_aenc_create"}).empty());
    // The refusal concerns the start alone; the init still stands and has to be released.
    EXPECT_EQ(vx_plat_encode_audio_uninit(0), 0);
}

// Each case lists the messages from the SDK call outward, since callers log the failure again on
// its way up.
struct StepFailCase {
    const char* name;
    bool start;  // the failure is in the start (else in the init)
    const char* failing;
    std::vector<const char*> messages;  // of logger core.audio_enc or core.audio_aenc/ai
    std::vector<std::string> undo;      // the set-up calls after the failing one
};

void PrintTo(const StepFailCase& c, std::ostream* os)
{
    *os << c.failing;
}

class VxAudioStepFailure : public VxAudio, public testing::WithParamInterface<StepFailCase> {};

TEST_P(VxAudioStepFailure, FailsAndUndoesWhatSucceeded)
{
    const StepFailCase& c = GetParam();
    LogCapture log;
    _vx_aenc_info info = audioInfo();
    if (c.start) {
        ASSERT_EQ(vx_plat_encode_audio_init(0, &info), 0);
    }
    // Cleared after the init of a start case, so the calls searched below belong to the failing
    // step's own function.
    m_sdk.clearCalls();
    // The error carries the input's module id whichever call fails, which is why the encoder and
    // binding cases expect 0xa0150009 too.
    m_sdk.fail(c.failing, SS_ERR(SS_ID_AI, SS_ERR_NOT_PERM));
    int result = c.start ? vx_plat_encode_audio_start(0, EM_STREAM_TYPE_AUDIO,
                                                      FrameCollector::callback, &m_frames)
                         : vx_plat_encode_audio_init(0, &info);
    EXPECT_EQ(result, -1);
    for (const char* message : c.messages) {
        bool found = false;
        // The logger is not compared, because one failure is reported by several of them; only the
        // level and text count.
        for (const vxtest::LogLine& line : log.lines())
            found = found || (line.level == log4cplus::ERROR_LOG_LEVEL &&
                              line.message.find(message) != std::string::npos);
        EXPECT_TRUE(found) << message;
    }
    std::vector<std::string> calls = m_sdk.calls(kAudioSetUp);
    // Matches the start of a line. "ss_mpi_ai_enable" also fits ss_mpi_ai_enable_chn, but the
    // first match is taken and the device is enabled before its channel.
    auto failed = std::find_if(calls.begin(), calls.end(), [&c](const std::string& line) {
        return line.rfind(c.failing, 0) == 0;
    });
    // ASSERT, because failed + 1 on the next line is not valid at the end of the list.
    ASSERT_NE(failed, calls.end());
    // Only calls after the failing one count as undoing. When ss_mpi_sys_bind fails, that is the
    // channel's destroy alone: the input belongs to the init and stays up.
    EXPECT_EQ(std::vector<std::string>(failed + 1, calls.end()), c.undo);
    // What was undone can be brought up again.
    if (c.start) {
        // The init still holds after a failed start, so only the start is repeated; after a failed
        // init, start() does both.
        ASSERT_EQ(vx_plat_encode_audio_start(0, EM_STREAM_TYPE_AUDIO, FrameCollector::callback,
                                             &m_frames),
                  0);
    } else {
        start();
    }
    stop();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, VxAudioStepFailure,
    testing::Values(StepFailCase{"ai_set_pub_attr",
                                 false,
                                 "ss_mpi_ai_set_pub_attr",
                                 {"ot_mpi_ai_set_pub_attr failed with 0xa0150009!",
                                  "vx_ai_create error", "vx_plat3521d_ai_start error"},
                                 {}},
                    StepFailCase{"ai_enable",
                                 false,
                                 "ss_mpi_ai_enable",
                                 {"ot_mpi_ai_enable failed with 0xa0150009!", "vx_ai_create error"},
                                 {}},
                    StepFailCase{"ai_enable_chn",
                                 false,
                                 "ss_mpi_ai_enable_chn",
                                 {"ot_mpi_ai_enable_chn error chn[0]", "vx_ai_start_chn error",
                                  "vx_plat3521d_ai_start error"},
                                 {"ss_mpi_ai_disable(0)"}},
                    StepFailCase{"aenc_create_chn",
                                 true,
                                 "ss_mpi_aenc_create_chn",
                                 {"ot_mpi_aenc_create_chn failed with 0xa0150009!",
                                  "vx_aenc_create_chn error", "vx_plat3521d_venc_start: error!!!"},
                                 {}},
                    StepFailCase{
                        "sys_bind",
                        true,
                        "ss_mpi_sys_bind",
                        {"ss_mpi_sys_bind failed with 0xa0150009!", "vx_aenc_start_chnn error",
                         "vx_aenc_start_chn error", "vx_plat3521d_venc_start: error!!!"},
                        {"ss_mpi_aenc_destroy_chn(0)"}}),
    [](const testing::TestParamInfo<StepFailCase>& info) { return std::string(info.param.name); });

// A failed registration of the AAC encoder is only logged; the channel then cannot be made.
TEST_F(VxAudio, MissingAacRegistrationFailsTheChannel)
{
    LogCapture log;
    m_sdk.fail("ss_mpi_aenc_aac_init", SS_ERR(SS_ID_AENC, SS_ERR_NOT_PERM));
    _vx_aenc_info info = audioInfo();
    // Returns 0 in spite of the failure, so the caller first learns of it from the start.
    ASSERT_EQ(vx_plat_encode_audio_init(0, &info), 0);
    EXPECT_TRUE(log.contains("core.audio_enc", log4cplus::ERROR_LOG_LEVEL, "AAC Init failed!"));
    EXPECT_EQ(
        vx_plat_encode_audio_start(0, EM_STREAM_TYPE_AUDIO, FrameCollector::callback, &m_frames),
        -1);
    // The code ends in 8, not in the 9 injected above: it comes from the channel creation itself,
    // which finds no AAC encoder registered.
    EXPECT_TRUE(log.contains("core.audio_aenc", log4cplus::ERROR_LOG_LEVEL,
                             "ot_mpi_aenc_create_chn failed with 0xa0170008!"));
    EXPECT_EQ(vx_plat_encode_audio_uninit(0), 0);
}

}  // namespace
