// The transmitter's packetisers: the datagrams each sends for the boundary lengths of its
// layout, through the media send path, against the golden vectors of the layouts; failed sends
// and the counters they leave for the next destination.
#include "VXMediaTransMng.h"
#include "VXMediaTransSend.h"

#include "BoxRoot.h"
#include "FakeSendPath.h"
#include "GoldenBytes.h"
#include "GoldenDatagrams.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using mediatest::audioHead;
using mediatest::Bytes;
using mediatest::FakeSendPath;
using mediatest::frameData;
using mediatest::kNormalStart;
using mediatest::kSliceStart;
using mediatest::videoHead;

// In normal mode the port also picks the debug switch: the cases at the end expect the 2.4G line
// for 40006 and the 5G line for 40005, so changing a number here means changing it there too.
const unsigned short kPort = 40005;
const unsigned short kOtherPort = 40006;

enum class Packetiser { Normal, App, SliceVideo, SliceAudio };

// One frame for one destination, with the numbers the golden vectors were cut with.
struct Frame {
    // info points into data, so a copied Frame would still refer to the bytes of the one it was
    // copied from. Pass it by reference, as run does, and keep it alive until the packetiser
    // returns.
    media_head_s head;
    Bytes data;  // in application mode behind the 36 bytes of the description
    vx_pieceinfo_t info;

    Frame(const media_head_s& description, Packetiser packetiser, unsigned short port = kPort)
        : head(description)
    {
        // Application mode sends the description as part of its byte stream, so it is written in
        // front of the frame's bytes; the other modes get the frame's bytes alone.
        if (packetiser == Packetiser::App) {
            data.resize(VX_MEDIA_HEAD_APP_LEN);
            vx_media_head_wl36(data.data(), &head);
        }
        Bytes frame = frameData(0, head.u32Len);
        data.insert(data.end(), frame.begin(), frame.end());
        // The pointer is taken only after the last insert, since growing the vector may move its
        // storage.
        info.pu8Data = data.data();
        // This length counts everything in data, while head.u32Len counts the frame alone. In
        // application mode a frame of 1427 bytes gives 1463 here.
        info.u32Len = uint32_t(data.size());
        info.strDstAddr = "192.168.218.20";
        info.u16DstPort = port;
        info.s32Sock = 7;
        info.u16FrameCnt = 0x5566;
        info.u32VideoFrameNo = 0x99AABBCC;
        // Normal mode carries the frame number as it is, slice audio pieces carry it + 1.
        info.u32AudioFrameNo = packetiser == Packetiser::Normal ? 0x99AABBCC : 0x21222323;
        info.u8Kind = head.u32EncodeType == 1 ? VX_PIECE_KIND_AUDIO : VX_PIECE_KIND_VIDEO;
        // A test that sends a second frame overwrites this start with the counter the first send
        // left, as the packetisers take their numbers from info and keep none between calls.
        info.u32SeqStart = packetiser == Packetiser::Normal ? kNormalStart.seq : kSliceStart.seq;
        info.u32AudioSeqStart = kSliceStart.seq;
        info.u32FrameSeq = kSliceStart.seqOfFrame;
    }
};

// The packetiser's return value, 0 for success and -1 for a failed send, and the next free numbers
// it left. Application mode leaves none here, and only slice video fills in the frame sequence.
struct Result {
    int result;
    mediatest::Counters after;
};

// Runs a packetiser on the frame's bytes, held exactly, so that a read past either end shows
// under AddressSanitizer.
Result run(Packetiser packetiser, Frame& frame)
{
    Result out = {};
    // Takes the counter of application mode, which no test compares, so that it is not mistaken
    // for a sequence in the result.
    uint32_t unused = 0;
    switch (packetiser) {
        case Packetiser::Normal:
            out.result =
                _sendUdpPkgV2(int8_t(frame.info.u8Kind), &frame.info, &frame.head, &out.after.seq);
            break;
        case Packetiser::App:
            out.result =
                _sendAppUdpPkgV2(int8_t(frame.info.u8Kind), &frame.info, &frame.head, &unused);
            break;
        case Packetiser::SliceVideo:
            out.result = CVXMediaTransMng::_sendUdpVideoFrame(
                &frame.info, &frame.head, &out.after.seq, &out.after.seqOfFrame);
            break;
        case Packetiser::SliceAudio:
            out.result =
                CVXMediaTransMng::_sendUdpAudioFrame(&frame.info, &frame.head, &out.after.seq);
            break;
    }
    return out;
}

