// The transmitter's codec manager over the real facade and the simulated SDK: the record writer,
// the IDR rate limit, the input rules, the start failure path and the stall watchdog.
#include "CodecMngFixture.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "Polling.h"
#include "vx_path.h"
#include "vx_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using vxtest::CodecMngTest;
using vxtest::LogCapture;
using vxtest::LowBuffer;

const char* const kLogger = "sys.codec";

// A frame header whose packs split the buffer's first `length` bytes into `packs` pieces.
_vx_frame_info makeHeader(const LowBuffer& buffer, uint32_t length, unsigned packs,
                          uint8_t frameType)
{
    // Starts from all zeros, so fields that are not set here, such as the sequence number, are 0
    // in the record as well.
    _vx_frame_info info = {};
    info.u8Magic1 = VX_FRAME_MAGIC;
    info.u8Magic2 = VX_FRAME_MAGIC;
    info.u8FrameType = frameType;
    info.u32FrameLen = length;
    info.u16PackCount = uint16_t(packs);
    uint32_t offset = 0;
    for (unsigned i = 0; i < packs; ++i) {
        // The last piece takes what the division leaves over, so the pieces add up to the full
        // length. 0x2FFFFF bytes in 4 packs give three pieces of 786431 and a last one of 786434.
        uint32_t piece = i + 1 == packs ? length - offset : length / packs;
        // The header holds a 32-bit address and no copy of the data, so the buffer has to lie low
        // enough in memory and must outlive each use of the header.
        info.stPack[i].u32Addr = buffer.address() + offset;
        info.stPack[i].u32Len = piece;
        offset += piece;
    }
    return info;
}

// Counts lines that contain the text anywhere; a line with the text twice counts once.
size_t count(const std::vector<std::string>& lines, const std::string& text)
{
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

// ---- record writer ----

TEST_F(CodecMngTest, RecordIsTheHeaderFollowedByThePacksInOrder)
{
    LowBuffer payload(4096);
    ASSERT_NE(payload.data(), nullptr);
    // With this pattern the three packs of 1000 bytes begin with the values 0, 88 and 176, so
    // packs written in the wrong order would fail the comparison below.
    for (size_t i = 0; i < payload.size(); ++i)
        payload.data()[i] = uint8_t(i * 7);
    void* hd = openReader(0);
    ASSERT_NE(hd, nullptr);
    // Uses 3000 of the 4096 bytes, so a writer that went by the buffer and not by the pack lengths
    // would give a record of the wrong size.
    _vx_frame_info info = makeHeader(payload, 3000, 3, VX_FRAME_TYPE_I);

    // The callback is static and reaches the manager through its last argument, the context that
    // it was registered with.
    EXPECT_EQ(CVXCodecMng::_encodeDataCallback(0, EM_STREAM_TYPE_MAIN, &info, m_codec), 0);

    std::vector<unsigned char> record = readRecord(hd);
    ASSERT_EQ(record.size(), sizeof(_vx_frame_info) + 3000);
    // The header goes into the record byte for byte, pack table included.
    EXPECT_EQ(memcmp(record.data(), &info, sizeof(info)), 0);
    EXPECT_EQ(memcmp(record.data() + sizeof(info), payload.data(), 3000), 0);
    EXPECT_EQ(videoRecords(), 1);
}

TEST_F(CodecMngTest, CallbackWithoutContextIsRefused)
{
    LogCapture log;
    _vx_frame_info info = {};
    // Without the context there is no manager to hand the frame to, so the call has to answer -1
    // before it touches one.
    EXPECT_EQ(CVXCodecMng::_encodeDataCallback(0, EM_STREAM_TYPE_MAIN, &info, nullptr), -1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "bad param"));
}

struct SizeCase {
    const char* name;
    uint32_t length;
    bool written;
};

class CodecMngRecordSize : public CodecMngTest, public testing::WithParamInterface<SizeCase> {};

