/*
 * Pins the bytes of a retransmission request: a 14-byte header, a 2-byte type and a 21-byte body,
 * with wider numbers stored low byte first. requestFor fills the body record, samples::nackRequest
 * makes a whole message of it, and the tests compare that with fixed bytes or read it back.
 * Reading takes the header first, because its extension length decides where the body starts. The
 * refusal tests also fix what the record or buffer holds afterwards.
 */
#include "MessageHeader.h"

#include "GoldenBytes.h"
#include "MediatransSamples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using samples::Bytes;
using vxtest::matchesGoldenBytes;

// Leaves the type and the port at the record's own defaults, 0 and 10000, which the tests below
// count on.
NackInfo requestFor(uint64_t block, uint32_t count, uint8_t attempt, int8_t signal)
{
    NackInfo nack;
    nack.u64BlockIndex = block;
    nack.u32Count = count;
    nack.u8Attempt = attempt;
    const uint8_t address[4] = {192, 168, 219, 20};
    std::memcpy(nack.au8Address, address, sizeof(address));
    nack.s8Signal = signal;
    return nack;
}

TEST(RetransmissionRequest, FirstRequestHasTheGoldenBytes)
{
    // The length 23 covers the type and the body, 2 + 21, but not the 14 header bytes, so the
    // message has 37 in all. The signal is stored in two's complement: 256 - 60 = 196 = 0xc4.
    Bytes message = samples::nackRequest(1, requestFor(5, 3, 1, -60));
    const Bytes golden = {
        0xaa, 0xbb, 0x01, 0x00,                          // markers, sequence 1
        0x00, 0x00, 0x17, 0x00,                          // kind, reserved, length 23
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // extension length 0, reserved
        0x30, 0x00,                                      // type 48
        0x00,                                            // body: type 0
        0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // block 5
        0x03, 0x00, 0x00, 0x00,                          // count 3
        0x01,                                            // attempt 1
        0xc0, 0xa8, 0xdb, 0x14,                          // 192.168.219.20
        0x10, 0x27,                                      // port 10000
        0xc4,                                            // signal -60 dBm
    };
    EXPECT_TRUE(matchesGoldenBytes(message, golden));
}

TEST(RetransmissionRequest, ReadsBackAsWritten)
{
    // Every byte of the sequence and block numbers is different, so swapped or shifted bytes
    // cannot read back as the same value.
    Bytes message = samples::nackRequest(0x1234, requestFor(0x0102030405060708ull, 12, 0, -90));
    MessageHeader header;
    ASSERT_EQ(header.Deserialize(message.data(), message.size()), 0);
    EXPECT_EQ(header.u8FirstMarker, 0xaa);
    EXPECT_EQ(header.u8SecondMarker, 0xbb);
    EXPECT_EQ(header.u16Sequence, 0x1234);
    EXPECT_EQ(header.u8Kind, 0);
    EXPECT_EQ(header.u16Length, 23);
    EXPECT_EQ(header.u16ExtensionLength, 0);
    // 14 header bytes and the 2-byte type, with no extension between.
    ASSERT_EQ(header.BodyOffset(), 16u);
    NackInfo nack;
    ASSERT_EQ(nack.Deserialize(message.data() + 16, message.size() - 16), 0);
    EXPECT_EQ(nack.u8Type, 0);
    EXPECT_EQ(nack.u64BlockIndex, 0x0102030405060708ull);
    EXPECT_EQ(nack.u32Count, 12u);
    EXPECT_EQ(nack.u8Attempt, 0);
    EXPECT_EQ(Bytes(nack.au8Address, nack.au8Address + 4), (Bytes{192, 168, 219, 20}));
    EXPECT_EQ(nack.u16Port, 10000);
    EXPECT_EQ(nack.s8Signal, -90);
}

