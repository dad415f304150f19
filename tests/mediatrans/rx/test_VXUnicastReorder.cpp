// The order of the unicast datagrams: which datagrams reach the channel, in which order, for
// each arrival order the receive threads may see.
#include "VXUnicastReorder.h"

#include "ByteIO.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The sequences of the records written, in order.
std::vector<uint32_t> g_written;

int recordWrite(void*, const void* data, unsigned int length)
{
    EXPECT_EQ(length, 18u);
    g_written.push_back(
        ByteReader<uint32_t, 4>::ReadLittleEndian(static_cast<const uint8_t*>(data) + 2));
    return static_cast<int>(length);
}

// An 18-byte piece header that carries the sequence.
std::vector<uint8_t> datagram(uint32_t sequence)
{
    std::vector<uint8_t> bytes(18, 0);
    ByteWriter<uint32_t, 4>::WriteLittleEndian(bytes.data() + 2, sequence);
    return bytes;
}

class UnicastReorder : public testing::Test {
protected:
    void SetUp() override { g_written.clear(); }
    void arrive(const std::vector<uint32_t>& sequences)
    {
        for (uint32_t sequence : sequences) {
            std::vector<uint8_t> bytes = datagram(sequence);
            m_reorder.put(this, bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
    }

    CVXUnicastReorder m_reorder{recordWrite};
};

struct OrderCase {
    const char* name;
    std::vector<uint32_t> arrivals;
    std::vector<uint32_t> written;
};

class UnicastOrder : public UnicastReorder, public testing::WithParamInterface<OrderCase> {};

TEST_P(UnicastOrder, WritesInSequenceOrder)
{
    arrive(GetParam().arrivals);
    EXPECT_EQ(g_written, GetParam().written);
}

const uint32_t kTop = 0xFFFFFFFFu;

INSTANTIATE_TEST_SUITE_P(
    Table, UnicastOrder,
    testing::Values(
        OrderCase{"InOrder", {4, 5, 6, 7}, {4, 5, 6, 7}},
        // The gap closes: 5 goes, and its held successors with it; 8 follows at once.
        OrderCase{"LateFiveClosesTheGap", {4, 6, 7, 5, 8}, {4, 5, 6, 7, 8}},
        // Three held: the gap is given up, the late one is dropped.
        OrderCase{"ThreeHeldSkipTheGap", {4, 6, 7, 8, 5}, {4, 6, 7, 8}},
        OrderCase{"Duplicate", {4, 5, 5, 6, 4}, {4, 5, 6}},
        OrderCase{"DuplicateOfAHeldOne", {4, 6, 6, 5}, {4, 5, 6}},
        OrderCase{"FirstWrittenWhateverItsSequence", {1000, 1001}, {1000, 1001}},
        OrderCase{"SequenceZeroFirst", {0, 1, 2}, {0, 1, 2}},
        OrderCase{"SequenceZeroAfterOne", {1, 0, 2}, {1, 2}},
        OrderCase{"Wrap", {kTop - 1, kTop, 0, 1}, {kTop - 1, kTop, 0, 1}},
        OrderCase{"WrapOutOfOrder", {kTop - 1, 0, kTop, 1}, {kTop - 1, kTop, 0, 1}},
        OrderCase{"WrapThreeHeld", {kTop - 2, 0, 1, 2, kTop}, {kTop - 2, 0, 1, 2}},
        // A transmitter that starts again counts from the start: four datagrams in a row
        // confirm the new stream, which is then taken from its first one.
        OrderCase{"RestartAfterALongRun", {50000, 50001, 1, 2, 3, 4}, {50000, 50001, 1, 2, 3, 4}},
        OrderCase{"RestartAfterAShortRun", {300, 301, 0, 1, 2, 3}, {300, 301, 0, 1, 2, 3}},
        OrderCase{"RestartOutOfOrder", {300, 301, 0, 2, 1, 3}, {300, 301, 0, 1, 2, 3}},
        // From more than half the count away a new stream looks like a jump forward.
        OrderCase{"RestartFromAHighSequence",
                  {3000000000u, 3000000001u, 0, 1, 2, 3},
                  {3000000000u, 3000000001u, 0, 1, 2, 3}},
        // A far datagram that the next ones do not confirm is a stray: dropped.
        OrderCase{"LoneFarAheadIsDropped", {10, 11, 100011, 12, 13}, {10, 11, 12, 13}},
        OrderCase{"LoneFarBehindIsDropped", {5000, 5001, 7, 5002}, {5000, 5001, 5002}},
        OrderCase{"TwoStraysAreDropped", {5000, 5001, 900000, 7, 5002}, {5000, 5001, 5002}},
        OrderCase{
            "ThreeStraysInARowAreDropped", {5000, 5001, 7, 8, 9, 5002, 10}, {5000, 5001, 5002}},
        // A burst of loss inside the window goes on as one stream.
        OrderCase{"BurstOfLossIsNoRestart", {100, 101, 350, 351, 352}, {100, 101, 350, 351, 352}},
        // A datagram a little late is no restart.
        OrderCase{"LateByLessThanARestart", {5000, 5001, 4800, 5002}, {5000, 5001, 5002}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST_F(UnicastReorder, ClearStartsTheOrderAfresh)
{
    arrive({4, 6});
    m_reorder.clear();
    arrive({3, 4, 5});
    EXPECT_EQ(g_written, (std::vector<uint32_t>{4, 3, 4, 5})) << "held 6 was forgotten";
}

TEST_F(UnicastReorder, StraysAreCounted)
{
    arrive({5000, 5001, 900000, 7, 5002, 12, 13});
    EXPECT_EQ(m_reorder.strays(), 2u) << "900000 and 7; 12 and 13 are held as a run";
    arrive({5003});
    EXPECT_EQ(m_reorder.strays(), 4u) << "5003 ends the run of 12 and 13";
    EXPECT_EQ(g_written, (std::vector<uint32_t>{5000, 5001, 5002, 5003}));
}

TEST_F(UnicastReorder, DatagramTooShortForItsSequenceIsDropped)
{
    const uint8_t bytes[5] = {0, 0, 1, 0, 0};
    m_reorder.put(this, bytes, sizeof(bytes));
    m_reorder.put(this, nullptr, 18);
    arrive({9});
    EXPECT_EQ(g_written, std::vector<uint32_t>{9});
}

}  // namespace
