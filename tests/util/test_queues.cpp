/*
 * Exercises the message queue and the task queue, first from one thread for order, capacity and
 * refusals, then from several for blocking and lost or doubled items. The usual path is to fill a
 * queue, empty it by polling until a receive returns 0, and compare the ids that came out. The
 * last argument of RecvMsg and GetTask chooses between polling (0) and waiting (1). Payloads are
 * computed from the id, so an item whose parts were mixed up or cut short is noticed on the way
 * out.
 */
#include "FakeClock.h"
#include "MsgQue.h"
#include "Polling.h"
#include "TaskQue.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Send {
    unsigned msg;
    unsigned priority;
};

// The accepted list has one entry per send, while received lists only what got in, so it is
// shorter when a send is refused.
struct OrderCase {
    const char* name;
    std::vector<Send> sends;
    std::vector<int> accepted;  // SendMsg results
    std::vector<unsigned> received;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OrderCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const OrderCase& c, std::ostream* out)
{
    *out << c.name;
}

class MsgQueOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(MsgQueOrder, ReceivesInTheQueuesOrder)
{
    const OrderCase& c = GetParam();
    CMsgQue queue("order", 16);
    std::vector<int> accepted;
    for (const Send& send : c.sends)
        accepted.push_back(queue.SendMsg(send.msg, send.msg * 10, send.msg * 100, send.priority));
    EXPECT_EQ(accepted, c.accepted);

    std::vector<unsigned> received;
    tagXMSG msg;
    // Polling ends the loop at the first empty receive; a waiting receive would hang there.
    while (queue.RecvMsg(&msg, 0) == 1) {
        EXPECT_EQ(msg.param1, msg.msg * 10);
        EXPECT_EQ(msg.param2, msg.msg * 100ul);
        received.push_back(msg.msg);
    }
    EXPECT_EQ(received, c.received);
    EXPECT_EQ(queue.GetMsgCount(), 0);
}

