#ifndef VX_TEST_GOLDENBYTES_H
#define VX_TEST_GOLDENBYTES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace vxtest {

// Golden-bytes checks of the records that leave the process: wire headers, parameter and other
// file records, whatever a peer or a stored file reads back. Such a record must have the same
// size and the same bytes on every build, the native one and the box's 32-bit ARM one; the same
// test runs on both (scripts/test and scripts/test --arm), so a `long`, a pointer, an enum or
// padding that differs between the two shows as a failure.
//
// The convention for each such record:
//   - start from a zero-filled record (memset), so that padding, if any, is defined; fill it
//     with field values whose bytes all differ (0x11223344 rather than 1), so that byte order
//     and every offset show;
//   - write the expected bytes by hand from the record's format, never from the code under test;
//   - EXPECT_TRUE(vxtest::hasGoldenBytes(r, golden)); in the tests of the record's area;
// next to a static_assert of the size where the record is declared.

// The bytes of a record as it is stored or sent.
template <typename Record>
std::vector<uint8_t> bytesOf(const Record& record)
{
    static_assert(std::is_trivially_copyable<Record>::value,
                  "a record that is stored or sent is copied byte for byte");
    std::vector<uint8_t> bytes(sizeof(Record));
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

// Success when the bytes are the golden ones; else both in hex with the first difference.
testing::AssertionResult matchesGoldenBytes(const std::vector<uint8_t>& actual,
                                            const std::vector<uint8_t>& golden);

template <typename Record>
testing::AssertionResult hasGoldenBytes(const Record& record, const std::vector<uint8_t>& golden)
{
    return matchesGoldenBytes(bytesOf(record), golden);
}

// Bytes as the scripted peers of tests/peers write them: two lower-case hex digits a byte, "-"
// for none; Unhex reads such text back.
inline std::string Hex(const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
        return "-";
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

inline std::vector<uint8_t> Unhex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    if (text == "-")
        return bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace vxtest

#endif
