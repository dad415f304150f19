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
        // A transmitter that starts again counts from the start: the new stream is taken.
        OrderCase{"TransmitterRestart", {50000, 50001, 1, 2, 3}, {50000, 50001, 1, 2, 3}},
        // From more than half the count away a new stream looks like a jump forward: its first
        // datagrams wait until three are held, then go in order.
        OrderCase{"RestartFromAHighSequence",
                  {3000000000u, 3000000001u, 0, 1, 2, 3},
                  {3000000000u, 3000000001u, 0, 1, 2, 3}},
        // A datagram a little late is no restart.
        OrderCase{"LateByLessThanARestart", {5000, 5001, 4000}, {5000, 5001}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST_F(UnicastReorder, ClearStartsTheOrderAfresh)
{
    arrive({4, 6});
    m_reorder.clear();
    arrive({3, 4, 5});
    EXPECT_EQ(g_written, (std::vector<uint32_t>{4, 3, 4, 5})) << "held 6 was forgotten";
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
