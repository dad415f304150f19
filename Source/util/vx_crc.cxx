/*
 * Computes CRC-8, CRC-16 and CRC-32 with the low bit first, and trims white space from text. One
 * template builds the 16- and 32-bit tables at compile time, while CRC-8 shifts bit by bit. The
 * two CRC-32 functions share one update loop and differ in who inverts: CRC32 does it itself,
 * CRC32_PIECE leaves the start value to its caller.
 */
#include "vx_crc.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint8_t kCrc8Polynomial = 0x8C;          // 0x31 reflected
constexpr uint16_t kCrc16Polynomial = 0x8408;      // 0x1021 reflected
constexpr uint32_t kCrc32Polynomial = 0xEDB88320;  // 0x04C11DB7 reflected

// Each entry is its index after eight right shifts, with the polynomial XORed in whenever a 1
// drops out. Index 0x80 reaches 1 after seven shifts, so its entry is the polynomial itself,
// 0x8408 for 16 bits.
template <typename T>
constexpr std::array<T, 256> reflectedTable(T polynomial)
{
    std::array<T, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        T crc = static_cast<T>(value);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<T>((crc & 1) ? (crc >> 1) ^ polynomial : crc >> 1);
        table[value] = crc;
    }
    return table;
}

constexpr auto kCrc16Table = reflectedTable<uint16_t>(kCrc16Polynomial);
constexpr auto kCrc32Table = reflectedTable<uint32_t>(kCrc32Polynomial);

inline uint32_t crc32Byte(uint32_t crc, uint8_t byte)
{
    return kCrc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// The table update without inversions: single bytes up to a 4-byte boundary, then one
// little-endian word per step, then the tail.
uint32_t crc32Update(uint32_t crc, const unsigned char* data, unsigned int length)
{
    while (length > 0 && (reinterpret_cast<uintptr_t>(data) & 3) != 0) {
        crc = crc32Byte(crc, *data++);
        --length;
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (length >= 4) {
        uint32_t word;
        std::memcpy(&word, data, sizeof(word));
        // Equals four single-byte steps: each lookup uses up the low byte and shifts the next one
        // down. This needs the first byte in memory to be the lowest of the word, hence the
        // byte-order condition; other CPUs do everything in the tail loop.
        crc ^= word;
        for (int step = 0; step < 4; ++step)
            crc = kCrc32Table[crc & 0xFF] ^ (crc >> 8);
        data += 4;
        length -= 4;
    }
#endif
    while (length > 0) {
        crc = crc32Byte(crc, *data++);
        --length;
    }
    return crc;
}

}  // namespace

int CRC8(const unsigned char* data, int length)
{
    uint8_t crc = 0;
    for (int i = 0; data != nullptr && i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 1) ? (crc >> 1) ^ kCrc8Polynomial : crc >> 1);
    }
    return crc;
}

unsigned short CRC16(unsigned short initial, const unsigned char* data, unsigned int length)
{
    uint16_t crc = initial;
    for (unsigned int i = 0; data != nullptr && i < length; ++i)
        crc = static_cast<uint16_t>(kCrc16Table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

unsigned int CRC32(unsigned int previous, const unsigned char* data, unsigned int length)
{
    if (data == nullptr || length == 0)
        return previous;
    // The inner inversion undoes the one made on the previous return, which is what makes calls
    // chainable; a start of 0 becomes 0xFFFFFFFF.
    return ~crc32Update(~previous, data, length);
}

unsigned int CRC32_PIECE(unsigned int value, const unsigned char* data, unsigned int length,
                         unsigned int invert)
{
    uint32_t crc = data != nullptr ? crc32Update(value, data, length) : value;
    return invert ? ~crc : crc;
}

// The result may point past the start of the buffer, so a caller that owns the memory must keep
// its own pointer. Text of white space alone ends up as an empty string.
char* trim(char* text)
{
    if (text == nullptr)
        return nullptr;
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    size_t length = std::strlen(text);
    while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1])))
        --length;
    text[length] = '\0';
    return text;
}
