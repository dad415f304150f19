// The media link's datagram layouts: frames cut at the boundary lengths of each layout against
// golden bytes written by hand from the layouts, read back by the readers; the readers' refusals
// of short and inconsistent datagrams; the feedback words.
#include "vx_media_datagram.h"

#include "ByteIO.h"
#include "GoldenBytes.h"
#include "GoldenDatagrams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using mediatest::audioHead;
using mediatest::Bytes;
using mediatest::Cut;
using mediatest::FeedbackWriteCase;
using mediatest::frameData;
using mediatest::GoldenCase;
using mediatest::hex;
using mediatest::kNormalStart;
using mediatest::kSliceStart;
using mediatest::Layout;
using mediatest::le32;
using mediatest::videoHead;
using mediatest::operator+;

class GoldenDatagrams : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenDatagrams, CutterSendsTheGoldenBytes)
{
    const GoldenCase& c = GetParam();
    Cut cut = c.cut();
    ASSERT_EQ(cut.result, 0);
    ASSERT_EQ(cut.datagrams.size(), c.golden.size());
    for (size_t i = 0; i < c.golden.size(); ++i)
        EXPECT_TRUE(vxtest::matchesGoldenBytes(cut.datagrams[i], c.golden[i])) << "datagram " << i;
    EXPECT_EQ(cut.after.seq, c.after.seq);
    EXPECT_EQ(cut.after.seqOfFrame, c.after.seqOfFrame);
}

// The reader of the layout takes every golden datagram, and their data make up the frame.
TEST_P(GoldenDatagrams, ReaderGivesTheFrameBack)
{
    const GoldenCase& c = GetParam();
    Bytes data;
    for (size_t i = 0; i < c.golden.size(); ++i) {
        const Bytes& d = c.golden[i];
        VX_SYSNET_CHECK_E check = VX_SYSNET_CHECK_OK;
        if (c.layout == Layout::Normal) {
            vx_sysnet_normal_t piece;
            check = vx_sysnet_read_normal(d.data(), d.size(), &piece);
            EXPECT_EQ(size_t(piece.stPiece.u16PackSeq), i + 1);
            EXPECT_EQ(piece.stPiece.u32TotalLen, c.frameLen + 24);
            data.insert(data.end(), piece.pu8Data, piece.pu8Data + piece.u32DataLen);
        } else if (c.layout == Layout::App) {
            vx_sysnet_app_t piece;
            check = vx_sysnet_read_app(d.data(), d.size(), &piece);
            EXPECT_EQ(size_t(piece.stHead.u16PackSeq), i);
            if (i == 0) {
                EXPECT_EQ(piece.stMedia.u32Len, c.frameLen);
            }
            data.insert(data.end(), piece.pu8Data, piece.pu8Data + piece.u32DataLen);
        } else {
            vx_sysnet_slice_t piece;
            check = vx_sysnet_read_slice(d.data(), d.size(), &piece);
            data.insert(data.end(), piece.pu8Payload,
                        piece.pu8Payload + piece.stHead.u16PayloadLen);
        }
        EXPECT_EQ(check, VX_SYSNET_CHECK_OK)
            << "datagram " << i << ": " << vx_sysnet_check_text(check);
    }
    EXPECT_TRUE(vxtest::matchesGoldenBytes(data, frameData(0, c.frameLen)));
}

INSTANTIATE_TEST_SUITE_P(Layouts, GoldenDatagrams, testing::ValuesIn(mediatest::goldenCases()),
                         [](const testing::TestParamInfo<GoldenCase>& info) {
                             return info.param.name;
                         });

