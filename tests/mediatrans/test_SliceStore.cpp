// The slice store of the jitter buffer: payloads by sequence in a ring of 16 slots, taken out
// in sequence order, within one span of the slot count.
#include "SliceStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// With 16 slots, the highest and lowest held sequence may lie at most 15 apart.
constexpr size_t kSlots = 16;
constexpr size_t kPayloadMax = 8;

// A payload that names its sequence: "p" and the number, cut to the longest payload.
std::string payloadOf(uint32_t sequence)
{
    // The cut mirrors what the store does to long payloads: 4000000000 gives "p4000000", eight
    // characters.
    return ("p" + std::to_string(sequence)).substr(0, kPayloadMax);
}

SliceStore::Hold hold(SliceStore& store, uint32_t sequence)
{
    const std::string payload = payloadOf(sequence);
    return store.hold(sequence, reinterpret_cast<const uint8_t*>(payload.data()),
                      uint16_t(payload.size()));
}

std::string take(SliceStore& store, uint32_t first, uint32_t last)
{
    // bytes() sizes the buffer before take() fills it, so both must skip missing sequences alike;
    // the length check below catches a difference.
    std::string out(size_t(store.bytes(first, last)), '\0');
    const uint32_t length = store.take(first, last, reinterpret_cast<uint8_t*>(&out[0]));
    EXPECT_EQ(length, out.size());
    return out;
}

struct SpanCase {
    std::string name;
    std::vector<uint32_t> held;
    uint32_t sequence;
    SliceStore::Hold expected;
};

// Lets the test framework print the case name instead of the raw bytes of the struct.
void PrintTo(const SpanCase& c, std::ostream* out)
{
    *out << c.name;
}

class SliceStoreSpan : public testing::TestWithParam<SpanCase> {};

TEST_P(SliceStoreSpan, TakesASliceOnlyWithinOneSpanOfTheHeldOnes)
{
    SliceStore store(kSlots, kPayloadMax);
    // The sequences held first must all fit, or the case would test something other than its last
    // one.
    for (uint32_t sequence : GetParam().held)
        ASSERT_EQ(hold(store, sequence), SliceStore::kHeld);
    EXPECT_EQ(hold(store, GetParam().sequence), GetParam().expected);
    // A slice held already is still held after the refusal, so only kOutOfSpan leaves the sequence
    // absent.
    EXPECT_EQ(store.holds(GetParam().sequence), GetParam().expected != SliceStore::kOutOfSpan);
}

// With 100 held, 115 is 15 away and fits, 116 is 16 away and does not. Downwards the highest
// counts: from 110, 95 fits and 94 does not. The last case spans 15 at the top of the 32-bit
// range, where adding 16 to the lowest sequence would wrap to 0.
const SpanCase kSpanCases[] = {
    {"into_an_empty_store", {}, 4000000000u, SliceStore::kHeld},
    {"highest_at_the_span_end", {100}, 115, SliceStore::kHeld},
    {"one_past_the_span_above", {100}, 116, SliceStore::kOutOfSpan},
    {"lowest_at_the_span_end", {100, 110}, 95, SliceStore::kHeld},
    {"one_past_the_span_below", {100, 110}, 94, SliceStore::kOutOfSpan},
    {"slot_of_another_sequence", {100}, 100 + kSlots, SliceStore::kOutOfSpan},
    {"sequence_held_already", {100, 101}, 101, SliceStore::kAlreadyHeld},
    {"around_the_top_of_the_counter", {0xFFFFFFF0u}, 0xFFFFFFFFu, SliceStore::kHeld},
};

INSTANTIATE_TEST_SUITE_P(Cases, SliceStoreSpan, testing::ValuesIn(kSpanCases),
                         [](const testing::TestParamInfo<SpanCase>& info) {
                             return info.param.name;
                         });

TEST(SliceStore, TakesTheHeldPayloadsOfARangeInSequenceOrderAndFreesThem)
{
    SliceStore store(kSlots, kPayloadMax);
    // Held out of order on purpose; 10 to 20 is within one span.
    for (uint32_t sequence : {12u, 10u, 14u, 11u, 20u})
        ASSERT_EQ(hold(store, sequence), SliceStore::kHeld);
    EXPECT_EQ(store.size(), 5u);
    EXPECT_EQ(store.lowest(), 10u);
    // 13 is missing: the range holds the others, the one above it stays.
    EXPECT_EQ(take(store, 10, 14), "p10p11p12p14");
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(store.lowest(), 20u);
    EXPECT_FALSE(store.holds(12));
    // The span now starts at 20: a slice a whole span above 10 fits.
    EXPECT_EQ(hold(store, 35), SliceStore::kHeld);
    // The range may be far wider than the ring and start below the lowest slice; only what is held
    // comes out.
    EXPECT_EQ(take(store, 0, 100), "p20p35");
    EXPECT_TRUE(store.empty());
    // An empty store answers 0, which is also a valid sequence, so empty() has to tell the two
    // apart.
    EXPECT_EQ(store.lowest(), 0u);
}