// The golden case holds the expected bytes and counters, while packetiser and head say how to
// produce them. The three must describe the same frame, or the comparison fails for the wrong
// reason.
struct GoldenRun {
    std::string golden;  // the golden case's name
    Packetiser packetiser;
    media_head_s head;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the struct's raw bytes.
void PrintTo(const GoldenRun& c, std::ostream* out)
{
    *out << c.golden;
}

const mediatest::GoldenCase& goldenCase(const std::string& name)
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid
    // after the function ends.
    static const std::vector<mediatest::GoldenCase> cases = mediatest::goldenCases();
    for (const mediatest::GoldenCase& c : cases)
        if (c.name == name)
            return c;
    // A misspelt name ends in an exception, which GoogleTest reports as a failure of that one
    // case.
    throw std::runtime_error("no golden case " + name);
}

// Works on its own copy of the description, giving a pack that neither starts nor ends a frame.
media_head_s withoutFlags(media_head_s head)
{
    head.u32FrameType = 0;
    head.u8StartFlag = 0;
    head.u8EndFlag = 0;
    return head;
}

class GoldenSends : public testing::TestWithParam<GoldenRun> {};

TEST_P(GoldenSends, SendsTheGoldenDatagramsToTheDestination)
{
    const GoldenRun& c = GetParam();
    const mediatest::GoldenCase& golden = goldenCase(c.golden);
    // The fake path has to exist before the packetiser runs, since it records what is sent.
    FakeSendPath path;
    Frame frame(c.head, c.packetiser);
    Result result = run(c.packetiser, frame);
    EXPECT_EQ(result.result, 0);
    std::vector<mediatest::SentDatagram> sent = path.sent();
    // The count must match before the loop, which indexes both lists with the same i.
    ASSERT_EQ(sent.size(), golden.golden.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].address, "192.168.218.20");
        EXPECT_EQ(sent[i].port, kPort);
        EXPECT_TRUE(vxtest::matchesGoldenBytes(sent[i].bytes, golden.golden[i]))
            << "datagram " << i;
    }
    // Each mode is checked only for the counters it reports: slice audio has no frame sequence to
    // return, and application mode is judged by its datagrams alone.
    if (c.packetiser == Packetiser::Normal) {
        EXPECT_EQ(result.after.seq, golden.after.seq);
    } else if (c.packetiser == Packetiser::SliceVideo) {
        EXPECT_EQ(result.after.seq, golden.after.seq);
        EXPECT_EQ(result.after.seqOfFrame, golden.after.seqOfFrame);
    } else if (c.packetiser == Packetiser::SliceAudio) {
        EXPECT_EQ(result.after.seq, golden.after.seq);
    }
}

// The lengths sit on the edges of a 1472-byte datagram. Normal mode has 42 bytes of headers, so
// 1430 bytes fill one and 1431 go one over. Application mode carries 1463 stream bytes: 1427 + 36
// fill one datagram and 2890 + 36 = 2926 fill exactly two. Slice mode is tried at 1454 and one
// byte more. The case names become test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, GoldenSends,
    testing::Values(GoldenRun{"normal_empty_frame", Packetiser::Normal, videoHead(0)},
                    GoldenRun{"normal_video_1430", Packetiser::Normal, videoHead(1430)},
                    GoldenRun{"normal_video_1431", Packetiser::Normal, videoHead(1431)},
                    GoldenRun{"normal_audio_100", Packetiser::Normal, audioHead(100)},
                    GoldenRun{"app_video_1427", Packetiser::App, videoHead(1427)},
                    GoldenRun{"app_video_2890", Packetiser::App, videoHead(2890)},
                    GoldenRun{"app_audio_10", Packetiser::App, audioHead(10)},
                    GoldenRun{"slice_video_1454", Packetiser::SliceVideo, videoHead(1454)},
                    GoldenRun{"slice_video_1455", Packetiser::SliceVideo, videoHead(1455)},
                    GoldenRun{"slice_video_without_flags", Packetiser::SliceVideo,
                              withoutFlags(videoHead(100))},
                    GoldenRun{"slice_audio_1455", Packetiser::SliceAudio, audioHead(1455)}),
    [](const testing::TestParamInfo<GoldenRun>& info) { return info.param.golden; });

