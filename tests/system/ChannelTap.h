#ifndef VX_TEST_CHANNEL_TAP_H
#define VX_TEST_CHANNEL_TAP_H

// The records of an AV buffer channel tap (sim/avbuf_tap: each record its little-endian 32-bit
// length, a 469-byte frame header and the frame).

#include "ByteIO.h"
#include "vx_frame_info.h"

#include <string.h>

#include <string>
#include <vector>

namespace vxtest {

struct TappedFrame {
    uint8_t type;
    uint32_t codec;
    std::string payload;
};

// The frames of the codec in the tap, in order; a record cut short ends the list.
inline std::vector<TappedFrame> tappedFrames(const std::string& tap, uint32_t codec)
{
    std::vector<TappedFrame> frames;
    size_t at = 0;
    while (at + 4 <= tap.size()) {
        const uint32_t length =
            ByteReader<uint32_t, 4>::ReadLittleEndian(reinterpret_cast<const uint8_t*>(&tap[at]));
        at += 4;
        if (at + length > tap.size() || length < VX_FRAME_INFO_SIZE)
            break;
        _vx_frame_info header;
        memcpy(&header, &tap[at], sizeof(header));
        if (header.u32Codec == codec)
            frames.push_back({header.u8FrameType, header.u32Codec,
                              tap.substr(at + VX_FRAME_INFO_SIZE, length - VX_FRAME_INFO_SIZE)});
        at += length;
    }
    return frames;
}

}  // namespace vxtest

#endif