// The limit applies to the frame length without the header. 0x2FFFFF is 3145727 bytes and is
// written, although the record with its header is longer than 3 MiB; 0x300000, one byte more, is
// dropped.
TEST_P(CodecMngRecordSize, FramesOfThreeMiBOrMoreAreDropped)
{
    const SizeCase c = GetParam();
    LowBuffer payload(c.length);
    ASSERT_NE(payload.data(), nullptr);
    memset(payload.data(), 0xA5, c.length);
    void* hd = openReader(0);
    ASSERT_NE(hd, nullptr);
    _vx_frame_info info = makeHeader(payload, c.length, 4, VX_FRAME_TYPE_I);
    LogCapture log;

    m_codec->_onEncodeDataCallback(0, EM_STREAM_TYPE_MAIN, &info);

    // Both sizes are logged as too long, so this message alone does not mean that the frame was
    // lost. The discard message tells the two cases apart.
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "### writebuf too long, nLen["));
    EXPECT_EQ(
        log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "### discard frame: writebuf too long."),
        !c.written);
    std::vector<unsigned char> record = readRecord(hd);
    // An empty record is what readRecord gives when nothing arrived.
    EXPECT_EQ(record.size(), c.written ? sizeof(_vx_frame_info) + c.length : 0u);
    EXPECT_EQ(videoRecords(), c.written ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CodecMngRecordSize,
                         testing::Values(SizeCase{"OneByteBelowThreeMiB", 0x2FFFFF, true},
                                         SizeCase{"ThreeMiB", 0x300000, false}),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             return std::string(info.param.name);
                         });

struct ChannelCase {
    const char* name;
    EM_STREAM_TYPE_T type;
    bool inHd;
    bool inSd;
};

class CodecMngChannels : public CodecMngTest, public testing::WithParamInterface<ChannelCase> {};

TEST_P(CodecMngChannels, EachStreamTypeReachesItsChannels)
{
    const ChannelCase c = GetParam();
    LowBuffer payload(512);
    ASSERT_NE(payload.data(), nullptr);
    void* hd = openReader(0);
    void* sd = openReader(1);
    ASSERT_NE(hd, nullptr);
    ASSERT_NE(sd, nullptr);
    // The header's frame type is made to match the stream type. The channels are chosen by the
    // stream type passed to the callback.
    _vx_frame_info info = makeHeader(
        payload, 400, 1, c.type == EM_STREAM_TYPE_AUDIO ? VX_FRAME_TYPE_AUDIO : VX_FRAME_TYPE_P);

    m_codec->_onEncodeDataCallback(0, c.type, &info);

    EXPECT_EQ(readRecord(hd).size(), c.inHd ? sizeof(info) + 400 : 0u);
    EXPECT_EQ(readRecord(sd).size(), c.inSd ? sizeof(info) + 400 : 0u);
    bool audio = c.type == EM_STREAM_TYPE_AUDIO;
    // An audio frame is written into both channels but counted once.
    EXPECT_EQ(audioRecords(), audio ? 1 : 0);
    EXPECT_EQ(videoRecords(), audio ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Table, CodecMngChannels,
                         testing::Values(ChannelCase{"Main", EM_STREAM_TYPE_MAIN, true, false},
                                         ChannelCase{"Sub", EM_STREAM_TYPE_SUB, false, true},
                                         ChannelCase{"Audio", EM_STREAM_TYPE_AUDIO, true, true}),
                         [](const testing::TestParamInfo<ChannelCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CodecMngTest, FailedWriteIsNotCountedAsWritten)
{
    m_codec->CleanUp();  // no channel handles: every write fails
    LowBuffer payload(64);
    ASSERT_NE(payload.data(), nullptr);
    _vx_frame_info info = makeHeader(payload, 64, 1, VX_FRAME_TYPE_P);
    LogCapture log;

    m_codec->_onEncodeDataCallback(0, EM_STREAM_TYPE_MAIN, &info);
    m_codec->_onEncodeDataCallback(0, EM_STREAM_TYPE_AUDIO, &info);

    // One error for the main stream's single channel and two for audio, which goes to both.
    EXPECT_EQ(log.find(kLogger, "WritevBufchan error").size(), 3u);
    EXPECT_EQ(videoRecords(), 0);
    EXPECT_EQ(audioRecords(), 0);
    // Leaves the manager initialised, as the fixture handed it over.
    ASSERT_EQ(m_codec->Init(), 0);
}

// ---- Init and CleanUp ----

TEST_F(CodecMngTest, InitTwiceAndCleanUpTwiceOnlyWarn)
{
    LogCapture log;
    // The fixture has already initialised the manager, so this is the second Init. It answers 0
    // and only warns, just as the second CleanUp below does.
    EXPECT_EQ(m_codec->Init(), 0);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::WARN_LOG_LEVEL, "already inited!"));
    EXPECT_EQ(m_codec->CleanUp(), 0);
    EXPECT_EQ(m_codec->CleanUp(), 0);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::WARN_LOG_LEVEL, "already deinited!"));
    EXPECT_EQ(m_codec->Init(), 0);
}