// A loop that runs only while bytes remain would send nothing here. The frame has no data, so the
// 42 bytes are the headers alone.
TEST(NormalMode, EmptyFrameIsOneDatagramOfBothHeaders)
{
    FakeSendPath path;
    Frame frame(videoHead(0), Packetiser::Normal);
    EXPECT_EQ(run(Packetiser::Normal, frame).result, 0);
    ASSERT_EQ(path.sent().size(), 1u);
    EXPECT_EQ(path.sent()[0].bytes.size(), 42u);
}

TEST(AppMode, StreamOf1463BytesIsOneFullDatagramWithBothFlags)
{
    FakeSendPath path;
    // Frame adds the description itself, so its length is taken off first: 1463 - 36 = 1427 bytes
    // of frame.
    Frame frame(videoHead(1463 - VX_MEDIA_HEAD_APP_LEN), Packetiser::App);
    ASSERT_EQ(frame.info.u32Len, 1463u);
    EXPECT_EQ(run(Packetiser::App, frame).result, 0);
    ASSERT_EQ(path.sent().size(), 1u);
    // 9 bytes of header precede the 1463 of the stream. Byte 1 of the header holds the flags, and
    // a lone datagram is both first and last.
    EXPECT_EQ(path.sent()[0].bytes.size(), 1472u);
    EXPECT_EQ(path.sent()[0].bytes[1], VX_SYSNET_APP_FIRST | VX_SYSNET_APP_LAST);
}

// ---- failed sends ----

// The sequences of the datagrams sent, read back from their headers.
std::vector<uint32_t> normalSequences(const std::vector<Bytes>& datagrams)
{
    // The checks use EXPECT because ASSERT returns without a value and so does not compile in a
    // function that returns one.
    std::vector<uint32_t> sequences;
    for (const Bytes& datagram : datagrams) {
        vx_sysnet_normal_t read;
        EXPECT_EQ(vx_sysnet_read_normal(datagram.data(), datagram.size(), &read),
                  VX_SYSNET_CHECK_OK);
        sequences.push_back(read.stPiece.u32SeqAbs);
    }
    return sequences;
}

// Reads the video form of the slice header, so it suits only datagrams from the slice video
// packetiser.
std::vector<uint32_t> sliceSequences(const std::vector<Bytes>& datagrams)
{
    std::vector<uint32_t> sequences;
    for (const Bytes& datagram : datagrams) {
        vx_sysnet_slice_t read;
        EXPECT_EQ(vx_sysnet_read_slice(datagram.data(), datagram.size(), &read),
                  VX_SYSNET_CHECK_OK);
        sequences.push_back(read.stHead.stVideo.u32Sequence);
    }
    return sequences;
}

// The first destination's second piece fails: its frame is abandoned with a logged failure,
// and the second destination of the same frame gets numbers of its own.
TEST(FailedSend, NormalModeNextDestinationGetsNewNumbers)
{
    FakeSendPath path;
    // The index counts from 0 for each port: datagram 0 to kPort goes out and datagram 1 fails,
    // while kOtherPort is unaffected.
    path.failTo(kPort, 1);
    vxtest::LogCapture log;
    Frame first(videoHead(4000), Packetiser::Normal, kPort);
    Result failed = run(Packetiser::Normal, first);
    EXPECT_EQ(failed.result, -1);
    EXPECT_TRUE(log.contains("sys.mediatransmng", log4cplus::ERROR_LOG_LEVEL,
                             "media trans send data failure!!!!"));
    // The failed piece uses up its number as well: start + 0 was sent, start + 1 failed, so start
    // + 2 is the next free one.
    EXPECT_EQ(failed.after.seq, kNormalStart.seq + 2);

    Frame second(videoHead(4000), Packetiser::Normal, kOtherPort);
    // The caller carries the counter over. 4000 bytes at 1430 a piece make three pieces, numbered
    // start + 2 to start + 4, which leaves start + 5.
    second.info.u32SeqStart = failed.after.seq;
    Result sent = run(Packetiser::Normal, second);
    EXPECT_EQ(sent.result, 0);
    EXPECT_EQ(sent.after.seq, kNormalStart.seq + 5);

    std::vector<uint32_t> toFirst = normalSequences(path.sentTo(kPort));
    std::vector<uint32_t> toSecond = normalSequences(path.sentTo(kOtherPort));
    // The third piece of the abandoned frame must not go out after the failure.
    EXPECT_EQ(toFirst, std::vector<uint32_t>({kNormalStart.seq}));
    EXPECT_EQ(toSecond, std::vector<uint32_t>(
                            {kNormalStart.seq + 2, kNormalStart.seq + 3, kNormalStart.seq + 4}));
}

