/*
 * Checks the CRC functions against published check values and zlib, and the trimming of text. The
 * CRC tests feed the same bytes whole, in pieces, at shifted addresses and with no length at all,
 * since a start value passed from call to call must give the same sum as one pass.
 */
#include "vx_crc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const unsigned char* bytes(const char* text)
{
    return reinterpret_cast<const unsigned char*>(text);
}

// The tests pass a length of 9, which leaves out the terminating zero.
const char kCheckInput[] = "123456789";

TEST(Crc, CheckValuesOfTheStandardInput)
{
    EXPECT_EQ(CRC8(bytes(kCheckInput), 9), 0xA1);             // CRC-8/MAXIM
    EXPECT_EQ(CRC16(0x0000, bytes(kCheckInput), 9), 0x2189);  // CRC-16/KERMIT
    EXPECT_EQ(CRC16(0xFFFF, bytes(kCheckInput), 9), 0x6F91);  // CRC-16/MCRF4XX
    EXPECT_EQ(CRC32(0, bytes(kCheckInput), 9), 0xCBF43926u);  // CRC-32
    // The piecewise form starts from 0xFFFFFFFF where CRC32 starts from 0, and its last argument 1
    // asks for the finished value.
    EXPECT_EQ(CRC32_PIECE(0xFFFFFFFF, bytes(kCheckInput), 9, 1), 0xCBF43926u);
}

TEST(Crc, EmptyInputGivesTheStartValue)
{
    EXPECT_EQ(CRC8(bytes(kCheckInput), 0), 0);
    EXPECT_EQ(CRC16(0x1234, bytes(kCheckInput), 0), 0x1234);
    EXPECT_EQ(CRC32(0xDEADBEEF, bytes(kCheckInput), 0), 0xDEADBEEFu);
}

// Every length and alignment of the word-wise core against zlib.
TEST(Crc, Crc32MatchesZlibForEveryLengthAndOffset)
{
    std::vector<unsigned char> data(600);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 131 + 7);
    for (unsigned offset = 0; offset < 8; ++offset) {
        // Lengths rise by one up to 40, then by 37: 77, 114 and so on, up to 595 where the offset
        // leaves room. That covers each short remainder closely without trying all 600 lengths.
        for (unsigned length = 0; length + offset <= data.size();
             length += (length < 40 ? 1 : 37)) {
            const unsigned char* start = data.data() + offset;
            ASSERT_EQ(CRC32(0, start, length), crc32(0L, start, length))
                << "offset " << offset << " length " << length;
        }
    }
}

TEST(Crc, Crc32ContinuesAcrossPieces)
{
    std::string text = "The quick brown fox jumps over the lazy dog, again and again.";
    const unsigned char* data = bytes(text.c_str());
    unsigned total = static_cast<unsigned>(text.size());
    unsigned whole = CRC32(0, data, total);
    // Both ends are included, so either piece may be empty and must then leave the sum as it is.
    for (unsigned cut = 0; cut <= total; ++cut) {
        EXPECT_EQ(CRC32(CRC32(0, data, cut), data + cut, total - cut), whole) << cut;
        // With 0 the result is an intermediate state, fit only as the start of the next piece. The
        // closing call passes 1.
        unsigned piece = CRC32_PIECE(0xFFFFFFFF, data, cut, 0);
        EXPECT_EQ(CRC32_PIECE(piece, data + cut, total - cut, 1), whole) << cut;
    }
}

struct TrimCase {
    const char* label;
    const char* text;
    const char* trimmed;
};

class Trim : public testing::TestWithParam<TrimCase> {};

TEST_P(Trim, CutsWhiteSpaceOnBothSides)
{
    // A writable copy, because trim takes a char pointer and a literal must not be changed. Texts
    // of the table must stay below 64 characters.
    char buffer[64];
    std::strcpy(buffer, GetParam().text);
    char* result = trim(buffer);
    EXPECT_STREQ(result, GetParam().trimmed);
    // The result may point past the start of the buffer, so callers have to use the returned
    // pointer.
    EXPECT_GE(result, buffer);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Trim,
    testing::Values(TrimCase{"BlanksAround", "  word \t\n", "word"},
                    TrimCase{"OnlyBlanks", "   ", ""}, TrimCase{"Empty", "", ""},
                    TrimCase{"InnerBlankKept", "a b", "a b"}, TrimCase{"LeadingTab", "\tx", "x"},
                    TrimCase{"LineEnd", "y\r\n", "y"}),
    [](const testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.label); });

}  // namespace
