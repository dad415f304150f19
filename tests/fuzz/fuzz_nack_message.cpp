// Reads an arbitrary datagram as the transmitter reads a retransmission request: the message
// header, the type at offset 14, the body at 16 plus the extension length with the bytes left.
// A body shorter than 21 bytes is refused; one read whole writes back to the same 21 bytes.
#include "ByteIO.h"
#include "MessageHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MessageHeader header;
    if (header.Deserialize(data, size) != 0 || size < kMessageBodyOffset)
        return 0;
    uint8_t written[kMessageHeaderSize] = {};
    if (header.Serialize(written, sizeof(written)) != 0 || std::memcmp(written, data, 10) != 0)
        __builtin_trap();
    if (ByteReader<uint16_t, 2>::ReadLittleEndian(data + kMessageTypeOffset) != kMessageTypeNack)
        return 0;
    const size_t bodyOffset = header.BodyOffset();
    if (bodyOffset > size)
        return 0;
    const size_t left = size - bodyOffset;
    NackInfo nack;
    const int read = nack.Deserialize(data + bodyOffset, left);
    if (left < kNackInfoSize) {
        if (read != -1)
            __builtin_trap();
        return 0;
    }
    if (read != (nack.u32Count == 0 ? -1 : 0))
        __builtin_trap();
    uint8_t body[kNackInfoSize];
    if (nack.Serialize(body) != 0 || std::memcmp(body, data + bodyOffset, sizeof(body)) != 0)
        __builtin_trap();
    return 0;
}