TEST(SliceHead, RetransmissionFlagSitsAtItsOffset)
{
    _vx_sysnet_slice_head head = {};
    head.u16Kind = VX_SYSNET_KIND_VIDEO;
    head.stVideo.u8Retrans = 1;
    uint8_t bytes[VX_SYSNET_SLICE_HEAD_LEN];
    vx_sysnet_slice_head_wl(bytes, &head);
    for (int i = 0; i < VX_SYSNET_SLICE_HEAD_LEN; ++i)
        EXPECT_EQ(bytes[i], i == VX_SYSNET_SLICE_RETRANS_OFFSET ? 1 : 0) << "byte " << i;
}

// ---- failed sends and refused arguments ----

// The second piece fails: the frame is abandoned, and the numbers of both pieces handed to the
// sink are used up, so the next destination never gets them for other bytes.
TEST(Cutters, FailedSendAbandonsTheFrameAndUsesUpItsNumbers)
{
    Cut normal = mediatest::cutNormal(videoHead(3000), VX_SYSNET_KIND_VIDEO, kNormalStart, 1);
    EXPECT_EQ(normal.result, -1);
    EXPECT_EQ(normal.datagrams.size(), 1u);
    EXPECT_EQ(normal.after.seq, kNormalStart.seq + 2);

    Cut app = mediatest::cutApp(videoHead(3000), VX_SYSNET_APP_KIND_VIDEO, 1);
    EXPECT_EQ(app.result, -1);
    EXPECT_EQ(app.datagrams.size(), 1u);

    Cut video = mediatest::cutSliceVideo(videoHead(3000), 1454, kSliceStart, 1);
    EXPECT_EQ(video.result, -1);
    EXPECT_EQ(video.datagrams.size(), 1u);
    EXPECT_EQ(video.after.seq, kSliceStart.seq + 2);
    EXPECT_EQ(video.after.seqOfFrame, kSliceStart.seqOfFrame + 1);

    Cut audio = mediatest::cutSliceAudio(audioHead(3000), 1454, kSliceStart, 1);
    EXPECT_EQ(audio.result, -1);
    EXPECT_EQ(audio.after.seq, kSliceStart.seq + 2);
}

TEST(Cutters, EmptySliceFrameSendsNothing)
{
    Cut video = mediatest::cutSliceVideo(videoHead(0), 1454, kSliceStart);
    EXPECT_EQ(video.result, 0);
    EXPECT_TRUE(video.datagrams.empty());
    EXPECT_EQ(video.after.seq, kSliceStart.seq);
    EXPECT_EQ(video.after.seqOfFrame, kSliceStart.seqOfFrame);
}

// A frame of 150 slices reaches the sink in three calls (64, 64, 22): a sender puts each call
// on the wire with one system call.
TEST(Cutters, HandTheSinkBatches)
{
    const uint32_t len = 150 * 1454;
    EXPECT_EQ(mediatest::cutSliceVideo(videoHead(len), 1454, kSliceStart).sinkCalls, 3);
    EXPECT_EQ(mediatest::cutNormal(videoHead(len), VX_SYSNET_KIND_VIDEO, kNormalStart).sinkCalls,
              3);
    EXPECT_EQ(mediatest::cutApp(videoHead(len), VX_SYSNET_APP_KIND_VIDEO).sinkCalls, 3);
}

// A datagram failing inside the second batch: the rest of that batch and of the frame are not
// sent, and the counters move up to the failed piece's number, which may have reached the air.
TEST(Cutters, FailureInALaterBatchSpendsTheNumbersUpToTheFailedPiece)
{
    const uint32_t len = 150 * 1454;
    Cut video = mediatest::cutSliceVideo(videoHead(len), 1454, kSliceStart, 70);
    EXPECT_EQ(video.result, -1);
    EXPECT_EQ(video.datagrams.size(), 70u);
    EXPECT_EQ(video.after.seq, kSliceStart.seq + 71);
    EXPECT_EQ(video.after.seqOfFrame, kSliceStart.seqOfFrame + 1);
    Cut normal = mediatest::cutNormal(videoHead(len), VX_SYSNET_KIND_VIDEO, kNormalStart, 100);
    EXPECT_EQ(normal.result, -1);
    EXPECT_EQ(normal.datagrams.size(), 100u);
    EXPECT_EQ(normal.after.seq, kNormalStart.seq + 101);
}