TEST_F(CodecMngTest, InitReportsChannelsThatCannotBeOpened)
{
    m_codec->CleanUp();
    // The codec manager was cleaned up first because it holds handles into these channels.
    m_bufMng->CleanUp();  // no channels
    LogCapture log;
    EXPECT_EQ(m_codec->Init(), -1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "open avbuf error"));
    // Start and Stop answer 1 for success and 0 for failure, unlike Init and CleanUp, which answer
    // 0 and -1. Here Start has to refuse because Init failed.
    EXPECT_EQ(m_codec->Start(), 0);
    EXPECT_TRUE(
        log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "vx_interface_codec_start:no init!!!"));
    // The channels have to exist again before the codec manager can open them.
    ASSERT_EQ(m_bufMng->Init(), 1);
    ASSERT_EQ(m_codec->Init(), 0);
}

// ---- IDR rate limit ----

TEST_F(CodecMngTest, IdrRequestsAreAcceptedAtMostEvery900Ms)
{
    // Time moves only when the test advances it, so the limit can be checked to the millisecond
    // whatever the load of the machine.
    vxtest::FakeClock clock;
    ASSERT_EQ(applyInput(1920, 1080, 60, false), 0);
    ASSERT_EQ(m_codec->Start(), 1);
    m_sdk.clearCalls();
    auto idrs = [&] { return m_sdk.calls({"ss_mpi_venc_request_idr"}); };

    // The first request after the start is accepted at once; there is no earlier one to keep a
    // distance from.
    m_codec->RequestIdrFrame();
    ASSERT_EQ(idrs().size(), 1u);
    EXPECT_NE(idrs()[0].find("(0"), std::string::npos) << "only the main stream: " << idrs()[0];
    clock.advance(899ms);
    // Refused, and it must not move the start of the interval: one millisecond later the next
    // request passes, 900 ms after the accepted one and only 1 ms after this one.
    m_codec->RequestIdrFrame();
    EXPECT_EQ(idrs().size(), 1u) << "899 ms after the last accepted one";
    clock.advance(1ms);
    m_codec->RequestIdrFrame();
    EXPECT_EQ(idrs().size(), 2u) << "900 ms after the last accepted one";

    // A wall clock set back makes the difference huge: the next request passes.
    struct timespec past = vx_clock_realtime();
    past.tv_sec -= 3600;
    clock.setRealtime(past);
    // If a clock set back held requests off, none would pass until the clock had caught up the
    // whole hour.
    m_codec->RequestIdrFrame();
    EXPECT_EQ(idrs().size(), 3u);
    m_codec->Stop();
}

// ---- input rules ----

struct InputCase {
    const char* name;
    uint32_t width, height, rate;
    bool interlaced;
    uint32_t type;
    // At 1 it makes the encoders restart even if the input is the same as before, as the row
    // UnchangedButChipReset shows.
    uint8_t restartFlag;
    int transMode;
    // A restart is a stop followed by a new start; stops marks the row where the encoders are
    // stopped and stay so.
    bool restarts;
    bool stops;
    uint32_t mainSize, subSize;
    uint32_t mainBitRate;  // 0: the stored one
    uint32_t mainFps;
    uint32_t subFps;
};

class CodecMngInput : public CodecMngTest, public testing::WithParamInterface<InputCase> {};

