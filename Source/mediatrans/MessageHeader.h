#ifndef VX_MESSAGE_HEADER_H
#define VX_MESSAGE_HEADER_H

#include <cstddef>
#include <cstdint>

// The retransmission request of the broadcast link: one UDP datagram from a receiver to the
// transmitter's port 10000 that asks for more parity fragments of a block it cannot rebuild.
//
//   offset  0  MessageHeader     10 bytes written by Serialize, then 4 reserved zero bytes
//   offset 14  message type       2 bytes, LE (48: retransmission request)
//   offset 16 + extension length  NackInfo, 21 bytes
//
// 37 bytes in all with no extension. Every multi-byte field is little-endian, written and read
// with ByteWriter and ByteReader. The sender clears its buffer first, so the reserved bytes are
// zero; a reader ignores them.

constexpr uint8_t kMessageFirstMarker = 0xAA;
constexpr uint8_t kMessageSecondMarker = 0xBB;
constexpr size_t kMessageHeaderSize = 14;  // up to the message type
constexpr size_t kMessageTypeOffset = 14;
constexpr size_t kMessageBodyOffset = 16;  // plus the extension length
constexpr uint16_t kMessageTypeNack = 48;
constexpr size_t kNackInfoSize = 21;
constexpr uint16_t kNackPort = 10000;

struct MessageHeader {
    uint8_t u8FirstMarker = 0;
    uint8_t u8SecondMarker = 0;
    uint16_t u16Sequence = 0;
    uint8_t u8Kind = 0;
    uint8_t u8Reserved = 0;
    uint16_t u16Length = 0;  // of the message type and the body
    uint16_t u16ExtensionLength = 0;

    // Writes bytes 0 to 9 (markers, sequence, kind, reserved byte, length, extension length).
    // Returns 0, or -1 (nothing written) when buffer is null or length is below 14.
    int Serialize(uint8_t* buffer, size_t length) const;
    // Reads bytes 0 to 9 into the record. Returns 0, or -1 (record unchanged) when buffer is
    // null or length is below 14.
    int Deserialize(const uint8_t* buffer, size_t length);
    // Where the body starts in the message.
    size_t BodyOffset() const { return kMessageBodyOffset + u16ExtensionLength; }
};

// Body of a retransmission request.
struct NackInfo {
    uint8_t u8Type = 0;
    uint64_t u64BlockIndex = 0;  // the block the receiver cannot rebuild
    uint32_t u32Count = 0;       // fragments it still needs (12: it has none of the block)
    uint8_t u8Attempt = 0;       // how often it asked for this block (0: not in its list)
    uint8_t au8Address[4] = {};  // its IPv4 address, first octet first
    uint16_t u16Port = kNackPort;
    int8_t s8Signal = -1;  // its last antenna signal, dBm

    // Writes the 21 bytes of the body. Returns 0, or -1 when buffer is null.
    int Serialize(uint8_t* buffer) const;
    // Reads the 21 bytes of the body. Returns 0; -1 with the record unchanged when buffer is
    // null or length is below 21; -1 with every field read when the count is 0.
    int Deserialize(const uint8_t* buffer, size_t length);
};

#endif