uint32_t neverCalled(const struct iovec*, uint32_t, void*)
{
    ADD_FAILURE() << "nothing may be sent";
    return 0;
}

TEST(Cutters, RefuseWhatTheyCannotCut)
{
    uint8_t buffer[64] = {};
    media_head_s head = videoHead(0);
    uint32_t seq = 5;
    uint32_t frames = 7;
    vx_sysnet_sink_t sink = {neverCalled, nullptr};
    vx_sysnet_sink_t noSend = {nullptr, nullptr};

    // More than 65535 pieces of 1454 bytes cannot be counted in the piece header.
    const uint32_t tooLong = 65535u * 1454u - 24u + 1u;
    EXPECT_EQ(vx_sysnet_cut_normal(buffer, tooLong, 0, &head, 0, 0, &seq, &sink), -1);
    EXPECT_EQ(vx_sysnet_cut_normal(buffer, 0, 0, &head, 0, 0, &seq, &noSend), -1);
    EXPECT_EQ(vx_sysnet_cut_normal(buffer, 0, 0, nullptr, 0, 0, &seq, &sink), -1);
    // An application-mode stream starts with the 36-byte media description.
    EXPECT_EQ(vx_sysnet_cut_app(buffer, 35, VX_SYSNET_APP_KIND_VIDEO, 0, &sink), -1);
    EXPECT_EQ(vx_sysnet_cut_app(buffer, 40, VX_SYSNET_APP_KIND_VIDEO, 0, nullptr), -1);
    for (uint16_t payloadMax : {uint16_t(0), uint16_t(1455)}) {
        EXPECT_EQ(vx_sysnet_cut_slice_video(buffer, 10, payloadMax, &head, &seq, &frames, &sink),
                  -1);
        EXPECT_EQ(vx_sysnet_cut_slice_audio(buffer, 10, payloadMax, &head, 0, &seq, &sink), -1);
    }
    EXPECT_EQ(vx_sysnet_cut_slice_video(buffer, 10, 1454, &head, &seq, nullptr, &sink), -1);
    // No data for bytes that are said to be there.
    EXPECT_EQ(vx_sysnet_cut_normal(nullptr, 1, 0, &head, 0, 0, &seq, &sink), -1);
    EXPECT_EQ(vx_sysnet_cut_slice_video(nullptr, 1, 1454, &head, &seq, &frames, &sink), -1);
    EXPECT_EQ(vx_sysnet_cut_app(nullptr, 40, VX_SYSNET_APP_KIND_VIDEO, 0, &sink), -1);
    EXPECT_EQ(seq, 5u);
    EXPECT_EQ(frames, 7u);
}

// ---- readers' refusals ----

// A datagram with a little-endian 16-bit or 32-bit value put at an offset (at() on the value's
// last byte refuses one that would not fit).
Bytes with16(Bytes bytes, size_t offset, uint16_t value)
{
    ByteWriter<uint16_t, 2>::WriteLittleEndian(&bytes.at(offset + 1) - 1, value);
    return bytes;
}

Bytes with32(Bytes bytes, size_t offset, uint32_t value)
{
    ByteWriter<uint32_t, 4>::WriteLittleEndian(&bytes.at(offset + 3) - 3, value);
    return bytes;
}

Bytes withByte(Bytes bytes, size_t offset, uint8_t value)
{
    bytes.at(offset) = value;
    return bytes;
}

Bytes firstBytes(const Bytes& bytes, size_t count)
{
    return Bytes(bytes.begin(), bytes.begin() + count);
}

