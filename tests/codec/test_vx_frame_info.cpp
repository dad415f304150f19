// The frame header: its bytes against golden records written from the layout (independent of the
// build's pointer width: the same test runs on x86-64 and on 32-bit ARM), and the key-frame rule
// with its counters over sequences of encoder streams.
#include "vx_frame_info.h"
#include "vx_ss524v100_venc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A golden record: 469 zero bytes with little-endian values put at their offsets.
class Golden {
public:
    Golden() : m_bytes(469, 0) {}
    // Returns the object itself so that a record can be written as a chain. Offsets go through
    // at(), which throws when a value would fall outside the record.
    Golden& u8(size_t offset, uint8_t value)
    {
        m_bytes.at(offset) = value;
        return *this;
    }
    // Shifting the value makes the bytes independent of the host's byte order: 0x12340 in four
    // bytes becomes 40 23 01 00.
    Golden& le(size_t offset, uint64_t value, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            m_bytes.at(offset + i) = uint8_t(value >> (8 * i));
        return *this;
    }
    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// Copies the raw object, so a comparison covers every byte, including those that no named field
// check would look at.
Bytes bytesOf(const _vx_frame_info& info)
{
    Bytes bytes(sizeof(info));
    std::memcpy(bytes.data(), &info, sizeof(info));
    return bytes;
}

// A pack at a fixed 32-bit address (the stream buffer lies below 4 GiB).
ss_venc_pack pack(uint32_t address, uint32_t len, int32_t nalType, uint32_t offset = 0,
                  uint64_t pts = 0)
{
    ss_venc_pack p = {};
    // No memory stands behind this address. Code given such a pack may calculate with the pointer
    // but must not read through it.
    p.addr = reinterpret_cast<uint8_t*>(uintptr_t(address));
    p.phys_addr = address;
    p.len = len;
    p.offset = offset;
    p.pts = pts;
    // The H.265 tests pass their NAL types through this same member.
    p.data_type.h264_type = nalType;
    return p;
}

struct Collected {
    int calls = 0;
    // No test uses channel 99, so a matching channel shows that the callback really stored it.
    uint32_t chn = 99;
    Bytes header;
};

int collect(uint32_t chn, _vx_frame_info* info, void* context)
{
    Collected* collected = static_cast<Collected*>(context);
    ++collected->calls;
    collected->chn = chn;
    // Takes a copy during the call, so the test does not depend on the header staying unchanged
    // afterwards.
    collected->header = bytesOf(*info);
    return 0;
}

// A stream context as the stream thread prepares it for a channel.
vx_venc_stream_ctx* preparedContext(uint32_t chn, uint32_t codec, uint32_t fps, uint32_t gop,
                                    Collected* collected)
{
    // The context is looked up by channel, not created here, so it may still hold values from an
    // earlier test. The assignments below replace what the tests depend on.
    vx_venc_stream_ctx* ctx = vx_venc_stream_context(chn);
    ctx->u8Running = 0;
    ctx->u32VencChn = chn;
    // Clears the key-frame counters along with the rest of the header; without this, one case's
    // counts would run on into the next.
    ctx->stFrameInfo = _vx_frame_info{};
    ctx->stFrameInfo.u8Magic1 = VX_FRAME_MAGIC;
    ctx->stFrameInfo.u8Magic2 = VX_FRAME_MAGIC;
    ctx->stFrameInfo.u32Codec = codec;
    ctx->stFrameInfo.u32FrameRate = fps;
    ctx->stFrameInfo.u32Gop = gop;
    ctx->pfnCallback = collect;
    // The context keeps this pointer, so the Collected object has to live until the last stream
    // has been filled in.
    ctx->pvContext = collected;
    return ctx;
}

TEST(VxFrameInfo, SizeAndOffsetsOfTheLayout)
{
    EXPECT_EQ(sizeof(_vx_frame_info), 469u);
    // A 32-bit field at offset 3 shows that the layout has no alignment padding. Adding, resizing
    // or moving a field shifts the offsets that follow and breaks the golden records.
    EXPECT_EQ(offsetof(_vx_frame_info, u32FrameLen), 3u);
    EXPECT_EQ(offsetof(_vx_frame_info, u64MediaPts), 15u);
    EXPECT_EQ(offsetof(_vx_frame_info, u32Seq), 23u);
    EXPECT_EQ(offsetof(_vx_frame_info, u32FrameSeqOfGop), 47u);
    EXPECT_EQ(offsetof(_vx_frame_info, u8EndFlag), 437u);
    EXPECT_EQ(offsetof(_vx_frame_info, u8StartFlag), 438u);
}

TEST(VxFrameInfo, GoldenBytesOfAnH265KeyFrame)
{
    Collected collected;
    vx_venc_stream_ctx* ctx = preparedContext(1, VX_FRAME_CODEC_H265, 30, 1800, &collected);
    // Non-zero starting counters show both effects of a key frame: the key-frame count goes from 6
    // to 7 and the position in the group falls from 29 back to 0.
    ctx->stFrameInfo.u32IFrameCount = 6;
    ctx->stFrameInfo.u32FrameSeqOfGop = 29;
    const uint64_t pts = 0x0123456789ABull;
    // The packs lie end to end: 0x10000000 + 28 = 0x1000001C, and 50 bytes further is 0x1000004E.
    // The offset of each pack is skipped in the header, so the first is recorded as address
    // 0x10000004 with 28 - 4 = 24 bytes.
    ss_venc_pack packs[3] = {
        pack(0x10000000u, 28, SS_H265_NALU_VPS, 4, pts),
        pack(0x1000001Cu, 50, SS_H265_NALU_SPS, 4, pts),
        pack(0x1000004Eu, 0x12345, SS_H265_NALU_IDR_SLICE, 5, pts),
    };
    ss_venc_stream stream = {packs, 3, 0xA1B2C3D4u};
    EXPECT_EQ(vx_venc_fill_frame_info(ctx, &stream), 0);

    ASSERT_EQ(collected.calls, 1);
    EXPECT_EQ(collected.chn, 1u);
    // The frame length adds up what remains after each offset: 24 + 46 + 74560 = 74630 bytes.
    const uint32_t len = 24 + 46 + 0x12340;
    Golden golden;
    golden.u8(0, 'G').u8(1, 'G').u8(2, 1);
    // The media time is pts * 9 / 100, which turns microseconds into 90 kHz ticks: 1000000 becomes
    // 90000. Multiplying before dividing keeps the precision.
    golden.le(3, len, 4).le(7, pts, 8).le(15, pts * 9 / 100, 8).le(23, 0xA1B2C3D4u, 4);
    golden.le(27, 2, 4).le(31, 30, 4).le(39, 1800, 4).le(43, 7, 4).le(47, 0, 4);
    // Each pack takes eight bytes from offset 51 on: a 32-bit address, then a 32-bit length. The
    // number of packs follows at 435.
    golden.le(51, 0x10000004u, 4).le(55, 24, 4);
    golden.le(59, 0x10000020u, 4).le(63, 46, 4);
    golden.le(67, 0x10000053u, 4).le(71, 0x12340, 4);
    golden.le(435, 3, 2).u8(437, 1).u8(438, 1);
    EXPECT_EQ(collected.header, golden.bytes());
}

TEST(VxFrameInfo, GoldenBytesOfAnAudioFrame)
{
    _vx_frame_info info;
    // The fill function has to set or clear the whole header, because any byte left at 0xEE fails
    // the comparison.
    std::memset(&info, 0xEE, sizeof(info));  // whatever the previous frame left
    vx_frame_info_fill_audio(&info, 0x2000ABCDu, 371, 1000000007ull, 42);
    Golden golden;
    golden.u8(0, 'G').u8(1, 'G').u8(2, 2);
    // For audio the media time is pts * 48 / 1000, or 48 kHz ticks from microseconds. The division
    // truncates: 1000000007 gives 48000000.
    golden.le(3, 371, 4).le(7, 1000000007ull, 8).le(15, 1000000007ull * 48 / 1000, 8);
    golden.le(23, 42, 4).le(27, 1, 4);
    // An audio frame is recorded as a single pack, so its length appears both as the frame length
    // and in the pack entry.
    golden.le(51, 0x2000ABCDu, 4).le(55, 371, 4).le(435, 1, 2);
    EXPECT_EQ(bytesOf(info), golden.bytes());
}

// Key-frame rule over a sequence of streams, each given by the NAL types of its packs.
struct KeyFrameCase {
    std::string name;
    uint32_t codec;
    std::vector<std::vector<int32_t>> streams;
    std::vector<int> frameTypes;  // expected per stream
    std::vector<uint32_t> keyFrameCounts;
    std::vector<uint32_t> framesSinceKey;
    // One expected value serves both flags in every stream of the case: 1 in the H.265 cases, 0 in
    // the H.264 ones.
    uint8_t flags;  // end and start flag
};

std::ostream& operator<<(std::ostream& out, const KeyFrameCase& c)
{
    return out << c.name;
}

class VxKeyFrame : public testing::TestWithParam<KeyFrameCase> {};

TEST_P(VxKeyFrame, TypeAndCountersFollowTheRule)
{
    const KeyFrameCase& c = GetParam();
    Collected collected;
    // Prepared once per case and not per stream, so the counters carry over from one stream to the
    // next.
    vx_venc_stream_ctx* ctx = preparedContext(0, c.codec, 60, 60, &collected);
    for (size_t i = 0; i < c.streams.size(); ++i) {
        std::vector<ss_venc_pack> packs;
        // Gives the packs distinct addresses 0x1000, 0x2000 and so on, with 10 bytes each and no
        // offset, so the frame length is ten times the number of packs.
        for (int32_t type : c.streams[i])
            packs.push_back(pack(0x1000u * uint32_t(packs.size() + 1), 10, type));
        ss_venc_stream stream = {packs.data(), uint32_t(packs.size()), uint32_t(i)};
        vx_venc_fill_frame_info(ctx, &stream);
        // Reads the header kept in the context, which also holds the counters for the next stream.
        const _vx_frame_info& info = ctx->stFrameInfo;
        SCOPED_TRACE("stream " + std::to_string(i));
        EXPECT_EQ(info.u8FrameType, c.frameTypes[i]);
        EXPECT_EQ(info.u32IFrameCount, c.keyFrameCounts[i]);
        EXPECT_EQ(info.u32FrameSeqOfGop, c.framesSinceKey[i]);
        EXPECT_EQ(info.u8EndFlag, c.flags);
        EXPECT_EQ(info.u8StartFlag, c.flags);
        EXPECT_EQ(info.u16PackCount, packs.size());
        EXPECT_EQ(info.u32FrameLen, 10u * packs.size());
    }
}

// A key frame needs its parameter sets in order from the first pack: SPS (7) then PPS (8) in
// H.264, starting with VPS (32) in H.265. A lone slice, a lone SPS or 8, 7, 5 does not count. In
// the first case the key frames are streams 0 and 3, so the count runs 1, 1, 1, 2 and the position
// 0, 1, 2, 0. Before any key frame the position still rises, starting at 1. H.264 type numbers
// under H.265 give no key frame.
INSTANTIATE_TEST_SUITE_P(Streams, VxKeyFrame,
                         testing::Values(KeyFrameCase{"H264_KeyThenPictures",
                                                      VX_FRAME_CODEC_H264,
                                                      {{7, 8, 6, 5}, {1}, {1}, {7, 8, 5}},
                                                      {1, 0, 0, 1},
                                                      {1, 1, 1, 2},
                                                      {0, 1, 2, 0},
                                                      0},
                                         KeyFrameCase{"H264_FirstFrameNotKey",
                                                      VX_FRAME_CODEC_H264,
                                                      {{1}, {1, 1}, {7, 8, 5}},
                                                      {0, 0, 1},
                                                      {0, 0, 1},
                                                      {1, 2, 0},
                                                      0},
                                         KeyFrameCase{"H264_SliceAloneIsNoKeyFrame",
                                                      VX_FRAME_CODEC_H264,
                                                      {{5}, {7}, {8, 7, 5}},
                                                      {0, 0, 0},
                                                      {0, 0, 0},
                                                      {1, 2, 3},
                                                      0},
                                         KeyFrameCase{"H265_KeyThenPictures",
                                                      VX_FRAME_CODEC_H265,
                                                      {{32, 33, 34, 39, 19}, {1}, {32, 33, 34, 19}},
                                                      {1, 0, 1},
                                                      {1, 1, 2},
                                                      {0, 1, 0},
                                                      1},
                                         KeyFrameCase{"H265_SpsFirstOrSliceAlone",
                                                      VX_FRAME_CODEC_H265,
                                                      {{33, 34, 19}, {19}, {7, 8, 5}},
                                                      {0, 0, 0},
                                                      {0, 0, 0},
                                                      {1, 2, 3},
                                                      1}),
                         [](const testing::TestParamInfo<KeyFrameCase>& info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // use only letters, digits and underscores.
                             return info.param.name;
                         });

}  // namespace
