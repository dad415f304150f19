// Bytes from a control session's peer as a session takes them: the TCP receive path of one
// protocol (VX_FUZZ_PROTOCOL), the stream cut into reads of any length up to one read's 10240
// bytes, each appended to the session's buffer and cut into frames; or (VX_FUZZ_PROTOCOL
// "datagram") one UDP datagram of each protocol. The first input byte chooses the read lengths.
// Promises the sessions rely on: the buffer never holds more than its size, a delivered payload
// lies within the buffered bytes, and every frame delivered carries a message id.
#include "../netcomm/FramingCases.h"
#include "FuzzTarget.h"
#include "vx_netcomm_session.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

struct Session {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(VX_NETCOMM_MAX_FRAME_SIZE);
    int32_t buffered = 0;
};

void Check(const vx_netcomm_cut_frame& frame, void* context)
{
    const Session* session = static_cast<const Session*>(context);
    vxfuzz::require(frame.msgId != 0, "a delivered frame has a message id");
    if (frame.payloadLen > 0) {
        const uint8_t* start = session->buffer.data();
        vxfuzz::require(
            frame.payload >= start && frame.payload + frame.payloadLen <= start + session->buffered,
            "the payload lies within the buffered bytes");
        vxfuzz::readEvery(frame.payload, frame.payloadLen);
    }
}

bool Always(void*)
{
    return true;
}

const std::string kProtocol = VX_FUZZ_PROTOCOL;

uint32_t ProtocolNumber(const std::string& name)
{
    return name == "generic"     ? VX_NETCOMM_PROTOCOL_GENERIC
           : name == "phonectrl" ? VX_NETCOMM_PROTOCOL_PHONECTRL
           : name == "upgrade"   ? VX_NETCOMM_PROTOCOL_UPGRADE
                                 : VX_NETCOMM_PROTOCOL_WIFI;
}

std::string Packed(const std::string& framing, uint32_t id, size_t length)
{
    for (const vxtest::Framing& f : vxtest::Framings()) {
        if (f.name != framing)
            continue;
        vxtest::FramingMessage message{
            id, static_cast<uint8_t>(length % 2), 1, vxtest::ManagerTag(), {}};
        for (size_t i = 0; i < length; ++i)
            message.payload.push_back(static_cast<uint8_t>(i * 13 + 1));
        std::vector<uint8_t> buffer(VX_NETCOMM_MAX_FRAME_SIZE + 2048);
        const int n = f.pack(buffer.data(), message, message.payload.data(),
                             static_cast<uint32_t>(message.payload.size()));
        vxfuzz::require(n > 0, "the packer packs a seed");
        return std::string(buffer.begin(), buffer.begin() + n);
    }
    vxfuzz::require(false, "a framing of that name exists");
    return std::string();
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    if (kProtocol == "datagram") {
        seeds.add("hip", Packed("hip", 0x21, 40));
        seeds.add("phonectrl", Packed("phonectrl", 0x0A, 3));
        seeds.add("empty", Packed("phonectrl", 0x0B, 0));
        return;
    }
    const std::string one = Packed(kProtocol, 0x18, 17);
    const std::string two = Packed(kProtocol, 0x22, 300);
    for (char reads : {'\x00', '\x07', '\xff'}) {
        const std::string prefix(1, reads);
        seeds.add("two" + std::to_string(uint8_t(reads)), prefix + one + two);
        seeds.add("cut" + std::to_string(uint8_t(reads)), prefix + two.substr(0, 100));
        seeds.add("junk" + std::to_string(uint8_t(reads)), prefix + "\x01\x02\x03" + one);
    }
    seeds.add("large", std::string(1, '\x03') + Packed(kProtocol, 0x5A, 20000));
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (kProtocol == "datagram") {
        const uint32_t length = static_cast<uint32_t>(
            size < VX_NETCOMM_MAX_FRAME_SIZE ? size : VX_NETCOMM_MAX_FRAME_SIZE);
        for (uint32_t protocol : {VX_NETCOMM_PROTOCOL_GENERIC, VX_NETCOMM_PROTOCOL_PHONECTRL}) {
            vx_netcomm_cut_frame frame{};
            if (vx_netcomm_datagram_unpack(data, length, protocol, &frame)) {
                vxfuzz::require(frame.msgId != 0, "a delivered datagram has a message id");
                vxfuzz::require(
                    frame.payloadLen == 0 || (frame.payload >= data &&
                                              frame.payload + frame.payloadLen <= data + length),
                    "the payload lies within the datagram");
                vxfuzz::readEvery(frame.payload, frame.payloadLen);
            }
        }
        return 0;
    }
    if (size == 0)
        return 0;
    std::minstd_rand reads(data[0] + 1u);
    Session session;
    const uint32_t protocol = ProtocolNumber(kProtocol);
    size_t at = 1;
    while (at < size) {
        const size_t want = 1 + reads() % VX_NETCOMM_TCP_READ_SIZE;
        const size_t length = want < size - at ? want : size - at;
        // A read that does not fit closes the session.
        if (!vx_netcomm_stream_append(session.buffer.data(), &session.buffered, data + at,
                                      static_cast<uint32_t>(length)))
            break;
        at += length;
        vx_netcomm_stream_cut(session.buffer.data(), &session.buffered, protocol, true, Check,
                              Always, &session);
        vxfuzz::require(session.buffered >= 0 && session.buffered <= VX_NETCOMM_MAX_FRAME_SIZE,
                        "the buffer holds at most its size");
    }
    return 0;
}
