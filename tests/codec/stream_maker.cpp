// Records a stream of the transmitter's encode pipeline into a file, for the tests of the
// receiver's decoding side (whose build of the media layer does not feed an encoder):
//   stream_maker <0 H.264 | 1 H.265> <frames> <file>
// A 640 x 480 test pattern at 30 frames per second, GOP 10, in the box root that VX_ROOT names.
// Each record of the file is its little-endian 32-bit length, the 469-byte frame header and the
// frame. Exit status 0 when all frames were written.

#include "ByteIO.h"
#include "FrameCollector.h"
#include "SdkSim.h"
#include "vx_ss524v100_video_encode.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const uint32_t payload = uint32_t(std::atoi(argv[1]));
    const size_t count = size_t(std::atoi(argv[2]));
    vxtest::SdkSim sdk;
    sdk.setInput("640x480p30");
    _vx_venc_info info = {};
    info.u8InputType = 1;
    for (_vx_video_stream_info& stream : info.stVideoInfo) {
        stream.enPayLoad = payload;
        // H.265 at constant bit rate keeps a GOP of its own (300): adaptive rate for it.
        stream.enRcMode = payload == VX_PAYLOAD_H265 ? VX_RC_MODE_AVBR : VX_RC_MODE_CBR;
        stream.u32BitRate = 2000;
        stream.u32SrcFps = 30;
        stream.u32DstFps = 30;
        stream.u32Gop = 10;
        stream.enSize = VX_SIZE_640X480;
    }
    vxtest::FrameCollector frames;
    if (vx_plat_encode_video_init(0, &info) != 0 ||
        vx_plat_encode_video_start(0, EM_STREAM_TYPE_MAIN, vxtest::FrameCollector::callback,
                                   &frames) != 0) {
        std::fprintf(stderr, "stream_maker: the encode pipeline does not start\n");
        return 1;
    }
    // The encoder's pace follows the machine's load: the caller's deadline (stretched under the
    // emulator) ends a maker that does not get its frames.
    while (frames.count() < count)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    vx_plat_encode_video_stop(0, EM_STREAM_TYPE_MAIN);
    vx_plat_encode_video_uninit(0);
    std::vector<vxtest::CollectedFrame> records = frames.frames();
    if (records.size() < count)
        return 1;
    std::ofstream out(argv[3], std::ios::binary);
    for (size_t i = 0; i < count; ++i) {
        const vxtest::CollectedFrame& r = records[i];
        const uint32_t length = uint32_t(sizeof(r.header) + r.payload.size());
        uint8_t le[4];
        ByteWriter<uint32_t, 4>::WriteLittleEndian(le, length);
        out.write(reinterpret_cast<const char*>(le), 4);
        out.write(reinterpret_cast<const char*>(&r.header), sizeof(r.header));
        out.write(reinterpret_cast<const char*>(r.payload.data()),
                  std::streamsize(r.payload.size()));
    }
    return out ? 0 : 1;
}
