// The receiver's codec manager over the real facade and the simulated SDK: the 800 ms source
// check as a table of what the transmitter reports, the options that restart the decoder, and
// the decode loops end to end: records written into AV buffer channel 0 as the transport
// manager writes them come out of the simulated decoder.

#include "ByteIO.h"
#include "Program.h"
#include "VXAVBufMng.h"
#include "VXCodecMng.h"
#include "FrameCollector.h"
#include "LogCapture.h"
#include "MediaFrames.h"
#include "Polling.h"
#include "SdkSim.h"
#include "vx_frame_info.h"
#include "vx_media_datagram.h"
#include "vx_param.h"
#include "vx_param_def.h"
#include "vx_path.h"

#include <gtest/gtest.h>

#include <sys/uio.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using vxtest::CollectedFrame;
using vxtest::FrameCollector;
using vxtest::LogCapture;
using vxtest::SdkSim;

// The first field says whether the link to the transmitter is up, the second whether it has a
// source. kGone in the place of the 5 GHz link makes the check log "5G disconnect"; kNoSource is a
// live link with nothing to show.
const _vx_tx_info kGone = {0, 0, 0, 0};
const _vx_tx_info kNoSource = {1, 0, 0, 0};

// Filled by position, so it relies on the field order of _vx_tx_info: link up, source present,
// mode, stream type.
_vx_tx_info Source(uint32_t mode, uint32_t streamType)
{
    return _vx_tx_info{1, 1, mode, streamType};
}

// These stream types are also the numbers that PayLoad() gives while the decoder runs on such a
// stream: 1 after an H.265 source, 0 after an H.264 one.
const uint32_t kH265 = 1;
const uint32_t kH264 = 0;
// The mode numbers lie inside 13 .. 72, the range that can have a picture size. The table uses 80
// and 5 as modes outside it.
const uint32_t k1080p60 = 15;
const uint32_t k720p30 = 52;
const uint32_t k480p60 = 57;

// The manager brought to a started channel showing the logo, with what the check reads under
// the test's control. The check thread is stopped: the test runs each check.
class RxCodecMng : public testing::Test {
protected:
    // The groups have to be registered before the device group is loaded; bringUp updates
    // parameters of that group. The derived fixtures inherit this function, so googletest runs it
    // again for each of their suites.
    static void SetUpTestSuite()
    {
        vx_param_register_groups();
        vx_param_init(VX_PARAM_GROUP_DEVICE);
    }

    void SetUp() override
    {
        // Each output channel shows its first picture as it comes.
        std::ofstream(vx_path("/tmp/firmware/threshold.ini")) << "1\n";
        // The buffer and codec managers answer 1 for success from Init, Start and Stop, while the
        // parameter functions and the manager's setters answer 0. Mixing up the two conventions
        // turns a check around.
        ASSERT_EQ(CVXAVBufMng::instance()->Init(), 1);
        // The manager is a singleton and outlives the fixture object, so what an earlier test left
        // in it is cleared before this one begins.
        m_mng->CleanUp(0);
        // The manager asks this function for its input at each check. The lock is needed because
        // the manager's own check thread may ask while the test thread stores a new report, until
        // bringUp has ended that thread.
        m_mng->SetCheckInputSource([this](_vx_check_input* input) {
            std::lock_guard<std::mutex> lock(m_inputMutex);
            *input = m_input;
        });
        // A check that sees no source leaves nothing of an earlier test: no source, no mode.
        report(kNoSource, kNoSource);
    }

    void TearDown() override
    {
        // The reverse of the set-up: the codec manager goes first, because its decode loops read
        // from a channel of the buffer manager.
        m_mng->CleanUp(0);
        CVXAVBufMng::instance()->CleanUp();
        std::remove(vx_path("/tmp/firmware/threshold.ini").c_str());
    }

