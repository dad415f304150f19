#ifndef VX_BYTE_IO_H
#define VX_BYTE_IO_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Byte-order writers and readers for wire records: every multi-byte field that leaves or enters
// the process is written and read byte by byte, in the order its format names, whatever the
// host's own order and alignment. The buffer is unsigned bytes; the caller provides the room
// (N bytes from the buffer's start).
//
//   ByteWriter<unsigned short, 2>::WriteLittleEndian(p, 0x2710)  -> p[0] = 0x10, p[1] = 0x27
//   ByteReader<unsigned long long, 8>::ReadBigEndian(p)           -> p[0] is the top byte
//
// T is the value's type, N the number of bytes on the wire (1 to the size of T). Signed types
// travel as their two's-complement bytes; a read of fewer bytes than T holds is not
// sign-extended.

template <typename T, size_t N>
struct ByteWriter {
    static_assert(std::is_integral<T>::value, "byte writers write integers");
    static_assert(N >= 1 && N <= sizeof(T), "a value is written with 1 to sizeof(T) bytes");
    using Unsigned = typename std::make_unsigned<T>::type;

    // Writes the N low bytes of value, least significant first.
    static void WriteLittleEndian(uint8_t* buffer, T value)
    {
        Unsigned bits = static_cast<Unsigned>(value);
        for (size_t i = 0; i < N; ++i)
            buffer[i] = static_cast<uint8_t>(bits >> (8 * i));
    }

    // Writes the N low bytes of value, most significant first.
    static void WriteBigEndian(uint8_t* buffer, T value)
    {
        Unsigned bits = static_cast<Unsigned>(value);
        for (size_t i = 0; i < N; ++i)
            buffer[N - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    }
};

template <typename T, size_t N>
struct ByteReader {
    static_assert(std::is_integral<T>::value, "byte readers read integers");
    static_assert(N >= 1 && N <= sizeof(T), "a value is read from 1 to sizeof(T) bytes");
    using Unsigned = typename std::make_unsigned<T>::type;

    // Assembles N bytes, the first one least significant.
    static T ReadLittleEndian(const uint8_t* buffer)
    {
        Unsigned bits = 0;
        for (size_t i = 0; i < N; ++i)
            bits = static_cast<Unsigned>(bits | static_cast<Unsigned>(Get(buffer, i)) << (8 * i));
        return static_cast<T>(bits);
    }

    // Assembles N bytes, the first one most significant.
    static T ReadBigEndian(const uint8_t* buffer)
    {
        Unsigned bits = 0;
        for (size_t i = 0; i < N; ++i)
            bits = static_cast<Unsigned>(bits << 8 | static_cast<Unsigned>(Get(buffer, i)));
        return static_cast<T>(bits);
    }

    // Byte i of the buffer, converted to T.
    static T Get(const uint8_t* buffer, size_t i) { return static_cast<T>(buffer[i]); }
};

#endif