// The expected orders are those of one list where priority 0 goes to the front and priority 1 to
// the back. For the sends 21 (1), 11 (0), 22 (1), 12 (0) the list grows as 21; then 11, 21; then
// 11, 21, 22; then 12, 11, 21, 22. Another priority is refused and leaves the list unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, MsgQueOrder,
    testing::Values(
        OrderCase{
            "NormalMessagesNewestFirst", {{11, 0}, {12, 0}, {13, 0}}, {1, 1, 1}, {13, 12, 11}},
        OrderCase{"QuitAfterNormalComesLast",
                  {{11, 0}, {12, 0}, {XMSG_QUIT, 1}},
                  {1, 1, 1},
                  {12, 11, XMSG_QUIT}},
        OrderCase{"UrgentMessagesOldestFirstAfterNormal",
                  {{21, 1}, {11, 0}, {22, 1}, {12, 0}},
                  {1, 1, 1, 1},
                  {12, 11, 21, 22}},
        OrderCase{"PriorityTwoIsRefused", {{11, 0}, {31, 2}, {12, 0}}, {1, 0, 1}, {12, 11}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST(MsgQue, FullQueueRefusesUntilOneIsReceived)
{
    CMsgQue queue("small", 2);
    EXPECT_EQ(queue.SendMsg(1, 0, 0, 0), 1);
    // Normal and urgent messages count towards the same limit, so this one fills the queue.
    EXPECT_EQ(queue.SendMsg(2, 0, 0, 1), 1);
    EXPECT_EQ(queue.SendMsg(3, 0, 0, 0), 0);
    EXPECT_EQ(queue.GetMsgCount(), 2);
    tagXMSG msg;
    ASSERT_EQ(queue.RecvMsg(&msg, 0), 1);
    EXPECT_EQ(queue.SendMsg(3, 0, 0, 0), 1);

    // The limit can be raised while messages are queued. Two are held here, so a limit of 3 leaves
    // room for exactly one more.
    queue.SetMsgSize(3);
    EXPECT_EQ(queue.GetMsgSize(), 3);
    EXPECT_EQ(queue.SendMsg(4, 0, 0, 0), 1);
    EXPECT_EQ(queue.SendMsg(5, 0, 0, 0), 0);
}

TEST(MsgQue, EmptyReceiveWithoutWaitLeavesTheSemaphoreAlone)
{
    CMsgQue queue("empty", 4);
    tagXMSG msg;
    EXPECT_EQ(queue.RecvMsg(&msg, 0), 0);
    EXPECT_EQ(queue.RecvMsg(&msg, 0), 0);
    // The semaphore still equals the count: one message gives exactly one blocking receive.
    ASSERT_EQ(queue.SendMsg(5, 0, 0, 0), 1);
    // This would hang if one of the polls above had used up the token of the message.
    EXPECT_EQ(queue.RecvMsg(&msg, 1), 1);
    EXPECT_EQ(msg.msg, 5u);
    EXPECT_EQ(queue.RecvMsg(&msg, 0), 0);
}

TEST(MsgQue, QuitStopsAcceptingButKeepsWhatIsQueued)
{
    CMsgQue queue("quit", 4);
    ASSERT_EQ(queue.SendMsg(1, 0, 0, 0), 1);
    // One of four places is taken, so the refusals below come from the quit state and not from a
    // full queue. Even a quit message is refused by then.
    queue.QuitMsg();
    EXPECT_EQ(queue.SendMsg(2, 0, 0, 0), 0);
    EXPECT_EQ(queue.SendMsg(XMSG_QUIT, 0, 0, 1), 0);
    tagXMSG msg;
    ASSERT_EQ(queue.RecvMsg(&msg, 0), 1);
    EXPECT_EQ(msg.msg, 1u);
}

TEST(MsgQue, ClearDropsEverythingAndKeepsCountAndSemaphoreEqual)
{
    CMsgQue queue("clear", 8);
    // The remainder alternates the priority: 0, 2 and 4 go in as normal messages, 1 and 3 as
    // urgent ones, so the clear has to remove both kinds.
    for (unsigned i = 0; i < 5; ++i)
        ASSERT_EQ(queue.SendMsg(i, 0, 0, i % 2), 1);
    queue.ClearMsg();
    EXPECT_EQ(queue.GetMsgCount(), 0);
    tagXMSG msg;
    EXPECT_EQ(queue.RecvMsg(&msg, 0), 0);
    ASSERT_EQ(queue.SendMsg(9, 0, 0, 0), 1);
    EXPECT_EQ(queue.RecvMsg(&msg, 1), 1);
    EXPECT_EQ(msg.msg, 9u);
}

TEST(MsgQue, MessageCarriesTheTimeItWasQueued)
{
    vxtest::FakeClock clock;
    // The stamp is in milliseconds: 1234 s and 567000000 ns make 1234 * 1000 + 567 = 1234567.
    clock.setMonotonic({1234, 567000000});
    CMsgQue queue("time", 4);
    ASSERT_EQ(queue.SendMsg(1, 0, 0, 0), 1);
    // Moving the clock between send and receive tells the two moments apart; a stamp taken on
    // receipt would read 1239567.
    clock.advance(5s);
    tagXMSG msg;
    ASSERT_EQ(queue.RecvMsg(&msg, 0), 1);
    EXPECT_EQ(msg.time, 1234567u);
}

// A taker blocked on an empty queue gets what is given afterwards.
void expectBlockedTakerGetsTheGift(const std::function<unsigned()>& take,
                                   const std::function<void()>& give, unsigned expected)
{
    // Zero stands for nothing taken, and the takers return it on failure, so the expected value
    // must not be 0.
    std::atomic<unsigned> got{0};
    std::thread taker([&] { got = take(); });
    std::this_thread::sleep_for(10ms);  // most likely blocked by now; correct either way
    give();
    // A wake-up that gets lost shows as a hang in this join, not as a failed comparison.
    taker.join();
    EXPECT_EQ(got, expected);
}

TEST(MsgQue, BlockedReceiverWakesOnSend)
{
    CMsgQue queue("wake", 4);
    expectBlockedTakerGetsTheGift(
        [&] {
            tagXMSG msg;
            return queue.RecvMsg(&msg, 1) == 1 ? msg.msg : 0u;
        },
        [&] { queue.SendMsg(42, 0, 0, 0); }, 42);
}

// Waiting and polling receivers together: a polling receive never blocks (the queue's mutex
// stays free for everybody), and every message is taken exactly once.
TEST(MsgQue, WaitingAndPollingReceiversShareTheQueue)
{
    const unsigned kSenders = 3;
    const unsigned kPerSender = 2000;
    const unsigned kTotal = kSenders * kPerSender;
    CMsgQue queue("shared", 64);
    std::atomic<unsigned> taken{0};
    std::atomic<bool> done{false};
    // Sized before the threads start, one list per receiver. Each thread appends only to its own
    // list, so no lock is needed, and the lists are read after all joins.
    std::vector<std::vector<unsigned>> seen(4);

    // Message 0 is free to serve as the end mark because the senders number theirs from 1: s *
    // 2000 + i runs from 1 to 6000.
    auto waiting = [&](int index) {
        tagXMSG msg;
        while (queue.RecvMsg(&msg, 1) == 1 && msg.msg != 0) {
            seen[index].push_back(msg.msg);
            ++taken;
        }
    };
    auto polling = [&](int index) {
        tagXMSG msg;
        while (!done) {
            if (queue.RecvMsg(&msg, 0) == 1) {
                seen[index].push_back(msg.msg);
                ++taken;
            }
        }
    };
    std::vector<std::thread> waiters;
    waiters.emplace_back(waiting, 0);
    waiters.emplace_back(waiting, 1);
    std::vector<std::thread> pollers;
    pollers.emplace_back(polling, 2);
    pollers.emplace_back(polling, 3);

    std::vector<std::thread> senders;
    for (unsigned s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (unsigned i = 1; i <= kPerSender; ++i) {
                // The queue holds 64 messages against 6000 sent, so refusals are expected and the
                // same message is tried again until it fits.
                while (queue.SendMsg(s * kPerSender + i, 0, 0, 0) == 0)
                    std::this_thread::yield();
            }
        });
    }
    for (std::thread& sender : senders)
        sender.join();
    ASSERT_TRUE(vxtest::eventually([&] { return taken == kTotal; }));
    // The pollers are stopped and joined before any end mark is sent. A poller still running could
    // take a 0 meant for a waiting receiver, which would then block for good.
    done = true;
    for (std::thread& poller : pollers)
        poller.join();
    // Message 0 ends each waiting receiver.
    for (size_t i = 0; i < waiters.size(); ++i)
        ASSERT_EQ(queue.SendMsg(0, 0, 0, 1), 1);
    for (std::thread& waiter : waiters)
        waiter.join();

    // Both numbers are needed. One message lost and another taken twice still gives a count of
    // 6000, but only 5999 different values.
    std::set<unsigned> all;
    size_t count = 0;
    for (const auto& list : seen) {
        all.insert(list.begin(), list.end());
        count += list.size();
    }
    EXPECT_EQ(count, kTotal);
    EXPECT_EQ(all.size(), kTotal);
}

