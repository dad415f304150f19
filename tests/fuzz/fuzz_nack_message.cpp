// Reads an arbitrary datagram as the transmitter reads a retransmission request: the message
// header, the type at offset 14, the body at 16 plus the extension length with the bytes left.
// A body shorter than 21 bytes is refused; one read whole writes back to the same 21 bytes.
#include "ByteIO.h"
#include "FuzzTarget.h"
#include "MediatransSamples.h"
#include "MessageHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    for (const samples::NamedBytes& seed : samples::messageSeeds())
        seeds.add(seed.name, std::string(seed.bytes.begin(), seed.bytes.end()));
    // The header's markers and the request's type.
    seeds.word(std::string{char(kMessageFirstMarker), char(kMessageSecondMarker)});
    uint8_t type[2];
    ByteWriter<uint16_t, 2>::WriteLittleEndian(type, kMessageTypeNack);
    seeds.word(std::string(type, type + sizeof(type)));
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MessageHeader header;
    if (header.Deserialize(data, size) != 0 || size < kMessageBodyOffset)
        return 0;
    uint8_t written[kMessageHeaderSize] = {};
    vxfuzz::require(
        header.Serialize(written, sizeof(written)) == 0 && std::memcmp(written, data, 10) == 0,
        "a header read writes back to its bytes");
    if (ByteReader<uint16_t, 2>::ReadLittleEndian(data + kMessageTypeOffset) != kMessageTypeNack)
        return 0;
    const size_t bodyOffset = header.BodyOffset();
    if (bodyOffset > size)
        return 0;
    const size_t left = size - bodyOffset;
    NackInfo nack;
    const int read = nack.Deserialize(data + bodyOffset, left);
    if (left < kNackInfoSize) {
        vxfuzz::require(read == -1, "a short body is refused");
        return 0;
    }
    vxfuzz::require(read == (nack.u32Count == 0 ? -1 : 0),
                    "a whole body is read unless it asks for no fragment");
    uint8_t body[kNackInfoSize];
    vxfuzz::require(
        nack.Serialize(body) == 0 && std::memcmp(body, data + bodyOffset, sizeof(body)) == 0,
        "a body read writes back to its bytes");
    return 0;
}