// From a running 1920x1080p60 HDMI input, a new description: which restart the encoders, and
// with what sizes and rates.
TEST_P(CodecMngInput, RestartsOnlyOnAChange)
{
    const InputCase c = GetParam();
    ASSERT_EQ(applyInput(1920, 1080, 60, false), 0);
    // Waits until records really come, so that the new description meets running encoders and not
    // ones still starting.
    ASSERT_TRUE(vxtest::eventually([&] { return m_codec->VideoRecordCount() > 0; }));
    CVXNetCfgMng::instance()->SetTransMode(c.transMode);
    // The restart itself fails at the SDK: no picture of the new size is ever encoded.
    m_sdk.fail("ss_mpi_sys_init", 0xA0028010, 0, 1);
    LogCapture log;

    // Answers 0 even in the rows where the restart fails at the SDK, so the outcome has to be read
    // from the log and the stored settings.
    ASSERT_EQ(applyInput(c.width, c.height, c.rate, c.interlaced, c.type, c.restartFlag), 0);

    EXPECT_EQ(log.contains(kLogger, log4cplus::WARN_LOG_LEVEL, "stop success"),
              c.restarts || c.stops);
    // The forced SDK failure serves as the sign that a new start was tried. Without a change, or
    // without a source, nothing is initialised and the error does not appear.
    EXPECT_EQ(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "vx_interface_codec_init error"),
              c.restarts);
    _vx_codec_info info = m_codec->GetCodecInfo();
    const _vx_video_stream_info& main = info.stEncInfo.stVEncInfo.stVideoInfo[0];
    const _vx_video_stream_info& sub = info.stEncInfo.stVEncInfo.stVideoInfo[1];
    EXPECT_EQ(info.stEncInfo.stVEncInfo.u8InputType, c.type);
    // With the source gone no new sizes or rates are set up, so the zeros in that row are not
    // compared.
    if (c.stops)
        return;
    EXPECT_EQ(main.enSize, c.mainSize);
    EXPECT_EQ(sub.enSize, c.subSize);
    EXPECT_EQ(main.u32VideoInterlaced, c.interlaced ? 1u : 0u);
    EXPECT_EQ(main.u32SrcFps, c.mainFps);
    EXPECT_EQ(main.u32DstFps, c.mainFps);
    // The GOP equals the frame rate, which makes one key frame per second. The interlaced input of
    // 59 gives 29 for both: half of it, rounded down.
    EXPECT_EQ(main.u32Gop, c.mainFps);
    EXPECT_EQ(sub.u32SrcFps, c.subFps);
    _vx_param_avcodecinfo stored = {};
    m_codec->GetCodecPara(stored, 1);
    // A stored rate counts only strictly between 1000 and 20000; anything else falls back to 8000.
    // So 12000 is used as it is, while 1000 gives 8000.
    uint32_t storedMain = stored.chn[0].bit_rate > 1000 && stored.chn[0].bit_rate < 20000
                              ? uint32_t(stored.chn[0].bit_rate)
                              : 8000u;
    EXPECT_EQ(main.u32BitRate, c.mainBitRate != 0 ? c.mainBitRate : storedMain);
}

