// The receiver's H.264 decode loop joining the unicast datagrams it reads from "TX_HD" (as they
// came from the network) into frames: a frame handed on lies within the buffer and is made of
// whole pieces only.
//
// An input is a list of datagrams, each a little-endian 16-bit length and that many bytes (cut
// short at the end of the input, and at the loop's 1600-byte records).
#include "FuzzTarget.h"

#include "ByteIO.h"
#include "vx_media_datagram.h"
#include "vx_piece_frame.h"

#include <string>
#include <vector>

namespace {

const size_t kRecordMax = 1600;
const uint32_t kCapacity = 16 * 1024;  // small, so that long frames reach its end

uint32_t collect(const struct iovec* parts, uint32_t count, void* user)
{
    std::string* input = static_cast<std::string*>(user);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t length = parts[2 * i].iov_len + parts[2 * i + 1].iov_len;
        uint8_t head[2];
        ByteWriter<uint16_t, 2>::WriteLittleEndian(head, uint16_t(length));
        input->append(reinterpret_cast<const char*>(head), 2);
        for (const iovec& part : {parts[2 * i], parts[2 * i + 1]})
            input->append(static_cast<const char*>(part.iov_base), part.iov_len);
    }
    return count;
}

// The datagrams of one frame of `length` bytes, cut by the transmitter's cutter.
std::string cut(uint32_t length, uint16_t kind, uint16_t frameCnt, uint32_t* seq)
{
    std::vector<uint8_t> frame(length);
    for (uint32_t i = 0; i < length; ++i)
        frame[i] = uint8_t(i * 7);
    media_head_s head = {};
    head.u32FrameType = frameCnt == 1 ? 1 : 0;
    head.u32Gop = 30;
    head.u32FrameSeqOfGop = frameCnt - 1u;
    std::string input;
    vx_sysnet_sink_t sink = {collect, &input};
    vx_sysnet_cut_normal(frame.data(), length, kind, &head, frameCnt, frameCnt, seq, &sink);
    return input;
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    uint32_t seq = 1;
    seeds.add("one_piece", cut(500, VX_SYSNET_KIND_VIDEO, 1, &seq));
    seeds.add("frames", cut(4000, VX_SYSNET_KIND_VIDEO, 1, &seq) +
                            cut(300, VX_SYSNET_KIND_AUDIO, 2, &seq) +
                            cut(3000, VX_SYSNET_KIND_VIDEO, 3, &seq));
    seeds.add("too_long", cut(20000, VX_SYSNET_KIND_VIDEO, 4, &seq));
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VXPieceFrame frame(kCapacity);
    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = ByteReader<uint16_t, 2>::ReadLittleEndian(data + at);
        at += 2;
        if (length > size - at)
            length = size - at;
        const size_t read = length < kRecordMax ? length : kRecordMax;
        std::vector<uint8_t> record(data + at, data + at + read);  // the loop's own buffer
        at += length;
        uint32_t seq = 0;
        if (frame.Put(record.data(), uint32_t(record.size()), &seq) ==
            VXPieceFrame::VX_PIECE_COMPLETE) {
            vxfuzz::require(frame.Length() <= kCapacity, "the frame lies inside the buffer");
            vxfuzz::readEvery(frame.Data(), frame.Length());
        }
    }
    return 0;
}