    // Sets the options in the parameters and starts channel 0 with the logo.
    void bringUp(int32_t clearLastFrame, int32_t sceneMode = 0)
    {
        ASSERT_EQ(vx_param_update<_vx_param_debuginfo>(
                      VX_PARAM_GROUP_DEVICE, EM_DEBUG_PARAM_INFO,
                      [&](_vx_param_debuginfo& debug) { debug.clearLastFrame = clearLastFrame; }),
                  0);
        ASSERT_EQ(vx_param_update<_vx_param_userinfo>(
                      VX_PARAM_GROUP_DEVICE, EM_USER_PARAM_INFO,
                      [&](_vx_param_userinfo& user) { user.sencemode = sceneMode; }),
                  0);
        // Takes the two options just stored into the manager. It stands between the updates and
        // Init so that the channel comes up with the values of this test.
        ASSERT_EQ(m_mng->_updateCodecParam(), 0);
        ASSERT_EQ(m_mng->Init(0), 1);
        // From here on a check runs only when report calls it. One step of a table is then exactly
        // one check, and the restart counts do not depend on timing.
        m_mng->DestroyThread(1, 1);
        ASSERT_EQ(m_mng->Start(0), 1);
        // 2 stands for the logo. The other values in these tests are 0 for H.264, 1 for H.265 and
        // 3 for a last frame that is kept on the screen.
        ASSERT_EQ(m_mng->PayLoad(), 2u);
    }

    void report(const _vx_tx_info& tx5G, const _vx_tx_info& tx24G, int guiInited = 1)
    {
        {
            // The inner block gives the lock back before the check runs. The check calls the input
            // function on this same thread, and that function locks the same mutex, which is not
            // recursive: holding it across the call would deadlock.
            std::lock_guard<std::mutex> lock(m_inputMutex);
            m_input = _vx_check_input{tx5G, tx24G, guiInited};
        }
        m_mng->_checkDecodeInfo(0);
    }

    // Counts log lines, and m_log is new for each test, so the count starts at 0. It covers
    // restarts made by the check; one made directly by SetSceneMode does not show here and is seen
    // in the SDK calls instead.
    size_t restarts() const { return m_log.find("sys.codec", "start decode reset").size(); }

    CVXCodecMng* m_mng = CVXCodecMng::instance();
    SdkSim m_sdk;
    LogCapture m_log;
    std::mutex m_inputMutex;
    _vx_check_input m_input = {};
};

// ---- the check ----

struct CheckStep {
    _vx_tx_info tx5G;
    _vx_tx_info tx24G;
    // 0 and 1 go with a running decode loop, 2 (logo) and 3 (kept frame) with none.
    uint32_t payload;  // of the decoder afterwards
    bool decoding;     // a decode loop runs
    // A running total, not a number per step: the same value in two rows means that the second
    // check left the decoder as it was.
    size_t restarts;   // decoder restarts so far
};

struct CheckCase {
    std::string name;
    // Chooses what a lost source leaves on the screen: 0 keeps the last frame (payload 3), 1 goes
    // back to the logo (payload 2).
    int32_t clearLastFrame;
    std::vector<CheckStep> steps;
    std::vector<std::string> logged;  // texts of "sys.codec" that must appear
};

// googletest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of CheckCase. Without it a failure would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const CheckCase& c)
{
    return out << c.name;
}

class SourceCheck : public RxCodecMng, public testing::WithParamInterface<CheckCase> {};

// The steps share one channel and run in order, so each row starts from the state that the rows
// before it produced.
TEST_P(SourceCheck, FollowsTheTransmittersSource)
{
    const CheckCase& c = GetParam();
    bringUp(c.clearLastFrame);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const CheckStep& s = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        report(s.tx5G, s.tx24G);
        EXPECT_EQ(m_mng->PayLoad(), s.payload);
        EXPECT_EQ(m_mng->DecodeRunning(), s.decoding);
        // The channel stays started through all steps: losing the source ends the decode loop but
        // does not stop the channel. A channel whose Init failed reports 0.
        EXPECT_EQ(m_mng->ChnState(0), 2);
        EXPECT_EQ(restarts(), s.restarts);
    }
    // Looked up after the last step over the log of the whole test, so neither the order of the
    // texts nor the step that wrote them is checked.
    for (const std::string& text : c.logged)
        EXPECT_FALSE(m_log.find("sys.codec", text).empty()) << text;
}

