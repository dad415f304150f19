// Joining the H.264 stream's unicast datagrams into frames: only frames whose pieces all came,
// in order, are handed on.

#include "LogCapture.h"
#include "MediaFrames.h"
#include "vx_media_datagram.h"
#include "vx_piece_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Datagram = mediatest::Bytes;

// The frame bytes of frame n (its length chosen by the case).
std::vector<uint8_t> FrameBytes(uint32_t length, uint8_t n)
{
    std::vector<uint8_t> frame(length);
    for (uint32_t i = 0; i < length; ++i)
        frame[i] = uint8_t(i * 13 + n);
    return frame;
}

// The datagrams of a frame as the transmitter's cutter makes them.
std::vector<Datagram> Cut(const std::vector<uint8_t>& frame, uint16_t frameCnt, uint32_t* seq)
{
    std::vector<Datagram> out;
    media_head_s head = {};
    head.u32FrameType = 1;
    head.u32Gop = 30;
    mediatest::Collector collector{&out, -1};
    vx_sysnet_sink_t sink = {mediatest::Collector::send, &collector};
    EXPECT_EQ(vx_sysnet_cut_normal(frame.data(), uint32_t(frame.size()), VX_SYSNET_KIND_VIDEO,
                                   &head, frameCnt, frameCnt, seq, &sink),
              0);
    return out;
}

struct Send {
    unsigned frame;  // which of the case's frames
    unsigned piece;  // 1-based index of its datagram; 0 a first piece cut to 30 bytes
};

struct PieceCase {
    std::string name;
    std::vector<uint32_t> lengths;  // of the frames
    std::vector<Send> sends;
    std::vector<unsigned> complete;  // frames handed on, in order
    std::string logged;              // a text that must be logged ("" none)
};

std::ostream& operator<<(std::ostream& out, const PieceCase& c)
{
    return out << c.name;
}

class PieceFrame : public testing::TestWithParam<PieceCase> {};

TEST_P(PieceFrame, HandsOnWholeFramesOnly)
{
    const PieceCase& c = GetParam();
    vxtest::LogCapture log;
    uint32_t seq = 1;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::vector<Datagram>> datagrams;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
        frames.push_back(FrameBytes(c.lengths[i], uint8_t(i)));
        datagrams.push_back(Cut(frames.back(), uint16_t(i + 1), &seq));
    }
    VXPieceFrame joiner(8000);
    ASSERT_TRUE(joiner.Valid());
    std::vector<unsigned> complete;
    for (const Send& s : c.sends) {
        Datagram d = datagrams[s.frame][s.piece == 0 ? 0 : s.piece - 1];
        if (s.piece == 0)
            d.resize(30);
        uint32_t got = 0;
        if (joiner.Put(d.data(), uint32_t(d.size()), &got) == VXPieceFrame::VX_PIECE_COMPLETE) {
            complete.push_back(s.frame);
            EXPECT_EQ(std::vector<uint8_t>(joiner.Data(), joiner.Data() + joiner.Length()),
                      frames[s.frame]);
            EXPECT_EQ(joiner.Kind(), VX_SYSNET_KIND_VIDEO);
        }
        EXPECT_NE(got, 0u);  // the sequence of every datagram with a piece header
    }
    EXPECT_EQ(complete, c.complete);
    if (!c.logged.empty()) {
        EXPECT_FALSE(log.find("sys.codec", c.logged).empty()) << c.logged;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, PieceFrame,
    testing::Values(
        PieceCase{"AllPiecesInOrder", {5000}, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, {0}, ""},
        PieceCase{"OnePieceFrame", {100}, {{0, 1}}, {0}, ""},
        PieceCase{"MissingMiddlePiece",
                  {5000, 3000},
                  {{0, 1}, {0, 3}, {0, 4}, {1, 1}, {1, 2}, {1, 3}},
                  {1},
                  "frame pack is lost"},
        PieceCase{"RepeatedPiece", {5000}, {{0, 1}, {0, 2}, {0, 2}, {0, 3}, {0, 4}}, {}, ""},
        PieceCase{"FirstPieceLost", {5000}, {{0, 2}, {0, 3}, {0, 4}}, {}, "frame pack is lost"},
        PieceCase{"NextFrameStartsBeforeTheEnd",
                  {5000, 100},
                  {{0, 1}, {0, 2}, {1, 1}, {0, 3}, {0, 4}},
                  {1},
                  "frame pack is lost"},
        PieceCase{"ShortFirstPiece",
                  {100, 100},
                  {{0, 0}, {1, 1}},
                  {1},
                  "stMediaData.u16PackSeq:1 nReadLen:30"},
        PieceCase{"LongerThanTheBuffer",
                  {9000, 100},
                  {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {1, 1}},
                  {1},
                  "frame longer than 8000 bytes"}),
    [](const testing::TestParamInfo<PieceCase>& info) { return info.param.name; });

}  // namespace