// The two UHD rows differ only in the transmission mode: with 1 the main stream is held to 6000,
// with 0 it keeps the stored rate. The first input is 1080p60 in every row, so Unchanged repeats
// it and the others differ in the input or the restart flag.
INSTANTIATE_TEST_SUITE_P(
    Table, CodecMngInput,
    testing::Values(
        InputCase{"Uhd_Broadcast", 3840, 2160, 30, false, 1, 0, 1, true, false, 17, 7, 6000, 30,
                  30},
        InputCase{"Uhd_Unicast", 3840, 2160, 30, false, 1, 0, 0, true, false, 17, 7, 0, 30, 30},
        InputCase{"Interlaced5994", 1920, 1080, 59, true, 1, 0, 0, true, false, 7, 7, 0, 29, 29},
        // 59 differs from the running 60 before it is rounded: the encoders restart at 60.
        InputCase{"Progressive59RoundsTo60", 1920, 1080, 59, false, 1, 0, 0, true, false, 7, 7, 0,
                  60, 60},
        InputCase{"Unchanged", 1920, 1080, 60, false, 1, 0, 0, false, false, 7, 7, 0, 60, 60},
        InputCase{"UnchangedButChipReset", 1920, 1080, 60, false, 1, 1, 0, true, false, 7, 7, 0, 60,
                  60},
        InputCase{"SdiSource", 1920, 1080, 60, false, 2, 1, 0, true, false, 7, 7, 0, 60, 60},
        InputCase{"NoSource", 0, 0, 0, false, 0, 0, 0, false, true, 0, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

TEST_F(CodecMngTest, NullInputDescriptionIsRefused)
{
    LogCapture log;
    EXPECT_EQ(m_codec->SetVideoInputInfo(nullptr, 52, 0), -1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, " bad param"));
}

// ---- start failure ----

TEST_F(CodecMngTest, FailedStartOfTheSubStreamUndoesTheMainStreamAndTellsTheUpgradeService)
{
    // The socket has to exist before the start fails, or the datagram would have no receiver.
    int service = vx_create_local_udpsvr("/tmp/upgradeUnixUdp");
    ASSERT_GT(service, 0);
    // A good start first gives the manager a complete configuration. After the stop, the failure
    // below can come only from the SDK call that is made to fail.
    ASSERT_EQ(applyInput(1920, 1080, 60, false), 0);
    ASSERT_EQ(m_codec->Stop(), 1);
    // The second encoder channel (the sub-stream's) cannot be created.
    m_sdk.fail("ss_mpi_venc_create_chn", 0xA0088004, 1, 1);
    // The stop above destroyed channels too; without clearing them, the count of channel 0 below
    // would include that call.
    m_sdk.clearCalls();
    LogCapture log;

    EXPECT_EQ(m_codec->Start(), 0);

    EXPECT_TRUE(
        log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "vx_interface_codec_start error"));
    std::vector<std::string> calls = m_sdk.calls({"ss_mpi_venc_destroy_chn", "ss_mpi_sys_exit"});
    // Exactly once: the main stream had started and is taken back a single time.
    EXPECT_EQ(count(calls, "ss_mpi_venc_destroy_chn(0"), 1u) << "the main stream is stopped";
    EXPECT_GE(count(calls, "ss_mpi_sys_exit"), 1u) << "the slot is deinitialised";
    unsigned char datagram[64];
    int n = vx_local_udp_recv(service, nullptr, 0, datagram, sizeof(datagram));
    ASSERT_EQ(n, 8);
    // The number is put together from little-endian bytes: 181 fits into the first one, so the
    // other three are 0.
    EXPECT_EQ(datagram[0] | datagram[1] << 8 | datagram[2] << 16 | datagram[3] << 24, 181);
    EXPECT_EQ(datagram[4] | datagram[5] | datagram[6] | datagram[7], 0) << "no data";
    // After the failed start nothing is left running. Stop still answers 1 and only warns, so a
    // caller may stop without knowing how the start ended.
    EXPECT_EQ(m_codec->Stop(), 1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::WARN_LOG_LEVEL, "already stop"));
    vx_close(service);
}

// ---- stall watchdog ----