struct RefusalCase {
    std::string name;
    Layout layout;
    Bytes datagram;
    VX_SYSNET_CHECK_E expected;
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<RefusalCase> refusalCases()
{
    using namespace mediatest;
    std::vector<Bytes> normal = cutNormal(videoHead(1431), VX_SYSNET_KIND_VIDEO, {}).datagrams;
    std::vector<Bytes> app = cutApp(videoHead(2890), VX_SYSNET_APP_KIND_VIDEO).datagrams;
    Bytes appAudio = cutApp(audioHead(10), VX_SYSNET_APP_KIND_AUDIO).datagrams.at(0);
    std::vector<Bytes> slice = cutSliceVideo(videoHead(1455), 1454, {}).datagrams;
    const Bytes& normalLast = normal.at(1);  // piece 2 of 2: 1 byte
    const Bytes& appLast = app.at(1);        // piece index 1, last: 1463 bytes
    const Bytes& sliceLast = slice.at(1);    // 1 byte of payload

    return {
        // Normal mode: piece header at 0, length at 10, count at 12, total at 14, index at 6.
        {"normal_shorter_than_header", Layout::Normal, firstBytes(normalLast, 17),
         VX_SYSNET_CHECK_SHORT},
        {"normal_unknown_kind", Layout::Normal, with16(normalLast, 0, 2), VX_SYSNET_CHECK_KIND},
        {"normal_piece_length_beyond_datagram", Layout::Normal, with16(normalLast, 10, 2),
         VX_SYSNET_CHECK_LENGTH},
        {"normal_datagram_beyond_piece_length", Layout::Normal, normalLast + Bytes{0},
         VX_SYSNET_CHECK_LENGTH},
        {"normal_total_below_frame_header", Layout::Normal, with32(normalLast, 14, 23),
         VX_SYSNET_CHECK_TOTAL},
        {"normal_count_zero", Layout::Normal, with16(normalLast, 12, 0), VX_SYSNET_CHECK_COUNT},
        {"normal_count_beyond_total", Layout::Normal, with16(normalLast, 12, 3),
         VX_SYSNET_CHECK_COUNT},
        {"normal_index_zero", Layout::Normal, with16(normalLast, 6, 0), VX_SYSNET_CHECK_INDEX},
        {"normal_index_beyond_count", Layout::Normal, with16(normalLast, 6, 3),
         VX_SYSNET_CHECK_INDEX},
        {"normal_short_first_piece", Layout::Normal, with16(normalLast, 6, 1),
         VX_SYSNET_CHECK_PIECE},
        {"normal_last_piece_of_other_size", Layout::Normal, with32(normalLast, 14, 1456),
         VX_SYSNET_CHECK_PIECE},

        // Application mode: mark 0, flags 1, kind 2, length 3, frame counter 5, index 7.
        {"app_shorter_than_header", Layout::App, firstBytes(appLast, 8), VX_SYSNET_CHECK_SHORT},
        {"app_wrong_mark", Layout::App, withByte(appLast, 0, 2), VX_SYSNET_CHECK_MARK},
        {"app_unknown_kind", Layout::App, withByte(appLast, 2, 3), VX_SYSNET_CHECK_KIND},
        {"app_length_beyond_datagram", Layout::App, firstBytes(appLast, 1000),
         VX_SYSNET_CHECK_LENGTH},
        {"app_longer_than_layout", Layout::App, with16(appLast + Bytes{0}, 3, 1473),
         VX_SYSNET_CHECK_LONG},
        {"app_empty_piece", Layout::App, with16(firstBytes(appLast, 9), 3, 9),
         VX_SYSNET_CHECK_EMPTY},
        {"app_first_bit_on_later_piece", Layout::App, withByte(appLast, 1, 0xC0),
         VX_SYSNET_CHECK_FLAGS},
        {"app_later_piece_with_index_zero", Layout::App, with16(appLast, 7, 0),
         VX_SYSNET_CHECK_FLAGS},
        {"app_short_piece_without_last_bit", Layout::App, withByte(appAudio, 1, 0x80),
         VX_SYSNET_CHECK_PIECE},
        {"app_first_piece_shorter_than_description", Layout::App,
         with16(firstBytes(appAudio, 9 + 20), 3, 9 + 20), VX_SYSNET_CHECK_PIECE},

        // Slice mode: kind 0, payload length 2, video payload length 11, head length 13.
        {"slice_shorter_than_header", Layout::Slice, firstBytes(sliceLast, 31),
         VX_SYSNET_CHECK_SHORT},
        {"slice_unknown_kind", Layout::Slice, with16(sliceLast, 0, 2), VX_SYSNET_CHECK_KIND},
        {"slice_payload_beyond_datagram", Layout::Slice, with16(sliceLast, 2, 2),
         VX_SYSNET_CHECK_LENGTH},
        {"slice_video_lengths_disagree", Layout::Slice, with16(sliceLast, 11, 2),
         VX_SYSNET_CHECK_LENGTH},
        // Not refused: the broadcast cutting sends empty pieces.
        {"slice_empty_is_read", Layout::Slice,
         with16(with16(firstBytes(sliceLast, 32), 2, 0), 11, 0), VX_SYSNET_CHECK_OK},
        {"slice_longer_than_layout", Layout::Slice,
         with16(with16(slice.at(0) + Bytes{0}, 2, 1455), 11, 1455), VX_SYSNET_CHECK_LONG},
        {"slice_head_length_not_28", Layout::Slice, with16(sliceLast, 13, 27),
         VX_SYSNET_CHECK_HEAD_LEN},
    };
}

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, ReaderSaysWhy)
{
    const RefusalCase& c = GetParam();
    const Bytes& d = c.datagram;
    VX_SYSNET_CHECK_E check;
    if (c.layout == Layout::Normal) {
        vx_sysnet_normal_t out;
        check = vx_sysnet_read_normal(d.data(), d.size(), &out);
    } else if (c.layout == Layout::App) {
        vx_sysnet_app_t out;
        check = vx_sysnet_read_app(d.data(), d.size(), &out);
    } else {
        vx_sysnet_slice_t out;
        check = vx_sysnet_read_slice(d.data(), d.size(), &out);
    }
    EXPECT_EQ(check, c.expected) << "got \"" << vx_sysnet_check_text(check) << "\", wanted \""
                                 << vx_sysnet_check_text(c.expected) << "\"";
}

