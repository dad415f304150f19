/*
 * Checks the bounded memory and string calls of securec.h by their results and by the bytes they
 * leave behind. Several tests pass a limit smaller than the real array, so that a write beyond the
 * limit can be seen. Where a refused copy, move or string copy is inspected, the destination has
 * been cleared; memset_s instead fills up to the limit and still reports an error. The tests share
 * no state.
 */
#include <securec.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// destMax and count must stay within 16, the size of both arrays in the test, which itself reads
// dest up to destMax.
struct CopyCase {
    const char* name;
    size_t destMax;
    size_t count;
    bool nullSource;
    bool ok;
};

class MemcpyTest : public testing::TestWithParam<CopyCase> {};

TEST_P(MemcpyTest, CopiesOrClearsDestination)
{
    const CopyCase& c = GetParam();
    char source[16];
    std::memset(source, 'a', sizeof(source));
    char dest[16];
    std::memset(dest, 'z', sizeof(dest));

    errno_t rc = memcpy_s(dest, c.destMax, c.nullSource ? nullptr : source, c.count);
    EXPECT_EQ(rc == EOK, c.ok);
    for (size_t i = 0; i < c.destMax; ++i) {
        // For "shorter" (limit 8, count 3) bytes 0 to 2 are 'a' and 3 to 7 keep 'z'. For
        // "too_long" (count 9) all eight are zero.
        char expected = c.ok ? (i < c.count ? 'a' : 'z') : '\0';
        ASSERT_EQ(dest[i], expected) << "byte " << i;
    }
    for (size_t i = c.destMax; i < sizeof(dest); ++i)
        ASSERT_EQ(dest[i], 'z') << "byte " << i << " lies outside the destination";
}

INSTANTIATE_TEST_SUITE_P(Cases, MemcpyTest,
                         testing::Values(CopyCase{"fits", 8, 8, false, true},
                                         CopyCase{"shorter", 8, 3, false, true},
                                         CopyCase{"nothing", 8, 0, false, true},
                                         CopyCase{"too_long", 8, 9, false, false},
                                         CopyCase{"null_source", 8, 4, true, false}),
                         [](const testing::TestParamInfo<CopyCase>& info) {
                             return info.param.name;
                         });

TEST(Boundscheck, MemcpyRefusesOverlapAndBadDestination)
{
    char buffer[16] = "0123456789";
    // Source bytes 0 to 7 and destination bytes 2 to 9 overlap, which memcpy_s refuses, clearing
    // from buffer[2] on.
    EXPECT_NE(memcpy_s(buffer + 2, 8, buffer, 8), EOK);
    EXPECT_EQ(buffer[2], '\0');
    EXPECT_NE(memcpy_s(nullptr, 8, "abc", 3), EOK);
    EXPECT_NE(memcpy_s(buffer, 0, "abc", 3), EOK);
}

TEST(Boundscheck, MemmoveAllowsOverlap)
{
    char buffer[16] = "0123456789";
    // The same overlap is allowed here: "01" stays in front and the original "01234567" follows.
    // The zeros after the initializer's digits end the string.
    EXPECT_EQ(memmove_s(buffer + 2, 14, buffer, 8), EOK);
    EXPECT_STREQ(buffer, "0101234567");
    EXPECT_NE(memmove_s(buffer, 4, buffer + 1, 5), EOK);
    EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0'));
}

TEST(Boundscheck, MemsetFillsAtMostTheDestination)
{
    char buffer[8];
    std::memset(buffer, 'z', sizeof(buffer));
    EXPECT_EQ(memset_s(buffer, 4, 'a', 4), EOK);
    EXPECT_EQ(std::string(buffer, 8), "aaaazzzz");
    // Seven exceeds the limit of six, yet six bytes are filled and the last two keep 'z'.
    EXPECT_NE(memset_s(buffer, 6, 'b', 7), EOK);
    EXPECT_EQ(std::string(buffer, 8), "bbbbbbzz");
}

TEST(Boundscheck, StrncpyTerminatesOrClears)
{
    char dest[6];
    EXPECT_EQ(strncpy_s(dest, sizeof(dest), "hello", 5), EOK);
    EXPECT_STREQ(dest, "hello");
    EXPECT_EQ(strncpy_s(dest, sizeof(dest), "hello world", 3), EOK);
    EXPECT_STREQ(dest, "hel");
    // Six characters and the terminator need seven bytes, one more than dest has.
    EXPECT_NE(strncpy_s(dest, sizeof(dest), "hello!", 6), EOK);
    EXPECT_STREQ(dest, "");
    EXPECT_NE(strncpy_s(dest, sizeof(dest), nullptr, 3), EOK);
    EXPECT_STREQ(dest, "");
}

TEST(Boundscheck, SnprintfTruncatesBelowCountAndClearsAtDestMax)
{
    char dest[8];
    EXPECT_EQ(snprintf_s(dest, sizeof(dest), sizeof(dest) - 1, "%d-%s", 42, "ab"), 5);
    EXPECT_STREQ(dest, "42-ab");
    // count below destMax: the text is cut to count characters.
    EXPECT_EQ(snprintf_s(dest, sizeof(dest), 3, "%s", "abcdef"), -1);
    EXPECT_STREQ(dest, "abc");
    // count at destMax: output that does not fit clears the destination.
    EXPECT_EQ(snprintf_s(dest, sizeof(dest), sizeof(dest), "%s", "abcdefghij"), -1);
    EXPECT_STREQ(dest, "");
    // Seven characters and the terminator fill the eight bytes exactly, so nothing is cleared even
    // with count at destMax.
    EXPECT_EQ(snprintf_s(dest, sizeof(dest), sizeof(dest), "%s", "abcdefg"), 7);
    EXPECT_STREQ(dest, "abcdefg");
}

}  // namespace
