/*
 * Copies the retransmission request's header and body between records and a raw datagram, field by
 * field at fixed offsets. Working by offset keeps struct padding and host byte order out of the
 * message. The two parts are independent: the caller places the body at BodyOffset, and the
 * message type between them is not touched here.
 */
#include "MessageHeader.h"

#include "ByteIO.h"

#include <cstring>

int MessageHeader::Serialize(uint8_t* buffer, size_t length) const
{
    // The length must cover all 14 header bytes although only 0 to 9 are written; bytes 10 to 13
    // keep what the caller put there.
    if (buffer == nullptr || length < kMessageHeaderSize)
        return -1;
    ByteWriter<uint8_t, 1>::WriteLittleEndian(buffer + 0, u8FirstMarker);
    ByteWriter<uint8_t, 1>::WriteLittleEndian(buffer + 1, u8SecondMarker);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(buffer + 2, u16Sequence);
    ByteWriter<uint8_t, 1>::WriteLittleEndian(buffer + 4, u8Kind);
    ByteWriter<uint8_t, 1>::WriteLittleEndian(buffer + 5, u8Reserved);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(buffer + 6, u16Length);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(buffer + 8, u16ExtensionLength);
    return 0;
}

int MessageHeader::Deserialize(const uint8_t* buffer, size_t length)
{
    if (buffer == nullptr || length < kMessageHeaderSize)
        return -1;
    u8FirstMarker = ByteReader<uint8_t, 1>::ReadLittleEndian(buffer + 0);
    u8SecondMarker = ByteReader<uint8_t, 1>::ReadLittleEndian(buffer + 1);
    u16Sequence = ByteReader<uint16_t, 2>::ReadLittleEndian(buffer + 2);
    u8Kind = ByteReader<uint8_t, 1>::ReadLittleEndian(buffer + 4);
    u8Reserved = ByteReader<uint8_t, 1>::ReadLittleEndian(buffer + 5);
    u16Length = ByteReader<uint16_t, 2>::ReadLittleEndian(buffer + 6);
    u16ExtensionLength = ByteReader<uint16_t, 2>::ReadLittleEndian(buffer + 8);
    return 0;
}

int NackInfo::Serialize(uint8_t* buffer) const
{
    // No length is passed, so the caller must provide at least 21 writable bytes.
    if (buffer == nullptr)
        return -1;
    ByteWriter<uint8_t, 1>::WriteLittleEndian(buffer + 0, u8Type);
    ByteWriter<uint64_t, 8>::WriteLittleEndian(buffer + 1, u64BlockIndex);
    ByteWriter<uint32_t, 4>::WriteLittleEndian(buffer + 9, u32Count);
    ByteWriter<uint8_t, 1>::WriteLittleEndian(buffer + 13, u8Attempt);
    // Copied as bytes, so the first octet stays first whatever the host's byte order.
    std::memcpy(buffer + 14, au8Address, sizeof(au8Address));
    ByteWriter<uint16_t, 2>::WriteLittleEndian(buffer + 18, u16Port);
    ByteWriter<int8_t, 1>::WriteLittleEndian(buffer + 20, s8Signal);
    return 0;
}

int NackInfo::Deserialize(const uint8_t* buffer, size_t length)
{
    if (buffer == nullptr || length < kNackInfoSize)
        return -1;
    u8Type = ByteReader<uint8_t, 1>::ReadLittleEndian(buffer + 0);
    u64BlockIndex = ByteReader<uint64_t, 8>::ReadLittleEndian(buffer + 1);
    u32Count = ByteReader<uint32_t, 4>::ReadLittleEndian(buffer + 9);
    u8Attempt = ByteReader<uint8_t, 1>::ReadLittleEndian(buffer + 13);
    std::memcpy(au8Address, buffer + 14, sizeof(au8Address));
    u16Port = ByteReader<uint16_t, 2>::ReadLittleEndian(buffer + 18);
    s8Signal = ByteReader<int8_t, 1>::ReadLittleEndian(buffer + 20);
    // A request for zero fragments is refused only after every field is stored, so on -1 the
    // record may already have changed.
    return u32Count == 0 ? -1 : 0;
}
