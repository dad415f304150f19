// The bounded blocking queue between the broadcast link's feeding and sending threads.
#include "BlockQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A queue of ints with a small capacity, and the producer or consumer the test runs beside it.
class Queue : public testing::Test {
protected:
    void fill()
    {
        for (int i = 0; i < kCapacity; ++i)
            ASSERT_EQ(m_queue.Push(i, 0, 0), 0);
    }

    void TearDown() override
    {
        if (m_other.joinable())
            m_other.join();
    }

    static const int kCapacity = 3;
    BlockQueue<int> m_queue{kCapacity};
    std::thread m_other;
};

TEST_F(Queue, PushWithTimeOutSucceedsWhenRoomAppearsInTime)
{
    fill();
    m_other = std::thread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int taken = -1;
        m_queue.Take(taken, 0);
    });
    EXPECT_EQ(m_queue.Push(7, 60000, 0), 0);
    EXPECT_TRUE(m_queue.IsFull());
}

TEST_F(Queue, PushWithTimeOutGivesUpWhenNoRoomAppears)
{
    fill();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(m_queue.Push(7, 50, 0), -2);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(m_queue.Push(7, 0, 0), -1);
    for (int i = 0; i < kCapacity; ++i) {
        int taken = -1;
        EXPECT_EQ(m_queue.Take(taken, 0), 0);
        EXPECT_EQ(taken, i);
    }
    EXPECT_TRUE(m_queue.IsEmpty());
}

TEST_F(Queue, PriorityGoesToTheFrontAndANegativeOneIsRefused)
{
    ASSERT_EQ(m_queue.Push(1, 0, 0), 0);
    ASSERT_EQ(m_queue.Push(2, 0, 1), 0);
    EXPECT_EQ(m_queue.Push(3, 0, -1), -3);
    int taken = -1;
    EXPECT_EQ(m_queue.Take(taken, 0), 0);
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(m_queue.Take(taken, 0), 0);
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(m_queue.Take(taken, 0), -1);
    EXPECT_EQ(m_queue.Take(taken, 20), -2);
}

// At most the count asked for, front first and in order, after what the output held; the rest
// stays, and the room made lets a waiting producer in.
TEST_F(Queue, TakeSomeMovesTheFrontElementsInOrder)
{
    fill();
    std::vector<int> taken = {9};
    EXPECT_EQ(m_queue.TakeSome(taken, 2, 0), 0);
    EXPECT_EQ(taken, (std::vector<int>{9, 0, 1}));
    EXPECT_EQ(m_queue.Push(3, 0, 0), 0);
    EXPECT_EQ(m_queue.Push(4, 0, 0), 0);
    taken.clear();
    EXPECT_EQ(m_queue.TakeSome(taken, 8, 0), 0);
    EXPECT_EQ(taken, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(m_queue.TakeSome(taken, 8, 0), -1);
    EXPECT_EQ(m_queue.TakeSome(taken, 8, 20), -2);
    EXPECT_EQ(taken.size(), 3u);
}

TEST_F(Queue, TakeWaitsForAnElement)
{
    m_other = std::thread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_queue.Push(5, 0, 0);
    });
    int taken = -1;
    EXPECT_EQ(m_queue.Take(taken, -1), 0);
    EXPECT_EQ(taken, 5);
}

TEST_F(Queue, AbortWakesWaitersAndStopsTheQueue)
{
    m_other = std::thread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_queue.RequestAbort();
    });
    int taken = -1;
    EXPECT_EQ(m_queue.Take(taken, -1), 0);
    EXPECT_EQ(taken, -1);
    EXPECT_EQ(m_queue.Push(1, -1, 0), -1);
    EXPECT_EQ(m_queue.Take(taken, 0), 0);
    EXPECT_EQ(taken, -1);
}

}  // namespace