TEST_F(CodecMngTest, WatchdogRebootsOnThe22ndCheckWithoutNewVideo)
{
    vxtest::FakeClock clock;
    CVXNetCommMng::instance()->SetInputInfo(1, 16);
    LowBuffer payload(64);
    ASSERT_NE(payload.data(), nullptr);
    _vx_frame_info frame = makeHeader(payload, 64, 1, VX_FRAME_TYPE_P);
    // Stands in for the stalled encoders with one video and one audio record. The same P frame
    // header serves for both, since the stream type argument decides which counter goes up.
    auto feed = [&] {
        m_codec->_onEncodeDataCallback(0, EM_STREAM_TYPE_MAIN, &frame);
        m_codec->_onEncodeDataCallback(0, EM_STREAM_TYPE_AUDIO, &frame);
    };
    ASSERT_EQ(applyInput(1920, 1080, 60, false), 0);
    // The encoders stall: no frame comes from them any more, while the manager runs on.
    vx_interface_codec_stop(0, EM_STREAM_TYPE_AUDIO);
    vx_interface_codec_stop(0, EM_STREAM_TYPE_MAIN);
    vx_interface_codec_stop(0, EM_STREAM_TYPE_SUB);
    LogCapture log;
    auto rebooted = [&] { return count(m_box.commands(), "reboot") > 0; };

    // First check: new video since the last one; second: the source is new, counters restart.
    feed();
    // The checks are 2 seconds apart, so 4 seconds bring two of them.
    clock.advance(4s);
    // A count of 0 shows that the second check is over. Feeding before that would let the restart
    // of the counters wipe out the new record.
    ASSERT_TRUE(vxtest::eventually([&] { return m_codec->VideoRecordCount() == 0; }));
    // Third check: new video again; fourth: none since, the first stall check.
    feed();
    clock.advance(4s);
    ASSERT_TRUE(
        vxtest::eventually([&] { return !log.find(kLogger, "==== check:1 ====").empty(); }));
    // Moves one check at a time and waits for its log line before going on, so that two checks
    // cannot fall together and each number is seen.
    for (unsigned check = 2; check <= 21; ++check) {
        clock.advance(2s);
        std::string text = "==== check:" + std::to_string(check) + " ====";
        ASSERT_TRUE(vxtest::eventually([&] { return !log.find(kLogger, text).empty(); })) << text;
    }
    // 21 checks without new video are still tolerated.
    EXPECT_FALSE(rebooted());
    clock.advance(2s);
    ASSERT_TRUE(vxtest::eventually(rebooted, 30s, 20ms));
    // Both counts are 1: the second feed left one record after the counters restarted, and none
    // has come since.
    EXPECT_TRUE(log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL,
                             "===== venc_or_aenc_block, now reboot, m_s32VideoCodecCount:1, "
                             "s32LastVideoCodecCount:1, checkTime:21 ======"));
    // The 22nd check reboots in place of logging its number.
    EXPECT_TRUE(log.find(kLogger, "==== check:22 ====").empty());
    m_codec->Stop();
}

// ---- bit rate, video mode, limit file ----

TEST_F(CodecMngTest, VideoModePresetsAndTheLimitFlag)
{
    _vx_param_avcodecinfo param = {};
    m_codec->SetLimitBitRateFlag(1);
    // With the flag at 1 the preset must not reach the main stream. The sub-stream, set below with
    // the same preset, takes it.
    m_codec->SetVideoMode(VX_VIDEO_MODE_4M, VX_STREAM_CHN_MAIN);
    m_codec->GetCodecPara(param, 1);
    EXPECT_NE(param.chn[0].bit_rate, 4000) << "the limit flag holds the main stream";
    m_codec->SetVideoMode(VX_VIDEO_MODE_4M, VX_STREAM_CHN_SUB);
    m_codec->GetCodecPara(param, 1);
    EXPECT_EQ(param.chn[1].bit_rate, 4000);
    EXPECT_EQ(m_codec->GetCodecInfo().stEncInfo.stVEncInfo.stVideoInfo[1].u32BitRate, 4000u);
    m_codec->GetCodecPara(param, 2);
    EXPECT_EQ(param.chn[1].bit_rate, 4000) << "written to the codec file";

    m_box.writeFile("/opt/config/bitrate", "1\n");
    // This call is what makes the manager look at the file: its 3000 is in force right after it,
    // with the flag at 0.
    m_codec->SetLimitBitRateFlag(0);
    m_codec->GetCodecPara(param, 1);
    EXPECT_EQ(param.chn[0].bit_rate, 3000) << "the file sets 3000 whatever the flag";
    // The file acts when the flag is set and not on later presets, so 8000 gets through although
    // the file is still there.
    m_codec->SetVideoMode(VX_VIDEO_MODE_8M, VX_STREAM_CHN_MAIN);
    m_codec->GetCodecPara(param, 1);
    EXPECT_EQ(param.chn[0].bit_rate, 8000);
}

TEST_F(CodecMngTest, BitRateReachesTheRunningEncoderUncappedBelowUhd)
{
    ASSERT_EQ(applyInput(1920, 1080, 60, false), 0);
    // This is the mode that holds UHD to 6000. 12000 is well above that, so a cap applied to 1080p
    // by mistake would show.
    CVXNetCfgMng::instance()->SetTransMode(1);
    m_sdk.clearCalls();
    LogCapture log;
    m_codec->SetBitRate(12000, VX_STREAM_CHN_MAIN);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "chn:0  bitrate:12000"))
        << "1080p is not capped";
    _vx_param_avcodecinfo param = {};
    m_codec->GetCodecPara(param, 1);
    EXPECT_EQ(param.chn[0].bit_rate, 12000);
    std::vector<std::string> calls = m_sdk.calls({"ss_mpi_venc_set_chn_attr(0"});
    // One attribute call on channel 0: the rate is changed on the encoder that is running.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("12000"), std::string::npos) << calls[0];
    // Takes the rate back to 8000, so that 12000 does not stay behind in the settings.
    m_codec->SetBitRate(8000, VX_STREAM_CHN_MAIN);
}

