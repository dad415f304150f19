// Bytes from a control session's peer, cut into frames of one framing (VX_FUZZ_FRAMING names it)
// as a session cuts its receive buffer (at most 30720 bytes): one frame at the start of what is
// left at a time, until a refusal (-1) or an incomplete frame (0). The session moves what is
// left to the front of its buffer; here the start moves on instead, which the unpackers cannot
// tell apart.
// Promises the session relies on: a consumed frame lies within the bytes buffered, and the
// payload handed out lies within the frame.
#include "../netcomm/FramingCases.h"
#include "FuzzTarget.h"
#include "vx_netcomm_prt.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const vxtest::Framing& ThisFraming()
{
    for (const vxtest::Framing& framing : vxtest::Framings())
        if (framing.name == VX_FUZZ_FRAMING)
            return framing;
    vxfuzz::require(false, "a framing of that name exists");
    return vxtest::Framings().front();
}

std::string Packed(const vxtest::Framing& framing, const vxtest::FramingMessage& message)
{
    std::vector<uint8_t> buffer(VX_NETCOMM_MAX_FRAME_SIZE + 2048);
    const int length = framing.pack(buffer.data(), message, message.payload.data(),
                                    static_cast<uint32_t>(message.payload.size()));
    vxfuzz::require(length > 0, "the packer packs a seed");
    return std::string(buffer.begin(), buffer.begin() + length);
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    const vxtest::Framing& framing = ThisFraming();
    std::vector<std::string> frames;
    for (size_t length : {size_t(0), size_t(1), size_t(17), size_t(300), framing.maxPayload}) {
        vxtest::FramingMessage message{
            0x5A, static_cast<uint8_t>(length % 2), 1, vxtest::ManagerTag(), {}};
        for (size_t i = 0; i < length; ++i)
            message.payload.push_back(static_cast<uint8_t>(i * 31 + 7));
        frames.push_back(Packed(framing, message));
        seeds.add("payload" + std::to_string(length), frames.back());
    }
    // What a stream brings: frames back to back, a frame cut short, bytes in front of a frame.
    seeds.add("twoframes", frames[1] + frames[2]);
    seeds.add("cutshort", frames[3].substr(0, frames[3].size() - 5));
    seeds.add("junkfirst", std::string("\x01\x02\x03", 3) + frames[2]);

    seeds.word(frames[0].substr(0, framing.name == "upgrade" ? 4 : 2));
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const vxtest::Framing& framing = ThisFraming();
    size_t left = size < VX_NETCOMM_MAX_FRAME_SIZE ? size : VX_NETCOMM_MAX_FRAME_SIZE;
    const uint8_t* start = data;
    while (left > 0) {
        const vxtest::Unpacked u = framing.unpack(start, static_cast<uint32_t>(left));
        vxfuzz::require(u.result >= -1, "a result is -1, 0 or a frame's length");
        if (u.result <= 0)
            break;
        const size_t consumed = static_cast<size_t>(u.result);
        vxfuzz::require(consumed <= left, "a frame lies within the bytes buffered");
        if (u.payloadLen > 0) {
            vxfuzz::require(u.payload >= start && u.payload + u.payloadLen <= start + consumed,
                            "the payload lies within its frame");
            vxfuzz::readEvery(u.payload, u.payloadLen);
        }
        start += consumed;
        left -= consumed;
    }
    return 0;
}