// Marks the first and last byte of the data, so that a copy which stops early is caught by
// drain(). Task 11 carries 11 in front and 12 at the end. Clearing the whole struct first leaves
// no uninitialised bytes to be copied.
tagTASK task(uint32_t id)
{
    tagTASK t;
    memset(&t, 0, sizeof(t));
    t.id = id;
    t.data[0] = static_cast<unsigned char>(id);
    t.data[sizeof(t.data) - 1] = static_cast<unsigned char>(id + 1);
    return t;
}

// Takes tasks by polling until none is left and returns their ids in the order taken. The marks
// are compared after the same narrowing to a byte as in task(), so ids above 255 would match as
// well.
std::vector<uint32_t> drain(CTaskQue& queue)
{
    std::vector<uint32_t> ids;
    tagTASK out;
    while (queue.GetTask(&out, 0) == 1) {
        EXPECT_EQ(out.data[0], static_cast<unsigned char>(out.id));
        EXPECT_EQ(out.data[sizeof(out.data) - 1], static_cast<unsigned char>(out.id + 1));
        ids.push_back(out.id);
    }
    return ids;
}

TEST(TaskQue, AppendedTasksInOrderAndAPushedTaskFirst)
{
    CTaskQue queue("order", 8);
    for (uint32_t id : {11u, 12u, 13u}) {
        tagTASK t = task(id);
        ASSERT_NE(queue.PutTask(&t, 1), nullptr);
    }
    tagTASK first = task(XTASK_QUIT);
    // With 0 as second argument the task goes ahead of the three appended with 1.
    ASSERT_NE(queue.PutTask(&first, 0), nullptr);
    EXPECT_EQ(drain(queue), (std::vector<uint32_t>{XTASK_QUIT, 11, 12, 13}));
}

