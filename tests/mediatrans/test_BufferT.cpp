// The growable buffer: the capacity each growth gives, with and without headroom, and the
// elements in use that a growth keeps.
#include "BufferT.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct GrowthCase {
    const char* name;
    uint32_t capacity;  // before
    uint32_t asked;
    bool headroom;
    uint32_t expected;
};

class BufferGrowth : public testing::TestWithParam<GrowthCase> {};

TEST_P(BufferGrowth, GivesTheCapacityOfItsRule)
{
    const GrowthCase& c = GetParam();
    BufferT<unsigned char> buffer;
    ASSERT_TRUE(buffer.EnsureCapacity(c.capacity));
    // The size is raised to the full capacity, so every element is in use and a growth has to
    // carry all of them over.
    ASSERT_TRUE(buffer.SetSize(c.capacity));
    // The pattern starts at 1 and steps by 7, so neither zeroed memory nor shifted elements would
    // pass for kept ones.
    for (uint32_t i = 0; i < c.capacity; ++i)
        buffer.Data()[i] = static_cast<unsigned char>(i * 7 + 1);
    EXPECT_TRUE(buffer.EnsureCapacityWithHeadroom(c.asked, c.headroom));
    EXPECT_EQ(buffer.Capacity(), c.expected);
    EXPECT_EQ(buffer.Size(), c.capacity);
    for (uint32_t i = 0; i < c.capacity; ++i)
        ASSERT_EQ(buffer.Data()[i], static_cast<unsigned char>(i * 7 + 1)) << "element " << i;
}

// With headroom the new capacity is the larger of the asked size and one and a half times the old
// one: from 100, asking 101 gives 150 and asking 400 gives 400. Asking 60 changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Rules, BufferGrowth,
    testing::Values(GrowthCase{"FromEmptyExactly", 0, 10, false, 10},
                    GrowthCase{"FromEmptyWithHeadroomTheAskedSize", 0, 10, true, 10},
                    GrowthCase{"ExactlyWithoutHeadroom", 100, 101, false, 101},
                    GrowthCase{"HalfAgainWithHeadroom", 100, 101, true, 150},
                    GrowthCase{"TheAskedSizeAboveHalfAgain", 100, 400, true, 400},
                    GrowthCase{"NoGrowthWhenThereIsRoom", 100, 60, true, 100}),
    [](const testing::TestParamInfo<GrowthCase>& info) { return std::string(info.param.name); });

TEST(BufferT, SizeBeyondTheCapacityIsRefused)
{
    BufferT<unsigned char> buffer;
    ASSERT_TRUE(buffer.EnsureCapacity(65536));
    // One element past the capacity is refused and the size stays 0, while a size equal to the
    // capacity is accepted.
    EXPECT_FALSE(buffer.SetSize(65537));
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_TRUE(buffer.SetSize(65536));
}

}  // namespace