TEST(FailedSend, SliceModeNextDestinationGetsNewNumbers)
{
    FakeSendPath path;
    path.failTo(kPort, 1);
    Frame first(videoHead(4000), Packetiser::SliceVideo, kPort);
    Result failed = run(Packetiser::SliceVideo, first);
    EXPECT_EQ(failed.result, -1);
    EXPECT_EQ(failed.after.seq, kSliceStart.seq + 2);
    // The frame sequence was raised for the frame's start and stays raised although the frame was
    // abandoned.
    EXPECT_EQ(failed.after.seqOfFrame, kSliceStart.seqOfFrame + 1);

    Frame second(videoHead(4000), Packetiser::SliceVideo, kOtherPort);
    second.info.u32SeqStart = failed.after.seq;
    EXPECT_EQ(run(Packetiser::SliceVideo, second).result, 0);
    std::vector<uint32_t> toSecond = sliceSequences(path.sentTo(kOtherPort));
    EXPECT_EQ(toSecond, std::vector<uint32_t>(
                            {kSliceStart.seq + 2, kSliceStart.seq + 3, kSliceStart.seq + 4}));
}

// A failed application-mode send is reported, not hidden.
TEST(FailedSend, AppModeReportsTheFailure)
{
    FakeSendPath path;
    path.failTo(kPort, 1);
    Frame frame(videoHead(4000), Packetiser::App);
    EXPECT_EQ(run(Packetiser::App, frame).result, -1);
    // The stream of 4036 bytes needs three datagrams; sending stops at the second, so only the
    // first is recorded.
    EXPECT_EQ(path.sent().size(), 1u);
}

TEST(FailedSend, SliceAudioUsesUpTheFailedNumber)
{
    FakeSendPath path;
    // Here the very first datagram fails, so nothing reaches the destination, yet the number
    // counts as used.
    path.failTo(kPort, 0);
    Frame frame(audioHead(100), Packetiser::SliceAudio);
    Result failed = run(Packetiser::SliceAudio, frame);
    EXPECT_EQ(failed.result, -1);
    EXPECT_EQ(failed.after.seq, kSliceStart.seq + 1);
}

// ---- the frame sequence of slice mode ----