TEST(TaskQue, FullQueueRefusesWithALine)
{
    CTaskQue queue("tq", 2);
    tagTASK t = task(5);
    ASSERT_NE(queue.PutTask(&t, 1), nullptr);
    ASSERT_NE(queue.PutTask(&t, 1), nullptr);
    // Capturing starts after the two accepted puts, so the text compared is that of the refusal
    // alone.
    testing::internal::CaptureStderr();
    EXPECT_EQ(queue.PutTask(&t, 1), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tq PutTask() Max Tasks(2) Reached.\n");
    EXPECT_EQ(drain(queue).size(), 2u);
}

// Eight threads race for two places in each of 100 rounds. If the check for room and the insertion
// were not one step, several putters could pass the check together and a round would end with more
// than two tasks.
TEST(TaskQue, ConcurrentPuttersNeverQueueMoreThanTheMaximum)
{
    const int kPutters = 8;
    const int kRounds = 100;
    std::atomic<int> round{0};
    std::atomic<int> done{0};
    CTaskQue* queue = nullptr;
    std::vector<std::thread> putters;
    testing::internal::CaptureStderr();  // the refusals' lines
    for (int p = 0; p < kPutters; ++p) {
        putters.emplace_back([&, p] {
            tagTASK t = task(static_cast<uint32_t>(p + 1));
            for (int r = 1; r <= kRounds; ++r) {
                // Spinning on the round number releases the putters nearly together, which makes
                // the race likely.
                while (round < r)
                    std::this_thread::yield();
                queue->PutTask(&t, 1);
                ++done;
            }
        });
    }
    size_t mostQueued = 0;
    for (int r = 1; r <= kRounds; ++r) {
        CTaskQue each("max2", 2);
        queue = &each;
        // The queue pointer is a plain variable. It is set before this atomic store and read by
        // the putters only after they see the new round, so they get the new queue.
        round = r;  // all putters at once
        // The counter runs on over the rounds, so round 3 waits for 24. It is raised after PutTask
        // returns, so no putter still uses the queue when it is drained and then destroyed at the
        // end of the pass.
        while (done < kPutters * r)
            std::this_thread::yield();
        mostQueued = std::max(mostQueued, drain(each).size());
    }
    for (std::thread& putter : putters)
        putter.join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(mostQueued, 2u);
}

TEST(TaskQue, EmptyGetWithoutWaitIsSilent)
{
    CTaskQue queue("empty", 2);
    tagTASK out;
    testing::internal::CaptureStderr();
    EXPECT_EQ(queue.GetTask(&out, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TaskQue, SixtyFourthTaskAllocatesASecondChunk)
{
    CTaskQue queue("chunks", 1000);
    // Kept as char pointers so that the address arithmetic below counts in bytes.
    std::vector<const char*> nodes;
    for (uint32_t id = 1; id <= 64; ++id) {
        tagTASK t = task(id);
        CTaskNode* node = queue.PutTask(&t, 1);
        ASSERT_NE(node, nullptr);
        nodes.push_back(reinterpret_cast<const char*>(node));
    }
    // The first chunk hands out its nodes 1 to 63; node 0 links the chunks.
    const char* lowest = *std::min_element(nodes.begin(), nodes.begin() + 63);
    // The lowest address handed out is node 1, so the chunk begins one node before it.
    const char* chunkStart = lowest - sizeof(CTaskNode);
    const char* chunkEnd = chunkStart + CTaskNodeManager::kChunkNodes * sizeof(CTaskNode);
    for (int i = 0; i < 63; ++i) {
        EXPECT_GE(nodes[i], lowest);
        EXPECT_LT(nodes[i], chunkEnd);
    }
    // The second chunk may lie on either side of the first in memory, so both directions are
    // accepted.
    EXPECT_TRUE(nodes[63] < chunkStart || nodes[63] >= chunkEnd);
    std::vector<uint32_t> ids = drain(queue);
    ASSERT_EQ(ids.size(), 64u);
    // The order must also hold across the boundary between the two chunks.
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(ids[i], i + 1);
}

TEST(TaskQue, TakenNodesAreReused)
{
    CTaskQue queue("reuse", 4);
    tagTASK t = task(1);
    CTaskNode* first = queue.PutTask(&t, 1);
    ASSERT_EQ(drain(queue).size(), 1u);
    // The same address shows that the emptied node is used again before a fresh one from the
    // chunk. The old pointer is only compared, not followed.
    EXPECT_EQ(queue.PutTask(&t, 1), first);
}

TEST(TaskQue, BlockedGetterWakesOnPut)
{
    CTaskQue queue("wake", 4);
    tagTASK t = task(77);
    // The getter returns the task's id, so 77 also shows that the content arrived and not just the
    // wake-up.
    expectBlockedTakerGetsTheGift(
        [&] {
            tagTASK out;
            return queue.GetTask(&out, 1) == 1 ? out.id : 0u;
        },
        [&] { queue.PutTask(&t, 1); }, 77);
}

}  // namespace