// Going to the logo costs a restart, keeping the last frame does not. With clearLastFrame 1 the
// first source makes the count 1 and its loss makes it 2; with 0 the loss leaves it at 1 and the
// payload at 3. When the same mode then returns, the count goes to 2: an unchanged mode number
// must not be taken for "nothing to do" once the loop has ended. A third check with the same
// report changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Check, SourceCheck,
    testing::Values(
        CheckCase{"SourceLostKeepsTheLastFrame",
                  0,
                  {{Source(k1080p60, kH265), Source(k1080p60, kH265), 1, true, 1},
                   {kNoSource, kNoSource, 3, false, 1},
                   {kNoSource, kNoSource, 3, false, 1}},
                  {"input lost", "no video source, keep last frame!!!"}},
        CheckCase{"SourceLostShowsTheLogo",
                  1,
                  {{Source(k1080p60, kH265), Source(k1080p60, kH265), 1, true, 1},
                   {kNoSource, kNoSource, 2, false, 2},
                   {kNoSource, kNoSource, 2, false, 2}},
                  {"input lost"}},
        CheckCase{"StartedWithoutSourceWaitsForOne",
                  0,
                  {{kNoSource, kNoSource, 2, false, 0},
                   {kNoSource, kNoSource, 2, false, 0},
                   {Source(k720p30, kH264), Source(k720p30, kH264), 0, true, 1},
                   {Source(k720p30, kH264), Source(k720p30, kH264), 0, true, 1}},
                  {"recv support video source"}},
        CheckCase{"SourceReturnsWithTheSameMode",
                  0,
                  {{Source(k1080p60, kH265), Source(k1080p60, kH265), 1, true, 1},
                   {kNoSource, kNoSource, 3, false, 1},
                   {Source(k1080p60, kH265), Source(k1080p60, kH265), 1, true, 2}},
                  {}},
        CheckCase{"NewModeRestartsWithTheStreamsCodec",
                  0,
                  {{Source(k1080p60, kH265), Source(k1080p60, kH265), 1, true, 1},
                   {Source(k720p30, kH264), Source(k720p30, kH264), 0, true, 2}},
                  {"change docode streamtype:0, s8H265:0"}},
        // Modes without a picture size (also those outside 13 .. 72) are unsupported: the logo.
        CheckCase{"UnsupportedModeShowsTheLogo",
                  1,
                  {{Source(80, kH265), Source(80, kH265), 2, false, 1},
                   {Source(80, kH265), Source(80, kH265), 2, false, 1},
                   {Source(k1080p60, kH265), Source(k1080p60, kH265), 1, true, 2}},
                  {"recv not support video source"}},
        CheckCase{"UnsupportedModeWhileDecodingKeepsTheLastFrame",
                  0,
                  {{Source(k1080p60, kH265), Source(k1080p60, kH265), 1, true, 1},
                   {Source(5, kH265), Source(5, kH265), 3, false, 1}},
                  {"recv not support video source", "no video source, keep last frame!!!"}},
        CheckCase{"FiveGHzDisconnectedUsesTheTwoFourGHzLink",
                  0,
                  {{kGone, Source(k1080p60, kH265), 1, true, 1}},
                  {"5G disconnect"}},
        CheckCase{"FiveGHzWithoutSourceUsesTheTwoFourGHzSource",
                  0,
                  {{kNoSource, Source(k480p60, kH264), 0, true, 1}},
                  {}}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST_F(RxCodecMng, CheckWaitsForTheStatusScreens)
{
    bringUp(0);
    // The last argument is guiInited. At 0 the check must leave the logo alone although both links
    // report a good source.
    report(Source(k1080p60, kH265), Source(k1080p60, kH265), 0);
    EXPECT_EQ(m_mng->PayLoad(), 2u);
    EXPECT_EQ(restarts(), 0u);
    // The very same source is now accepted, so the skipped check must not have remembered it as
    // already handled.
    report(Source(k1080p60, kH265), Source(k1080p60, kH265), 1);
    EXPECT_EQ(m_mng->PayLoad(), 1u);
}

// ---- options and commands ----

TEST_F(RxCodecMng, SceneModeTwoThenZeroThenTwo)
{
    bringUp(0, 2);
    EXPECT_EQ(m_mng->CodecInfo().stVDecInfo.u8Reserved, 1);  // low latency from scene mode 2
    report(Source(k720p30, kH264), Source(k720p30, kH264));
    ASSERT_EQ(restarts(), 1u);
    EXPECT_EQ(m_mng->SetSceneMode(0), 0);
    EXPECT_EQ(m_mng->CodecInfo().stVDecInfo.u8Reserved, 0);
    EXPECT_EQ(restarts(), 1u);  // restarted directly, not through the check
    // Three channels created so far: one for the logo at the start, one in the check's restart and
    // one in the restart by SetSceneMode(0).
    EXPECT_EQ(m_sdk.calls({"ss_mpi_vdec_create_chn"}).size(), 3u);
    EXPECT_EQ(m_mng->SetSceneMode(2), 0);
    EXPECT_EQ(m_mng->CodecInfo().stVDecInfo.u8Reserved, 0);  // only mode 1 sets it
    // The low latency flag was 0 before and is 0 after the call, so there is nothing to restart
    // for and the count stays at 3. The mode itself is still stored as 2.
    EXPECT_EQ(m_sdk.calls({"ss_mpi_vdec_create_chn"}).size(), 3u);
    EXPECT_EQ(m_mng->GetSceneMode(), 2);
}

TEST_F(RxCodecMng, FreezeNeedsARunningDecoder)
{
    bringUp(0);
    EXPECT_EQ(m_mng->FreezeLastFrame(), -1);  // the logo has no last frame
    report(Source(k720p30, kH264), Source(k720p30, kH264));
    EXPECT_EQ(m_mng->FreezeLastFrame(), 0);
    // Stop sets the payload to 0, the same number as H.264. FreezeLastFrame therefore has to look
    // at whether the decoder runs and cannot go by the payload.
    ASSERT_EQ(m_mng->Stop(0), 1);
    EXPECT_EQ(m_mng->PayLoad(), 0u);
    EXPECT_EQ(m_mng->FreezeLastFrame(), -1);  // stopped, even with payload 0
    EXPECT_FALSE(m_log.find("sys.codec", "keep last frame!!!").empty());
}

TEST_F(RxCodecMng, StreamTypeChangeEndsTheDecodeLoop)
{
    bringUp(0);
    report(Source(k720p30, kH264), Source(k720p30, kH264));
    ASSERT_TRUE(m_mng->DecodeRunning());
    EXPECT_EQ(m_mng->SetStreamType(0), 0);
    EXPECT_TRUE(m_mng->DecodeRunning());
    // Setting the type in use leaves the loop running; a different one ends it before the call
    // returns, so no wait is needed. Both calls answer 0.
    EXPECT_EQ(m_mng->SetStreamType(1), 0);
    EXPECT_FALSE(m_mng->DecodeRunning());
    EXPECT_FALSE(m_log.find("sys.codec", "stop stream u8StreamType:1, streamtype:0").empty());
}

TEST_F(RxCodecMng, InitWithoutTheChannelFails)
{
    CVXAVBufMng::instance()->CleanUp();
    // Init opens channel 0 of the buffer manager, so without that manager it fails with 0 and
    // leaves the channel in state 0.
    EXPECT_EQ(m_mng->Init(0), 0);
    EXPECT_TRUE(m_log.contains("sys.codec", log4cplus::ERROR_LOG_LEVEL, "open avbuf error"));
    EXPECT_EQ(m_mng->ChnState(0), 0);
    // Puts the buffer manager back as SetUp left it, for the clean-up in TearDown.
    EXPECT_EQ(CVXAVBufMng::instance()->Init(), 1);
}

TEST_F(RxCodecMng, OnlyChannelZeroStarts)
{
    bringUp(0);
    EXPECT_EQ(m_mng->Start(1), 0);
    EXPECT_EQ(m_mng->Stop(1), 0);
    // A second Start counts as success for the caller and starts nothing anew, though it is logged
    // as an error.
    EXPECT_EQ(m_mng->Start(0), 1);  // already started
    EXPECT_TRUE(m_log.contains("sys.codec", log4cplus::ERROR_LOG_LEVEL, "already Start"));
}

// ---- the decode loops ----

// Records of a 640 x 480 stream of the test pattern from the transmitter's encode pipeline,
// GOP 10, made by the stream maker in its own process.
std::vector<CollectedFrame> EncodeRecords(uint32_t payload, size_t count)
{
    std::vector<CollectedFrame> records;
    const std::string path = vx_path("/tmp/stream.rec");
    vxtest::Program maker(VX_STREAM_MAKER, {std::to_string(payload), std::to_string(count), path});
    int status = -1;
    // The order matters: the exit status can be read only from a process that was started, has
    // ended in time and left by itself. One killed by a signal counts as a failure too.
    if (!maker.start() || !maker.waitExit(std::chrono::seconds(120), &status) ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // ASSERT macros need a function that returns void, so the failure is added by hand. The
        // caller gets an empty vector and has to check the size before it uses an index.
        ADD_FAILURE() << "stream maker: " << maker.errors();
        return records;
    }
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator are needed; without them the line would
    // declare a function.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // For a frame of 1000 bytes the length field holds 469 + 1000 = 1469. The header then fills
    // bytes 4 .. 472, the frame 473 .. 1472, and the next record starts at 1473.
    for (size_t at = 0; at + 4 <= bytes.size();) {
        const uint32_t length = ByteReader<uint32_t, 4>::ReadLittleEndian(&bytes[at]);
        at += 4;
        // A record that is cut short ends the reading without a failure here; the callers see it
        // as a missing record.
        if (length < sizeof(_vx_frame_info) || at + length > bytes.size())
            break;
        CollectedFrame record = {};
        std::memcpy(&record.header, &bytes[at], sizeof(record.header));
        record.payload.assign(bytes.begin() + long(at + sizeof(record.header)),
                              bytes.begin() + long(at + length));
        records.push_back(std::move(record));
        at += length;
    }
    return records;
}

// The unicast datagrams of one frame as the transmitter's cutter makes them.
std::vector<std::vector<uint8_t>> Cut(const CollectedFrame& record, uint16_t kind,
                                      uint16_t frameCnt, uint32_t* seq)
{
    std::vector<std::vector<uint8_t>> datagrams;
    media_head_s head = {};
    const _vx_frame_info& h = record.header;
    head.u32EncodeType = 0;
    head.u32Len = uint32_t(record.payload.size());
    head.u32FrameType = h.u8FrameType;
    head.u32FrameRate = h.u32FrameRate;
    head.u64Pts = h.u64Pts;
    head.u32Gop = h.u32Gop;
    head.u32FrameSeqOfGop = h.u32FrameSeqOfGop;
    head.u32IFrameCount = h.u32IFrameCount;
    mediatest::Collector collector{&datagrams, -1};
    // The sink and the collector are locals that write into datagrams, which works because the
    // cutter hands over its pieces during the call. The sequence number goes in by pointer so that
    // it can run on from frame to frame.
    vx_sysnet_sink_t sink = {mediatest::Collector::send, &collector};
    vx_sysnet_cut_normal(record.payload.data(), uint32_t(record.payload.size()), kind, &head,
                         frameCnt, frameCnt, seq, &sink);
    return datagrams;
}

class DecodeLoop : public RxCodecMng {
protected:
    void SetUp() override
    {
        // The base comes first: it initialises the buffer manager that open needs.
        RxCodecMng::SetUp();
        m_writer = CVXAVBufMng::instance()->open(0, VX_AVBUF_MODE_WRITE);
        ASSERT_NE(m_writer, nullptr);
    }
    void TearDown() override
    {
        // The handle belongs to the buffer manager, so it is closed before the base cleans that
        // manager up.
        CVXAVBufMng::instance()->close(m_writer);
        RxCodecMng::TearDown();
    }

    void write(const std::vector<struct iovec>& parts)
    {
        // All parts go into one record, in the order given. The cast is there because iovec and
        // the write call take pointers to non-const data.
        ASSERT_GT(CVXAVBufMng::instance()->write(m_writer, const_cast<iovec*>(parts.data()),
                                                 unsigned(parts.size())),
                  0);
    }
    void writeDatagram(const std::vector<uint8_t>& d)
    {
        write({{const_cast<uint8_t*>(d.data()), d.size()}});
    }
    // One record of the jitter buffer: the frame header and the frame.
    void writeFrame(uint8_t type, const std::vector<uint8_t>& payload)
    {
        _vx_frame_info header = {};
        header.u8FrameType = type;
        header.u32FrameLen = uint32_t(payload.size());
        // Video is marked as H.265 whatever the test, so this helper suits H.265 streams; the
        // H.264 tests write datagrams. Fields not set here, such as sequence number and time
        // stamp, stay 0.
        header.u32Codec = type == VX_FRAME_TYPE_AUDIO ? VX_FRAME_CODEC_AAC : VX_FRAME_CODEC_H265;
        write({{&header, sizeof(header)}, {const_cast<uint8_t*>(payload.data()), payload.size()}});
    }

    // Frames the decoder has been given since the calls were cleared (or the policy dropped)
    // reach the count.
    bool handled(uint64_t count)
    {
        // Polls, since the decode loop runs on its own thread. A frame dropped by policy counts as
        // well, or a slow machine would run into the time-out.
        return vxtest::eventually([&] { return handledNow() >= count; });
    }
    uint64_t handledNow() { return sentVideo().size() + m_mng->DroppedCount(); }
    // The indexes of the key frames.
    static std::vector<size_t> keyFrames(const std::vector<CollectedFrame>& records)
    {
        std::vector<size_t> keys;
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].header.u8FrameType == VX_FRAME_TYPE_I)
                keys.push_back(i);
        return keys;
    }
    // The byte counts of the frames handed to the decoder, in order.
    std::vector<std::string> sentVideo()
    {
        // Takes the text between the first space of the recorded call and " bytes". With the space
        // at 10 and " bytes" at 15 that is substr(11, 4), a size of four digits. The size must
        // directly follow the first space.
        std::vector<std::string> out;
        for (const std::string& call : m_sdk.calls({"ss_mpi_vdec_send_stream"}))
            out.push_back(
                call.substr(call.find(' ') + 1, call.find(" bytes") - call.find(' ') - 1));
        return out;
    }

    void* m_writer = nullptr;
};

