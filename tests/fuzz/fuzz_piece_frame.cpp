// The receiver's H.264 decode loop joining the unicast datagrams it reads from "TX_HD" (as they
// came from the network) into frames: a frame handed on lies within the buffer and is made of
// whole pieces only.
//
// An input is a list of datagrams, each a little-endian 16-bit length and that many bytes (cut
// short at the end of the input, and at the loop's 1600-byte records).
#include "FuzzTarget.h"

#include "ByteIO.h"
#include "MediaFrames.h"
#include "vx_media_datagram.h"
#include "vx_piece_frame.h"

#include <string>
#include <vector>

namespace {

const size_t kRecordMax = 1600;
const uint32_t kCapacity = 16 * 1024;  // small, so that long frames reach its end

// The datagrams of one frame of `length` bytes as the transmitter's cutter makes them, in the
// input's form; the counters go on from one frame to the next.
std::string cut(uint32_t length, uint16_t kind, uint16_t frameCnt, mediatest::Counters* counters)
{
    media_head_s head =
        kind == VX_SYSNET_KIND_AUDIO ? mediatest::audioHead(length) : mediatest::videoHead(length);
    const mediatest::Cut cut = mediatest::cutNormal(head, kind, *counters, -1, frameCnt);
    *counters = cut.after;
    std::string input;
    for (const mediatest::Bytes& datagram : cut.datagrams) {
        uint8_t size[2];
        ByteWriter<uint16_t, 2>::WriteLittleEndian(size, uint16_t(datagram.size()));
        input.append(reinterpret_cast<const char*>(size), 2);
        input.append(datagram.begin(), datagram.end());
    }
    return input;
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    mediatest::Counters counters;
    counters.seq = 1;
    seeds.add("one_piece", cut(500, VX_SYSNET_KIND_VIDEO, 1, &counters));
    seeds.add("frames", cut(4000, VX_SYSNET_KIND_VIDEO, 1, &counters) +
                            cut(300, VX_SYSNET_KIND_AUDIO, 2, &counters) +
                            cut(3000, VX_SYSNET_KIND_VIDEO, 3, &counters));
    seeds.add("too_long", cut(20000, VX_SYSNET_KIND_VIDEO, 4, &counters));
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