// A frame the encoder wrote in three packs: only the pack that starts it raises the frame
// sequence, and every piece of the three carries the raised number.
TEST(SliceMode, FrameSequenceAdvancesOnlyOnAStartPiece)
{
    FakeSendPath path;
    // Both counters run through the three calls: each is copied into info as the start, then
    // overwritten with the value the call leaves.
    uint32_t seq = kSliceStart.seq;
    uint32_t frameSeq = kSliceStart.seqOfFrame;
    const uint8_t flags[3][2] = {{1, 0}, {0, 0}, {0, 1}};  // start, end
    for (const auto& flag : flags) {
        media_head_s head = videoHead(2000);
        head.u8StartFlag = flag[0];
        head.u8EndFlag = flag[1];
        Frame frame(head, Packetiser::SliceVideo);
        frame.info.u32SeqStart = seq;
        frame.info.u32FrameSeq = frameSeq;
        ASSERT_EQ(CVXMediaTransMng::_sendUdpVideoFrame(&frame.info, &frame.head, &seq, &frameSeq),
                  0);
    }
    EXPECT_EQ(frameSeq, kSliceStart.seqOfFrame + 1);
    std::vector<Bytes> sent = path.sentTo(kPort);
    // Each pack of 2000 bytes is cut into 1454 + 546, so three packs give six datagrams.
    ASSERT_EQ(sent.size(), 6u);
    std::vector<int> starts;
    std::vector<int> ends;
    for (const Bytes& datagram : sent) {
        vx_sysnet_slice_t read;
        ASSERT_EQ(vx_sysnet_read_slice(datagram.data(), datagram.size(), &read),
                  VX_SYSNET_CHECK_OK);
        // The number is raised before the first piece is written, so even the starting piece
        // carries start + 1, and the later packs keep it.
        EXPECT_EQ(read.stHead.stVideo.u32SeqOfFrame, kSliceStart.seqOfFrame + 1);
        starts.push_back(read.stHead.stVideo.u8FrameStart);
        ends.push_back(read.stHead.stVideo.u8FrameEnd);
    }
    // A pack's flags are not copied to all its pieces: the start mark goes on the first piece of
    // the first pack only, the end mark on the last piece of the last.
    EXPECT_EQ(starts, std::vector<int>({1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ends, std::vector<int>({0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(seq, kSliceStart.seq + 6);
}

// ---- debug switch files ----

struct DebugSwitch {
    // One switch file with a send it may or may not apply to; name also becomes the test's name.
    std::string name;
    const char* file;
    Packetiser packetiser;
    unsigned short port;
    const char* line;  // logged per piece; null for none
};

void PrintTo(const DebugSwitch& c, std::ostream* out)
{
    *out << c.name;
}

class DebugSwitches : public testing::TestWithParam<DebugSwitch> {};

TEST_P(DebugSwitches, LogEachPieceWhileTheFileExists)
{
    const DebugSwitch& c = GetParam();
    vxtest::BoxRoot root;
    // The file is in place before the send, so the packetiser finds it when it looks.
    root.writeFile(c.file, "");
    FakeSendPath path;
    vxtest::LogCapture log;
    media_head_s head = videoHead(1431);
    Frame frame(head, c.packetiser, c.port);
    // Comes back as rx_index:3 in the normal mode lines.
    frame.info.u32SinkIndex = 3;
    EXPECT_EQ(run(c.packetiser, frame).result, 0);
    std::vector<vxtest::LogLine> lines = log.find("sys.mediatransmng", "");
    // A null line means the send must log nothing. Returning here also keeps the null from
    // std::string::find below, where it would be undefined behaviour.
    if (c.line == nullptr) {
        EXPECT_TRUE(lines.empty());
        return;
    }
    ASSERT_FALSE(lines.empty());
    // Only the first line is compared. In normal mode 1431 bytes take a second piece, whose line
    // would carry the next sequence.
    EXPECT_NE(lines[0].message.find(c.line), std::string::npos) << lines[0].message;
    EXPECT_EQ(lines[0].level, log4cplus::DEBUG_LOG_LEVEL);
}

// The sequence in the normal lines is kNormalStart.seq in decimal, so the texts change with it. In
// normal_other_port the file exists but belongs to the other port, so nothing is logged. The slice
// case fits its 1431 bytes in one piece, hence num:1 with both start and end set.
INSTANTIATE_TEST_SUITE_P(
    Files, DebugSwitches,
    testing::Values(DebugSwitch{"normal_2g4", "/tmp/debug_seq", Packetiser::Normal, 40006,
                                "发送2.4G seqAbs:2712847316, rx_index:3"},
                    DebugSwitch{"normal_5g", "/tmp/debug_seq_1", Packetiser::Normal, 40005,
                                "发送5G seqAbs:2712847316, rx_index:3"},
                    DebugSwitch{"normal_other_port", "/tmp/debug_seq", Packetiser::Normal, 40005,
                                nullptr},
                    DebugSwitch{"slice", "/tmp/slice_send", Packetiser::SliceVideo, 40005,
                                "u8Frametype:1, packseq:0, num:1, len:1431 start:1 end:1 "}),
    [](const testing::TestParamInfo<DebugSwitch>& info) { return info.param.name; });

}  // namespace