INSTANTIATE_TEST_SUITE_P(Layouts, Refusals, testing::ValuesIn(refusalCases()),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                             return info.param.name;
                         });

TEST(Readers, NullDatagramIsShort)
{
    vx_sysnet_normal_t normal;
    vx_sysnet_app_t app;
    vx_sysnet_slice_t slice;
    vx_media_feedback_t feedback;
    EXPECT_EQ(vx_sysnet_read_normal(nullptr, 100, &normal), VX_SYSNET_CHECK_SHORT);
    EXPECT_EQ(vx_sysnet_read_app(nullptr, 100, &app), VX_SYSNET_CHECK_SHORT);
    EXPECT_EQ(vx_sysnet_read_slice(nullptr, 100, &slice), VX_SYSNET_CHECK_SHORT);
    EXPECT_EQ(vx_media_feedback_read(nullptr, 100, &feedback), VX_SYSNET_CHECK_NO_WORD);
}

TEST(Readers, EveryReasonHasItsOwnText)
{
    std::set<std::string> texts;
    for (int check = VX_SYSNET_CHECK_OK; check <= VX_SYSNET_CHECK_UNKNOWN; ++check)
        texts.insert(vx_sysnet_check_text(VX_SYSNET_CHECK_E(check)));
    EXPECT_EQ(texts.size(), size_t(VX_SYSNET_CHECK_UNKNOWN + 1));
}

// ---- feedback words ----

class FeedbackWriter : public testing::TestWithParam<FeedbackWriteCase> {};