TEST_F(DecodeLoop, H264DatagramsBecomePicturesAndABrokenFrameIsNotSent)
{
    std::vector<CollectedFrame> records = EncodeRecords(VX_PAYLOAD_H264, 20);
    ASSERT_EQ(records.size(), 20u);
    ASSERT_EQ(records[0].header.u8FrameType, VX_FRAME_TYPE_I);
    bringUp(0);
    report(Source(k480p60, kH264), Source(k480p60, kH264));
    ASSERT_TRUE(m_mng->DecodeRunning());
    // Forgets the calls made while the channel was brought up, so that sentVideo starts with the
    // first frame of the stream.
    m_sdk.clearCalls();
    // The last frame before the second GOP loses a middle piece.
    const size_t broken = 9;
    uint32_t seq = 1;
    uint64_t expected = 0;
    std::vector<std::string> wanted;
    for (size_t i = 0; i < records.size(); ++i) {
        std::vector<std::vector<uint8_t>> datagrams =
            Cut(records[i], VX_SYSNET_KIND_VIDEO, uint16_t(i + 1), &seq);
        SCOPED_TRACE("frame " + std::to_string(i) + ", " + std::to_string(datagrams.size()) +
                     " pieces");
        if (i == broken) {
            // With three pieces or more, removing the second leaves the first and the last in
            // place, so the hole is inside the frame. The sequence numbers were given out before
            // the removal and show the gap.
            ASSERT_GE(datagrams.size(), 3u);
            datagrams.erase(datagrams.begin() + 1);
        } else {
            ++expected;
            wanted.push_back(std::to_string(records[i].payload.size()));
        }
        for (const std::vector<uint8_t>& d : datagrams)
            writeDatagram(d);
        // Waiting after each whole frame keeps the writer from running ahead of the loop. The
        // broken frame will not be counted, so there is nothing to wait for.
        if (i != broken) {
            ASSERT_TRUE(handled(expected));
        }
    }
    // 20 frames less the broken one make 19. Equality shows that the broken frame was neither sent
    // nor counted as dropped.
    EXPECT_EQ(handledNow(), expected);
    // The exact order can be compared only if the policy dropped nothing, because wanted lists
    // every whole frame.
    if (m_mng->DroppedCount() == 0) {
        EXPECT_EQ(sentVideo(), wanted);
    }
    EXPECT_TRUE(vxtest::eventually([] { return sssim::vdec_stats(0).pictures >= 10; }));
    EXPECT_FALSE(m_log.find("sys.codec", "frame pack is lost").empty());
}

