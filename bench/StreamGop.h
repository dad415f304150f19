#ifndef VX_BENCH_STREAMGOP_H
#define VX_BENCH_STREAMGOP_H

// One GOP of the main stream the benchmarks move: 1080p60 H.265 at 20 Mbit/s, 60 frames as the
// encoder writes them (an I frame of 180 KB, then P frames that fill the rate), with data that
// does not repeat.

#include "vx_media_datagram.h"

#include <cstdint>
#include <vector>

namespace vxbench {

using Bytes = std::vector<uint8_t>;

constexpr int kFramesPerGop = 60;
constexpr uint32_t kIFrameBytes = 180000;
constexpr uint32_t kRateBytesPerSecond = 20000000 / 8;
constexpr uint32_t kPFrameBytes = (kRateBytesPerSecond - kIFrameBytes) / (kFramesPerGop - 1);

struct GopFrame {
    media_head_s head;
    Bytes data;
};

inline std::vector<GopFrame> gop()
{
    std::vector<GopFrame> frames(kFramesPerGop);
    uint32_t seed = 1;
    for (int i = 0; i < kFramesPerGop; ++i) {
        GopFrame& frame = frames[size_t(i)];
        frame.head = {};
        frame.head.u32EncodeType = 2;
        frame.head.u32FrameType = i == 0 ? 1 : 0;
        frame.head.u32Len = i == 0 ? kIFrameBytes : kPFrameBytes;
        frame.head.u32FrameRate = 60;
        frame.head.u8StartFlag = 1;
        frame.head.u8EndFlag = 1;
        frame.data.resize(frame.head.u32Len);
        for (uint8_t& byte : frame.data) {
            seed = seed * 1103515245u + 12345u;
            byte = uint8_t(seed >> 16);
        }
    }
    return frames;
}

}  // namespace vxbench

#endif