TEST_P(FeedbackWriter, WordsAreBigEndian)
{
    const FeedbackWriteCase& c = GetParam();
    EXPECT_TRUE(vxtest::matchesGoldenBytes(mediatest::feedback(c.words), c.golden));
}

INSTANTIATE_TEST_SUITE_P(Words, FeedbackWriter, testing::ValuesIn(mediatest::feedbackWriteCases()),
                         [](const testing::TestParamInfo<FeedbackWriteCase>& info) {
                             return info.param.name;
                         });

TEST(FeedbackWriterRoom, RefusesWordsThatDoNotFit)
{
    uint8_t out[7];
    const uint32_t words[2] = {10003, 1};
    EXPECT_EQ(vx_media_feedback_wb(out, sizeof(out), words, 2), -1);
    EXPECT_EQ(vx_media_feedback_wb(out, sizeof(out), words, 1), 4);
}

struct FeedbackReadCase {
    std::string name;
    Bytes datagram;
    VX_SYSNET_CHECK_E expected;
    uint32_t type;
    std::vector<uint32_t> words;
};

void PrintTo(const FeedbackReadCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<FeedbackReadCase> feedbackReadCases()
{
    using mediatest::feedback;
    std::vector<uint32_t> forty = {10001};
    std::vector<uint32_t> firstThirtyOne;
    for (uint32_t s = 1; s <= 40; ++s) {
        forty.push_back(s);
        if (s <= 31)
            firstThirtyOne.push_back(s);
    }
    return {
        {"retransmit_alone_asks_for_nothing", feedback({10001}), VX_SYSNET_CHECK_OK, 10001, {}},
        {"retransmit_two", feedback({10001, 5, 6}), VX_SYSNET_CHECK_OK, 10001, {5, 6}},
        {"i_frame_request", feedback({10002}), VX_SYSNET_CHECK_OK, 10002, {}},
        {"loss_zero", feedback({10003, 0}), VX_SYSNET_CHECK_OK, 10003, {0}},
        {"trailing_bytes_ignored",
         feedback({10003, 500}) + Bytes{1, 2},
         VX_SYSNET_CHECK_OK,
         10003,
         {500}},
        {"only_the_first_128_bytes", feedback(forty), VX_SYSNET_CHECK_OK, 10001, firstThirtyOne},
        {"two_bytes", Bytes{0x27, 0x11}, VX_SYSNET_CHECK_NO_WORD, 0, {}},
        {"loss_without_rate", feedback({10003}), VX_SYSNET_CHECK_NO_RATE, 10003, {}},
        {"loss_rate_cut_short",
         feedback({10003}) + Bytes{0, 0, 1},
         VX_SYSNET_CHECK_NO_RATE,
         10003,
         {}},
        {"unknown_first_word", feedback({7, 1}), VX_SYSNET_CHECK_UNKNOWN, 7, {1}},
        {"little_endian_word_is_unknown",
         Bytes{0x11, 0x27, 0, 0},
         VX_SYSNET_CHECK_UNKNOWN,
         0x11270000,
         {}},
    };
}

class FeedbackReader : public testing::TestWithParam<FeedbackReadCase> {};

TEST_P(FeedbackReader, TakesTheWords)
{
    const FeedbackReadCase& c = GetParam();
    vx_media_feedback_t out;
    EXPECT_EQ(vx_media_feedback_read(c.datagram.data(), c.datagram.size(), &out), c.expected);
    EXPECT_EQ(out.u32Type, c.type);
    EXPECT_EQ(std::vector<uint32_t>(out.au32Words, out.au32Words + out.u32Count), c.words);
}

INSTANTIATE_TEST_SUITE_P(Messages, FeedbackReader, testing::ValuesIn(feedbackReadCases()),
                         [](const testing::TestParamInfo<FeedbackReadCase>& info) {
                             return info.param.name;
                         });

}  // namespace
