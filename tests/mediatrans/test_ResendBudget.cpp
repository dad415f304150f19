// The resend budget of a sender: a share of its stream's rate per second, and each piece a few
// times, on a fake clock.
#include "ResendBudget.h"

#include "FakeClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One step of a case: time passes, the stream sends, then one resend is asked for.
struct Step {
    std::chrono::milliseconds after;
    size_t stream;  // stream bytes sent before the request
    uint64_t key;
    size_t bytes;
    ResendBudget::Verdict expected;
};

struct BudgetCase {
    std::string name;
    std::vector<Step> steps;
};

void PrintTo(const BudgetCase& c, std::ostream* out)
{
    *out << c.name;
}

class Budget : public testing::TestWithParam<BudgetCase> {
protected:
    vxtest::FakeClock m_clock;
    ResendBudget m_budget{50};
};

TEST_P(Budget, AdmitsWithinTheShareAndTheRepeats)
{
    uint64_t refused = 0;
    for (const Step& step : GetParam().steps) {
        m_clock.advance(step.after);
        if (step.stream != 0)
            m_budget.CountStream(step.stream);
        SCOPED_TRACE("key " + std::to_string(step.key));
        EXPECT_EQ(m_budget.Admit(step.key, step.bytes), step.expected);
        refused += step.expected == ResendBudget::kAdmitted ? 0 : 1;
    }
    const ResendBudget::Counts counts = m_budget.GetCounts();
    EXPECT_EQ(counts.u64OverRate + counts.u64OverRepeats, refused);
}

const ResendBudget::Verdict kYes = ResendBudget::kAdmitted;
const ResendBudget::Verdict kRate = ResendBudget::kOverRate;
const ResendBudget::Verdict kRepeat = ResendBudget::kOverRepeats;

INSTANTIATE_TEST_SUITE_P(
    ResendBudget, Budget,
    testing::Values(
        // A receiver's own requests: a few pieces of a stream far above them.
        BudgetCase{
            "WithinTheShare",
            {{0ms, 100000, 1, 1500, kYes}, {10ms, 0, 2, 1500, kYes}, {10ms, 0, 1, 1500, kYes}}},
        // Half of 10000 stream bytes: the third piece of 2000 would pass it.
        BudgetCase{"OverTheShareInOneSecond",
                   {{0ms, 10000, 1, 2000, kYes},
                    {0ms, 0, 2, 2000, kYes},
                    {0ms, 0, 3, 2000, kRate},
                    {0ms, 0, 4, 1000, kYes}}},
        // The next second has the last second's rate to spend anew.
        BudgetCase{
            "NextSecondHasItsOwnShare",
            {{0ms, 10000, 1, 5000, kYes}, {100ms, 0, 2, 100, kRate}, {1000ms, 0, 3, 5000, kYes}}},
        // A stream that stopped for over a second has nothing to share.
        BudgetCase{"PausedStreamHasNoShare",
                   {{0ms, 10000, 1, 100, kYes}, {2500ms, 0, 2, 100, kRate}}},
        BudgetCase{"NoStreamNoResend", {{0ms, 0, 1, 1, kRate}}},
        // The same piece over and over, as a forged requester asks within the rate.
        BudgetCase{"SamePieceAtMostFourTimes",
                   {{0ms, 1000000, 7, 1500, kYes},
                    {0ms, 0, 7, 1500, kYes},
                    {0ms, 0, 7, 1500, kYes},
                    {0ms, 0, 7, 1500, kYes},
                    {0ms, 0, 7, 1500, kRepeat},
                    {2000ms, 1000000, 7, 1500, kRepeat},
                    {0ms, 0, 8, 1500, kYes}}},
        // A key that takes the slot of an older one starts its own count.
        BudgetCase{"NewerKeyOfTheSameSlotCountsAnew",
                   {{0ms, 1000000, 5, 10, kYes},
                    {0ms, 0, 5, 10, kYes},
                    {0ms, 0, 5, 10, kYes},
                    {0ms, 0, 5, 10, kYes},
                    {0ms, 0, 5 + ResendBudget::kRepeatSlots, 10, kYes}}}),
    [](const testing::TestParamInfo<BudgetCase>& info) { return info.param.name; });

TEST(ResendBudgetCounts, CountAdmittedBytesAndRefusals)
{
    vxtest::FakeClock clock;
    ResendBudget budget(50);
    budget.CountStream(4000);
    EXPECT_EQ(budget.Admit(1, 1500), ResendBudget::kAdmitted);
    EXPECT_EQ(budget.Admit(2, 1500), ResendBudget::kOverRate);
    const ResendBudget::Counts counts = budget.GetCounts();
    EXPECT_EQ(counts.u64Admitted, 1u);
    EXPECT_EQ(counts.u64AdmittedBytes, 1500u);
    EXPECT_EQ(counts.u64OverRate, 1u);
    EXPECT_EQ(counts.u64OverRepeats, 0u);
}

}  // namespace