TEST_F(DecodeLoop, H264WaitsForAnIFrameAndSendsNoAudioBefore)
{
    std::vector<CollectedFrame> records = EncodeRecords(VX_PAYLOAD_H264, 12);
    ASSERT_EQ(records.size(), 12u);
    ASSERT_EQ(keyFrames(records), (std::vector<size_t>{0, 10}));
    bringUp(0);
    report(Source(k480p60, kH264), Source(k480p60, kH264));
    m_sdk.clearCalls();
    uint32_t seq = 1;
    CollectedFrame audio;
    audio.payload.assign(40, 0x11);
    // P frames 1 .. 9 and an audio frame before the second GOP's I frame.
    uint16_t cnt = 1;
    for (size_t i = 1; i < records.size(); ++i) {
        if (i == 5)
            for (const std::vector<uint8_t>& d : Cut(audio, VX_SYSNET_KIND_AUDIO, cnt++, &seq))
                writeDatagram(d);
        for (const std::vector<uint8_t>& d : Cut(records[i], VX_SYSNET_KIND_VIDEO, cnt++, &seq))
            writeDatagram(d);
    }
    ASSERT_TRUE(handled(2));  // frames 10 and 11
    EXPECT_EQ(sentVideo(), (std::vector<std::string>{std::to_string(records[10].payload.size()),
                                                     std::to_string(records[11].payload.size())}));
    EXPECT_TRUE(m_sdk.calls({"ss_mpi_adec_send_stream"}).empty());
    // One line for each of the P frames 1 .. 9; the audio frame held back among them adds none.
    EXPECT_EQ(m_log.find("sys.codec", "###debug recv notIframe").size(), 9u);
}

