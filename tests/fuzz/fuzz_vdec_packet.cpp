// A read of an elementary-stream file, as the decoder's file sender cuts it into the packet it
// sends (VX_VDEC_FindPacket): the first byte picks the payload type, the rest is the read. The
// packet must lie inside the read.
#include "FuzzTarget.h"
#include "vx_ss524v100_vdec_send.h"

#include <string>

namespace {

const uint32_t kPayloads[] = {VX_VDEC_SEND_PT_JPEG, VX_VDEC_SEND_PT_MJPEG, VX_VDEC_SEND_PT_H264,
                              VX_VDEC_SEND_PT_H265, VX_VDEC_SEND_PT_MPEG4, 0};
const size_t kPayloadCount = sizeof(kPayloads) / sizeof(kPayloads[0]);

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    // The box's logo pictures, as the sender reads them, cut as JPEG and as MJPEG.
    for (const char* logo : {"tavo", "vexa", "kirn"}) {
        std::string picture =
            vxfuzz::box().readFile(std::string("/tmp/app/res/osd/") + logo + ".jpg");
        if (picture.empty())
            continue;
        seeds.add(std::string(logo) + "_jpeg", std::string(1, char(0)) + picture);
        seeds.add(std::string(logo) + "_mjpeg", std::string(1, char(1)) + picture + picture);
    }
    seeds.word(std::string("\xFF\xD8", 2));
    seeds.word(std::string("\xFF\xE0", 2));
    seeds.word(std::string("\x00\x00\x01", 3));
    seeds.word(std::string("\x00\x00\x01\xB6", 4));
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint32_t payload = kPayloads[data[0] % kPayloadCount];
    const uint8_t* read = data + 1;
    const int32_t length = int32_t(size - 1);
    int32_t start = -1, packet = -1;
    VX_VDEC_FindPacket(payload, read, length, &start, &packet);
    vxfuzz::require(start >= 0 && packet >= 0 && int64_t(start) + packet <= length,
                    "the packet lies inside the read");
    vxfuzz::readEvery(read + start, size_t(packet));
    return 0;
}