TEST(SliceStore, ASliceHeldAlreadyKeepsItsFirstPayload)
{
    SliceStore store(kSlots, kPayloadMax);
    ASSERT_EQ(hold(store, 7), SliceStore::kHeld);
    const uint8_t other[] = {'x'};
    // The refused call must not overwrite the slot, or the take below would give "x".
    EXPECT_EQ(store.hold(7, other, sizeof(other)), SliceStore::kAlreadyHeld);
    EXPECT_EQ(take(store, 7, 7), "p7");
}

TEST(SliceStore, APayloadLongerThanTheLongestIsCutAndAnEmptyOneIsHeld)
{
    SliceStore store(kSlots, kPayloadMax);
    const std::string longer = "0123456789";
    // Ten bytes are cut to eight and still reported as kHeld, so the caller gets no sign of the
    // cut.
    ASSERT_EQ(
        store.hold(3, reinterpret_cast<const uint8_t*>(longer.data()), uint16_t(longer.size())),
        SliceStore::kHeld);
    // A null pointer is accepted with length 0. The sequence counts as held but adds no byte to
    // what is taken.
    ASSERT_EQ(store.hold(4, nullptr, 0), SliceStore::kHeld);
    EXPECT_TRUE(store.holds(4));
    EXPECT_EQ(take(store, 3, 4), "01234567");
}

TEST(SliceStore, ARangeWhoseEndLiesBeforeItsStartTakesNothing)
{
    SliceStore store(kSlots, kPayloadMax);
    ASSERT_EQ(hold(store, 5), SliceStore::kHeld);
    // The range 6 to 5 is empty, not an error, and slice 5 at its end stays held.
    EXPECT_EQ(store.bytes(6, 5), 0u);
    EXPECT_EQ(take(store, 6, 5), "");
    EXPECT_TRUE(store.holds(5));
}

TEST(SliceStore, EraseBelowAndClearFreeWhatTheySay)
{
    SliceStore store(kSlots, kPayloadMax);
    for (uint32_t sequence : {1u, 3u, 5u, 7u})
        ASSERT_EQ(hold(store, sequence), SliceStore::kHeld);
    // The bound itself is kept: 1 and 3 go, 5 and 7 stay. Calling it again with the same bound
    // changes nothing.
    store.eraseBelow(5);
    EXPECT_EQ(store.size(), 2u);
    EXPECT_EQ(store.lowest(), 5u);
    store.eraseBelow(5);
    EXPECT_EQ(store.size(), 2u);
    store.clear();
    EXPECT_TRUE(store.empty());
    EXPECT_FALSE(store.holds(7));
    // Empty, the store takes any sequence again.
    EXPECT_EQ(hold(store, 1000), SliceStore::kHeld);
}

// More slices at once than the pool keeps when empty: every payload survives the pool's growth,
// and after the trim the store works on.
TEST(SliceStore, HoldsMoreSlicesThanThePoolKeepsAndWorksOnAfterTheTrim)
{
    // Two chunks more than the pool keeps, so it has to grow while filling and has something to
    // give back once empty.
    const size_t many = SliceStore::kChunkBuffers * (SliceStore::kKeptChunks + 2);
    // Twice as many slots as slices, so that the span rule refuses none of them.
    SliceStore store(2 * many, kPayloadMax);
    for (uint32_t sequence = 0; sequence < many; ++sequence)
        ASSERT_EQ(hold(store, sequence), SliceStore::kHeld);
    std::string expected;
    for (uint32_t sequence = 0; sequence < many; ++sequence)
        expected += payloadOf(sequence);
    // Taking everything empties the store. The end of the range lies one above the last held
    // sequence, which adds nothing.
    EXPECT_EQ(take(store, 0, uint32_t(many)), expected);
    ASSERT_EQ(hold(store, 5), SliceStore::kHeld);
    EXPECT_EQ(take(store, 5, 5), "p5");
}

}  // namespace