TEST(RetransmissionRequest, NewBodyHasItsDefaults)
{
    const NackInfo nack;
    // The filler differs from every expected byte, so a byte that Serialize leaves out is noticed.
    // Serialize is given no size, so the buffer must hold kNackInfoSize bytes.
    Bytes body(kNackInfoSize, 0x5a);
    ASSERT_EQ(nack.Serialize(body.data()), 0);
    // type, block, count, attempt, address: zero; port 10000; signal -1
    EXPECT_TRUE(matchesGoldenBytes(
        body, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x27, 0xff}));
}

TEST(RetransmissionRequest, BodyWithCountZeroIsRefusedWithEveryFieldRead)
{
    Bytes message = samples::nackRequest(1, requestFor(9, 0, 2, -70));
    NackInfo nack;
    // The count is judged after the record is filled, up to the signal in the last byte, so -1
    // here does not mean an unchanged record as it does for a short body.
    EXPECT_EQ(nack.Deserialize(message.data() + 16, message.size() - 16), -1);
    EXPECT_EQ(nack.u64BlockIndex, 9u);
    EXPECT_EQ(nack.u32Count, 0u);
    EXPECT_EQ(nack.u8Attempt, 2);
    EXPECT_EQ(nack.s8Signal, -70);
}

TEST(RetransmissionRequest, ExtensionLengthMovesTheBody)
{
    // The last argument adds 4 extension bytes: 37 + 4 = 41, and the body moves from 16 to 20.
    Bytes message = samples::nackRequest(3, requestFor(5, 3, 1, -60), 4);
    ASSERT_EQ(message.size(), 41u);
    MessageHeader header;
    ASSERT_EQ(header.Deserialize(message.data(), message.size()), 0);
    EXPECT_EQ(header.u16ExtensionLength, 4);
    ASSERT_EQ(header.BodyOffset(), 20u);
    NackInfo nack;
    ASSERT_EQ(nack.Deserialize(message.data() + 20, message.size() - 20), 0);
    EXPECT_EQ(nack.u64BlockIndex, 5u);
    EXPECT_EQ(nack.u32Count, 3u);
}

TEST(RetransmissionRequest, HeaderIntoA13ByteBufferFailsAndWritesNothing)
{
    MessageHeader header;
    header.u8FirstMarker = kMessageFirstMarker;
    header.u16Length = 23;
    // One byte less than the header needs. The filler shows whether anything was written before
    // the size was refused.
    Bytes buffer(13, 0x5a);
    EXPECT_EQ(header.Serialize(buffer.data(), buffer.size()), -1);
    EXPECT_EQ(buffer, Bytes(13, 0x5a));
    // The size is sufficient here, so the null pointer alone must cause the refusal.
    EXPECT_EQ(header.Serialize(nullptr, 14), -1);
}

TEST(RetransmissionRequest, ShortHeaderIsRefusedAndTheRecordKept)
{
    Bytes message = samples::nackRequest(7, requestFor(5, 3, 1, -60));
    MessageHeader header;
    // The message holds 0xaa and sequence 7 in its first bytes, so the zeros below prove that
    // nothing was stored before the length check.
    EXPECT_EQ(header.Deserialize(message.data(), 13), -1);
    EXPECT_EQ(header.u8FirstMarker, 0);
    EXPECT_EQ(header.u16Sequence, 0);
    EXPECT_EQ(header.Deserialize(nullptr, 14), -1);
}

// A body cut short by the datagram is refused rather than read beyond what arrived.
TEST(RetransmissionRequest, ShortBodyIsRefusedAndTheRecordKept)
{
    Bytes message = samples::nackRequest(1, requestFor(5, 3, 1, -60));
    Bytes cut(message.begin() + 16, message.end() - 1);  // 20 of the 21 body bytes
    NackInfo nack;
    EXPECT_EQ(nack.Deserialize(cut.data(), cut.size()), -1);
    EXPECT_EQ(nack.u64BlockIndex, 0u);
    EXPECT_EQ(nack.u32Count, 0u);
    // -1 is the default of a new record, whereas the message carries -60.
    EXPECT_EQ(nack.s8Signal, -1);
    EXPECT_EQ(nack.Deserialize(nullptr, kNackInfoSize), -1);
}

}  // namespace