TEST_F(DecodeLoop, H265FramesFromTheFirstIdrOn)
{
    std::vector<CollectedFrame> records = EncodeRecords(VX_PAYLOAD_H265, 40);
    ASSERT_EQ(records.size(), 40u);
    const std::vector<size_t> keys = keyFrames(records);
    ASSERT_GE(keys.size(), 2u) << "GOP " << records[0].header.u32Gop;
    // Leaves room for the three frames before the second key frame without reaching back to frame
    // 0.
    ASSERT_GE(keys[1], 4u);
    const size_t idr = keys[1];
    bringUp(0);
    report(Source(k480p60, kH265), Source(k480p60, kH265));
    ASSERT_TRUE(m_mng->DecodeRunning());
    m_sdk.clearCalls();
    const std::vector<uint8_t> audio(40, 0x22);
    // Joins the stream in the middle of the first GOP: P frames and audio before the IDR.
    std::vector<std::string> wanted;
    for (size_t i = idr - 3; i < records.size(); ++i) {
        writeFrame(VX_FRAME_TYPE_AUDIO, audio);
        writeFrame(records[i].header.u8FrameType, records[i].payload);
        if (i >= idr)
            wanted.push_back(std::to_string(records[i].payload.size()));
    }
    // If the second key frame is at 10, writing starts at 7: frames 7, 8 and 9 must not be sent,
    // and frames 10 .. 39 make 30 wanted ones.
    ASSERT_TRUE(handled(wanted.size()));
    EXPECT_EQ(sentVideo(), wanted);
    EXPECT_TRUE(vxtest::eventually([] { return sssim::vdec_stats(0).pictures >= 10; }));
    EXPECT_FALSE(m_log.find("sys.codec", "got complete IDR frame").empty());
    // Audio only after the first video frame went to the decoder.
    std::vector<std::string> calls =
        m_sdk.calls({"ss_mpi_vdec_send_stream", "ss_mpi_adec_send_stream"});
    ASSERT_FALSE(calls.empty());
    // rfind with position 0 tests whether the text begins with the name.
    EXPECT_EQ(calls[0].rfind("ss_mpi_vdec_send_stream", 0), 0u);
}

}  // namespace