TEST_F(CodecMngTest, SceneModeAndClearLastFrameAreStoredInTheDeviceFile)
{
    ASSERT_EQ(m_codec->SetSceneMode(1), 0);
    EXPECT_EQ(m_codec->GetSceneMode(), 1);
    _vx_param_userinfo user = {};
    // Reads the parameter group directly and not through the manager, which could answer from its
    // own copy.
    ASSERT_EQ(vx_param_get(VX_PARAM_GROUP_DEVICE, EM_USER_PARAM_INFO, &user, sizeof(user)), 0);
    EXPECT_EQ(user.sencemode, 1);

    // Takes the opposite of the present value, so the setter has a real change to make whatever
    // was stored before.
    uint8_t other = m_codec->GetClearLastFrame() ? 0 : 1;
    ASSERT_EQ(m_codec->SetClearLastFrame(other), 0);
    EXPECT_EQ(m_codec->GetClearLastFrame(), other);
    _vx_param_debuginfo debug = {};
    ASSERT_EQ(vx_param_get(VX_PARAM_GROUP_DEVICE, EM_DEBUG_PARAM_INFO, &debug, sizeof(debug)), 0);
    EXPECT_EQ(debug.clearLastFrame, other);
    ASSERT_EQ(m_codec->SetSceneMode(0), 0);
}

}  // namespace

// ---- buffers ----

// BufReset drops what both channels hold: a reader finds nothing afterwards, and later records
// arrive as before.
TEST_F(CodecMngTest, BufResetDropsTheRecordsOfBothChannels)
{
    LowBuffer payload(256);
    ASSERT_NE(payload.data(), nullptr);
    void* hd = openReader(0);
    void* sd = openReader(1);
    ASSERT_NE(hd, nullptr);
    ASSERT_NE(sd, nullptr);
    // The two records have different lengths, and each channel gets one, so both have something to
    // lose in the reset.
    _vx_frame_info main = makeHeader(payload, 200, 1, VX_FRAME_TYPE_I);
    _vx_frame_info sub = makeHeader(payload, 100, 1, VX_FRAME_TYPE_I);
    ASSERT_EQ(CVXCodecMng::_encodeDataCallback(0, EM_STREAM_TYPE_MAIN, &main, m_codec), 0);
    ASSERT_EQ(CVXCodecMng::_encodeDataCallback(1, EM_STREAM_TYPE_SUB, &sub, m_codec), 0);

    EXPECT_EQ(m_codec->BufReset(), 0);

    EXPECT_TRUE(readRecord(hd).empty());
    EXPECT_TRUE(readRecord(sd).empty());
    // The reader opened before the reset is still good: the same handle delivers the next record.
    ASSERT_EQ(CVXCodecMng::_encodeDataCallback(0, EM_STREAM_TYPE_MAIN, &main, m_codec), 0);
    EXPECT_EQ(readRecord(hd).size(), sizeof(_vx_frame_info) + 200);
}

// In the transmitter the clear-stream command reaches no encoder: running ones go on untouched.
TEST_F(CodecMngTest, ClearStreamBufLeavesTheEncodersAlone)
{
    m_codec->ClearStreamBuf();  // stopped: nothing to do
    ASSERT_EQ(applyInput(1920, 1080, 60, false), 0);
    // Clears the calls of the start, so that what is searched below comes from ClearStreamBuf
    // alone.
    m_sdk.clearCalls();
    m_codec->ClearStreamBuf();
    EXPECT_TRUE(
        m_sdk.calls({"ss_mpi_venc_stop", "ss_mpi_venc_destroy", "ss_mpi_venc_reset"}).empty());
    EXPECT_EQ(m_codec->Stop(), 1);
}
