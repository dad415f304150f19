/*
 * Checks the ByteWriter and ByteReader templates, which move an integer to or from N bytes in a
 * named byte order. Expected results are spelled out as bytes, so they hold whatever order the
 * host uses. The littleEndian() and bigEndian() helpers choose a writer and run it through
 * written(), which guards the end of the buffer, while the reader tests take their values from
 * fixed arrays.
 */
#include "ByteIO.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes a writer writes, checking that it keeps to its N bytes.
template <typename T, size_t N>
Bytes written(void (*write)(uint8_t*, T), T value)
{
    // The extra byte is a guard: a writer that stores more than N bytes overwrites its 0x5a. It is
    // cut off again before the bytes are returned.
    Bytes bytes(N + 1, 0x5a);
    write(bytes.data(), value);
    EXPECT_EQ(bytes[N], 0x5a) << "wrote past its " << N << " bytes";
    bytes.resize(N);
    return bytes;
}

template <typename T, size_t N>
Bytes littleEndian(T value)
{
    return written<T, N>(ByteWriter<T, N>::WriteLittleEndian, value);
}

template <typename T, size_t N>
Bytes bigEndian(T value)
{
    return written<T, N>(ByteWriter<T, N>::WriteBigEndian, value);
}

TEST(ByteIO, WritersPutTheBytesInTheOrderTheyName)
{
    EXPECT_EQ((littleEndian<unsigned char, 1>(0xa1)), (Bytes{0xa1}));
    EXPECT_EQ((littleEndian<signed char, 1>(-60)), (Bytes{0xc4}));
    EXPECT_EQ((littleEndian<unsigned short, 2>(0x2710)), (Bytes{0x10, 0x27}));
    EXPECT_EQ((littleEndian<unsigned int, 4>(0x11223344u)), (Bytes{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ((littleEndian<unsigned long long, 8>(0x0102030405060708ull)),
              (Bytes{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ((bigEndian<unsigned short, 2>(0x05e2)), (Bytes{0x05, 0xe2}));
    EXPECT_EQ((bigEndian<unsigned int, 4>(0x11223344u)), (Bytes{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ((bigEndian<unsigned long long, 8>(0x0102030405060708ull)),
              (Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}));
}

TEST(ByteIO, NarrowWritersTakeTheLowBytes)
{
    // Three bytes cannot hold four: the top byte 0x11 is dropped in both orders, and just the
    // order of the rest differs.
    EXPECT_EQ((littleEndian<unsigned int, 3>(0x11223344u)), (Bytes{0x44, 0x33, 0x22}));
    EXPECT_EQ((bigEndian<unsigned int, 3>(0x11223344u)), (Bytes{0x22, 0x33, 0x44}));
}

TEST(ByteIO, ReadersAssembleTheBytesInTheOrderTheyName)
{
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xf8};
    EXPECT_EQ((ByteReader<unsigned short, 2>::ReadLittleEndian(bytes)), 0x0201);
    EXPECT_EQ((ByteReader<unsigned int, 4>::ReadLittleEndian(bytes)), 0x04030201u);
    EXPECT_EQ((ByteReader<unsigned long long, 8>::ReadLittleEndian(bytes)), 0xf807060504030201ull);
    EXPECT_EQ((ByteReader<unsigned short, 2>::ReadBigEndian(bytes)), 0x0102);
    EXPECT_EQ((ByteReader<unsigned long long, 8>::ReadBigEndian(bytes)), 0x01020304050607f8ull);
    // Three bytes fill the low part of the wider type and the top byte is 0. Below, 0xf8 reads as
    // 248 unsigned but as 248 - 256 = -8 signed.
    EXPECT_EQ((ByteReader<unsigned int, 3>::ReadBigEndian(bytes + 5)), 0x0607f8u);
    EXPECT_EQ((ByteReader<signed char, 1>::ReadLittleEndian(bytes + 7)), -8);
    EXPECT_EQ((ByteReader<unsigned char, 1>::ReadLittleEndian(bytes + 7)), 0xf8);
}

TEST(ByteIO, GetWidensOneByte)
{
    const uint8_t bytes[] = {0x10, 0xc4};
    // The second argument is a byte index, and the byte is widened without being shifted into
    // place. The sign follows the type: 0xc4 is 196 or 196 - 256 = -60.
    EXPECT_EQ((ByteReader<unsigned int, 4>::Get(bytes, 1)), 0xc4u);
    EXPECT_EQ((ByteReader<signed char, 1>::Get(bytes, 1)), -60);
    EXPECT_EQ((ByteReader<unsigned long long, 8>::Get(bytes, 0)), 0x10ull);
}

}  // namespace
