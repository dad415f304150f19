/*
 * Checks how CThread and the plain thread_* functions behave when threads are started, stopped,
 * restarted and named, and when they wait on queues. Worker derives from CThread and counts its
 * runs in atomics, which the tests read from outside while the thread is alive. Typically a test
 * sets a body, starts the worker, polls a counter with eventually(), stops it with
 * DestroyThread(1, 1) and compares the counters. The body has to be set before the start, since
 * ThreadProc reads it without a lock, and locals it captures by reference must outlive the run.
 */
#include "Polling.h"
#include "Thread.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vxtest::eventually;

// A worker that counts its runs and how many of them are inside ThreadProc at once. A run does
// what `body` says (given the run number, from 1); without one it loops while running.
class Worker : public CThread {
public:
    explicit Worker(const char* name = "Worker", unsigned char detached = 0, int msgQue = 0,
                    int taskQue = 0)
        : CThread(detached, msgQue, taskQue, name)
    {
    }

    bool running() const { return m_bRunning != 0; }
    void loopWhileRunning()
    {
        // Polls the base class flag, so a stop is noticed about a millisecond later without any
        // message in a queue.
        while (m_bRunning)
            std::this_thread::sleep_for(1ms);
    }

    std::function<void(Worker&, int run)> body;
    std::atomic<int> runs{0};
    std::atomic<int> inside{0};
    // High-water mark of `inside`: a value of 1 after many restarts shows that no two runs
    // overlapped.
    std::atomic<int> mostInside{0};
    std::atomic<int> threadId{0};

protected:
    void ThreadProc() override
    {
        int now = ++inside;
        int most = mostInside;
        // A failed exchange reloads `most`, so the loop ends as soon as this thread has stored its
        // value or another has stored one at least as high. With now = 2 and most = 1 it stores 2.
        while (now > most && !mostInside.compare_exchange_weak(most, now)) {
        }
        // Set before `runs` goes up, so a test that has seen runs == 1 can read the id at once.
        threadId = static_cast<int>(gettid());
        int run = ++runs;
        if (body)
            body(*this, run);
        else
            loopWhileRunning();
        --inside;
    }
};

// Counts the threads of this process: Linux keeps one directory per thread in /proc/self/task,
// named by its id. The dot check drops "." and "..", and -1 means the directory could not be
// opened.
int taskCount()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return -1;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(dir);
    return count;
}

TEST(CThread, StopFollowedAtOnceByStartNeverRunsTwoThreadProc)
{
    Worker worker;
    worker.body = [](Worker& self, int) {
        self.loopWhileRunning();
        std::this_thread::sleep_for(3ms);  // a slow exit path widens the window
    };
    const int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        // Each start has to produce a run, even when the stop arrives before ThreadProc has begun;
        // the body then finds the flag cleared and goes straight to its sleep. That is why 40
        // rounds and the last start add up to exactly 41 runs.
        ASSERT_EQ(worker.CreateThread(0), 1);
        // Half of the stops do not wait: the next start must wait for that run itself.
        EXPECT_EQ(worker.DestroyThread(round % 2 == 0 ? 0 : 1, 1), 1);
        // Holds after a stop that does not wait too, while the old run may still be in its 3 ms
        // sleep: a result of 1 does not prove that ThreadProc has returned.
        EXPECT_EQ(worker.IsThreadOver(), 1);
    }
    ASSERT_EQ(worker.CreateThread(0), 1);
    worker.DestroyThread(1, 1);
    EXPECT_EQ(worker.runs, kRounds + 1);
    EXPECT_EQ(worker.mostInside, 1);
    EXPECT_EQ(worker.inside, 0);
}

TEST(CThread, DestroyFromInsideThreadProcReturnsAndTheObjectStartsAgain)
{
    Worker worker;
    std::atomic<int> selfResult{0};
    std::atomic<bool> stillRunning{true};
    std::atomic<bool> returned{false};
    worker.body = [&](Worker& self, int run) {
        if (run == 1) {
            // A waiting stop called by the worker itself cannot wait for its own end, so it has to
            // return at once with the running flag cleared.
            selfResult = self.DestroyThread(1, 1);
            stillRunning = self.running();
            // Set last, so both results are in place when the polling test sees it.
            returned = true;
            return;
        }
        self.loopWhileRunning();
    };
    ASSERT_EQ(worker.CreateThread(0), 1);
    ASSERT_TRUE(eventually([&] { return returned.load(); }));
    EXPECT_EQ(selfResult, 1);
    EXPECT_FALSE(stillRunning);
    EXPECT_EQ(worker.IsThreadOver(), 1);

    // The first run may still be leaving ThreadProc here; mostInside == 1 at the end shows that
    // the second run waited for it.
    ASSERT_EQ(worker.CreateThread(0), 1);
    ASSERT_TRUE(eventually([&] { return worker.runs == 2; }));
    EXPECT_EQ(worker.IsThreadOver(), 0);
    EXPECT_EQ(worker.DestroyThread(1, 1), 1);
    EXPECT_EQ(worker.inside, 0);
    EXPECT_EQ(worker.mostInside, 1);
}

// The owner may delete the object once a waiting stop has returned, even when the worker
// stopped itself first and is still on its way out.
TEST(CThread, WaitingStopAfterTheWorkerStoppedItselfWaitsUntilItHasLeft)
{
    auto* worker = new Worker("Mailbox", 0, 8, 0);
    std::atomic<bool> stoppedItself{false};
    std::atomic<bool> left{false};
    worker->body = [&](Worker& self, int) {
        self.DestroyThread(1, 1);
        stoppedItself = true;
        std::this_thread::sleep_for(30ms);  // still inside, with the object in use
        EXPECT_FALSE(self.running());
        // Written after the sleep, so finding it false after the outer stop would mean that the
        // stop came back early, before the object could be deleted.
        left = true;
    };
    ASSERT_EQ(worker->CreateThread(0), 1);
    ASSERT_TRUE(eventually([&] { return stoppedItself.load(); }));
    EXPECT_EQ(worker->DestroyThread(1, 1), 1);
    EXPECT_TRUE(left) << "the stop returned while the worker was still running";
    delete worker;
}

TEST(CThread, TwoWaitingStopsAtOnceBothReturnOnceTheThreadHasEnded)
{
    // Allocated on the heap so that the failure branch can return without destroying an object
    // that a stuck stop still uses.
    auto* worker = new Worker;
    std::atomic<bool> left{false};
    worker->body = [&](Worker& self, int) {
        self.loopWhileRunning();
        std::this_thread::sleep_for(30ms);  // both stops are waiting by now
        left = true;
    };
    ASSERT_EQ(worker->CreateThread(0), 1);
    ASSERT_TRUE(eventually([&] { return worker->runs == 1; }));
    std::atomic<int> returned{0};
    std::atomic<int> returnedAfterTheEnd{0};
    auto stop = [&] {
        worker->DestroyThread(1, 1);
        // Counts a stop only if the run had already ended when that stop returned.
        if (left)
            ++returnedAfterTheEnd;
        // Raised last, so returned == 2 means that returnedAfterTheEnd is final as well.
        ++returned;
    };
    std::thread first(stop);
    std::thread second(stop);
    bool bothReturned = eventually([&] { return returned == 2; });
    if (!bothReturned) {
        // The stuck stop keeps its thread and the object.
        first.detach();
        second.detach();
        FAIL() << "a waiting stop never returned";
    }
    first.join();
    second.join();
    EXPECT_EQ(returnedAfterTheEnd, 2);
    EXPECT_EQ(worker->IsThreadOver(), 1);
    delete worker;
}

TEST(CThread, StartsAndStopsFromTwoThreadsAtOnceRunOneAtATimeAndJoinEveryThread)
{
    Worker worker;
    // Each round the two threads start and stop the worker at the same moment.
    const int kRounds = 300;
    std::atomic<int> round{0};
    std::atomic<int> done{0};
    // Builds a thread that waits for each round number, runs its step once and reports in `done`.
    // The step is captured by value because the parameter is gone when this lambda returns, while
    // the new thread still needs it.
    auto each = [&](std::function<void(int)> step) {
        return std::thread([&, step] {
            for (int r = 1; r <= kRounds; ++r) {
                while (round < r)
                    std::this_thread::yield();
                step(r);
                ++done;
            }
        });
    };
    std::thread starter = each([&](int) { worker.CreateThread(0); });
    // Every fourth stop does not wait, which leaves a run on its way out for a later start to deal
    // with.
    std::thread stopper = each([&](int r) { worker.DestroyThread(r % 4 == 0 ? 0 : 1, 1); });
    for (int r = 1; r <= kRounds; ++r) {
        round = r;
        // Both threads must report before the next round opens: done reaches 2 after round 1 and
        // 600 after round 300.
        while (done < 2 * r)
            std::this_thread::yield();
    }
    starter.join();
    stopper.join();
    // If the start came after the stop in the last round, a run is still alive, so one more
    // waiting stop is needed before the counters are compared.
    EXPECT_EQ(worker.DestroyThread(1, 1), 1);
    EXPECT_EQ(worker.IsThreadOver(), 1);
    EXPECT_EQ(worker.inside, 0);
    EXPECT_EQ(worker.mostInside, 1);
}

TEST(CThread, SecondCreateThreadMakesNoSecondThread)
{
    Worker worker;
    int before = taskCount();
    ASSERT_EQ(worker.CreateThread(0), 1);
    ASSERT_TRUE(eventually([&] { return worker.runs == 1; }));
    int id = worker.GetThreadID();
    EXPECT_EQ(worker.CreateThread(0), 1);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(worker.runs, 1);
    // The baseline was taken before the first start, so exactly one extra task shows that the
    // second call reused the living thread.
    EXPECT_EQ(taskCount(), before + 1);
    EXPECT_EQ(worker.GetThreadID(), id);
    EXPECT_EQ(worker.GetThreadID(), worker.threadId);
    worker.DestroyThread(1, 1);
    // The kernel may remove the task entry slightly after the thread has been joined, so the count
    // is polled.
    EXPECT_TRUE(eventually([&] { return taskCount() == before; }));
}

TEST(CThread, LongNameIsCutTo63CharactersInTheObjectAnd15InTheKernel)
{
    const std::string name(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_+=!?@#");
    ASSERT_EQ(name.size(), 70u);
    Worker worker(name.c_str());
    EXPECT_EQ(std::string(worker.GetThreadName()), name.substr(0, 63));

    std::string kernelName;
    std::mutex mutex;
    worker.body = [&](Worker& self, int) {
        // PR_GET_NAME fills up to 16 bytes including the terminator, which leaves 15 characters
        // for the name.
        char buffer[17] = {};
        prctl(PR_GET_NAME, buffer, 0, 0, 0);
        {
            std::lock_guard<std::mutex> lock(mutex);
            kernelName = buffer;
        }
        self.loopWhileRunning();
    };
    ASSERT_EQ(worker.CreateThread(0), 1);
    ASSERT_TRUE(eventually([&] { return worker.runs == 1; }));
    // runs == 1 is set before the body stores the name, so it is this waiting stop that makes
    // kernelName complete for the comparison.
    worker.DestroyThread(1, 1);
    EXPECT_EQ(kernelName, name.substr(0, 15));
}

TEST(CThread, NeverStartedObjectHasNothingToStop)
{
    Worker worker;
    EXPECT_EQ(worker.IsThreadOver(), 1);
    EXPECT_EQ(worker.GetThreadID(), 0);
    // With no thread to signal or wait for, both kinds of stop still report success.
    EXPECT_EQ(worker.SignalQuit(), 1);
    EXPECT_EQ(worker.DestroyThread(1, 1), 1);
    EXPECT_EQ(worker.runs, 0);
}

TEST(CThread, FailedCreationReportsAndLeavesTheObjectStartable)
{
    Worker worker;
    testing::internal::CaptureStderr();
    // Linux accepts 1 to 99 for SCHED_FIFO. The refused start has to leave the object as if it had
    // never been started, or the ordinary start below would not work.
    EXPECT_EQ(worker.CreateThread(100000), 0);  // no such real-time priority
    std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("thread_create(): "), std::string::npos) << error;
    EXPECT_EQ(worker.IsThreadOver(), 1);
    EXPECT_FALSE(worker.running());

    ASSERT_EQ(worker.CreateThread(0), 1);
    ASSERT_TRUE(eventually([&] { return worker.runs == 1; }));
    worker.DestroyThread(1, 1);
}

TEST(CThread, RealTimePriorityRunsFirstInFirstOut)
{
    Worker worker;
    const int priority = sched_get_priority_min(SCHED_FIFO);
    std::atomic<int> policy{-1};
    std::atomic<int> runPriority{-1};
    worker.body = [&](Worker& self, int) {
        int p;
        struct sched_param param;
        pthread_getschedparam(pthread_self(), &p, &param);
        runPriority = param.sched_priority;
        // Stored after runPriority because the test polls `policy` and then reads both.
        policy = p;
        self.loopWhileRunning();
    };
    testing::internal::CaptureStderr();
    int created = worker.CreateThread(priority);
    std::string error = testing::internal::GetCapturedStderr();
    // Real-time scheduling usually needs a privilege or a resource limit, so a refusal skips the
    // test, with the captured error as the reason.
    if (!created)
        GTEST_SKIP() << "this process may not use real-time scheduling: " << error;
    ASSERT_TRUE(eventually([&] { return policy != -1; }));
    worker.DestroyThread(1, 1);
    EXPECT_EQ(policy, SCHED_FIFO);
    EXPECT_EQ(runPriority, priority);
}

TEST(CThread, WaitingStopOfDetachedObjectReturnsAndItRunsOnlyOnce)
{
    Worker worker("Detached", 1);
    ASSERT_EQ(worker.CreateThread(0), 1);
    ASSERT_TRUE(eventually([&] { return worker.runs == 1; }));
    EXPECT_EQ(worker.DestroyThread(1, 1), 1);
    // The stop of a detached worker is not relied on to wait for the end of the run, so the
    // counter is polled instead.
    ASSERT_TRUE(eventually([&] { return worker.inside == 0; }));

    testing::internal::CaptureStderr();
    EXPECT_EQ(worker.CreateThread(0), 0);
    std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("already ran"), std::string::npos) << error;
    EXPECT_EQ(worker.runs, 1);
}

TEST(CThread, StopWakesAWorkerBlockedOnItsQueues)
{
    Worker worker("Queued", 0, 8, 8);
    std::mutex mutex;
    std::vector<unsigned> messages;
    std::atomic<unsigned> task{0};
    worker.body = [&](Worker& self, int) {
        tagXMSG msg;
        do {
            // Blocks until a message comes. A failed ASSERT leaves just this lambda, and
            // ThreadProc still lowers `inside`.
            ASSERT_EQ(self.RecvMsg(&msg, 1), 1);
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(msg.msg);
        } while (msg.msg != XMSG_QUIT);
        tagTASK quit;
        // The worker blocks a second time, now on the task queue, so one stop has to post a quit
        // entry to both queues.
        ASSERT_EQ(self.GetTask(&quit, 1), 1);
        task = quit.id;
    };
    ASSERT_EQ(worker.CreateThread(0), 1);
    EXPECT_EQ(worker.SendMsg(7, 70, 700, 0), 1);
    // Waiting until 7 has been received fixes the expected order: 7 first, then the quit message
    // of the stop.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !messages.empty();
    }));
    EXPECT_EQ(worker.DestroyThread(1, 1), 1);
    EXPECT_EQ(messages, (std::vector<unsigned>{7, XMSG_QUIT}));
    EXPECT_EQ(task, unsigned{XTASK_QUIT});
}

TEST(CThread, RunEndClearsItsMessageQueue)
{
    Worker worker("Mailbox", 0, 8, 0);
    ASSERT_EQ(worker.CreateThread(0), 1);
    // The default body never receives, so messages 11, 12 and 13 stay queued until the run ends.
    for (unsigned i = 1; i <= 3; ++i)
        EXPECT_EQ(worker.SendMsg(10 + i, 0, 0, 0), 1);
    EXPECT_EQ(worker.GetMsgCount(), 3);
    worker.DestroyThread(1, 1);
    EXPECT_EQ(worker.GetMsgCount(), 0);
}

TEST(CThread, QueueOperationsWithoutQueuesDoNothing)
{
    Worker worker;
    tagXMSG msg;
    tagTASK task = {};
    EXPECT_EQ(worker.SendMsg(5, 0, 0, 0), 0);
    EXPECT_EQ(worker.RecvMsg(&msg, 0), 0);
    EXPECT_EQ(worker.GetMsgCount(), 0);
    EXPECT_EQ(worker.PutTask(&task, 1), 0);
    EXPECT_EQ(worker.GetTask(&task, 0), 0);
}

TEST(PlainThread, JoinedFromOutsideDetachedFromInside)
{
    // Static because the thread functions are passed as plain function pointers, so their lambdas
    // can capture nothing.
    static std::atomic<int> ran{0};
    static std::atomic<int> selfResult{-1};
    ran = 0;
    unsigned long handle = 0;
    ASSERT_EQ(thread_create(
                  &handle, [](void*) -> int { return ++ran, 0; }, nullptr),
              0);
    EXPECT_EQ(thread_isself(handle), 0);
    EXPECT_EQ(thread_destroy(handle), 0);  // join
    EXPECT_EQ(ran, 1);

    ASSERT_EQ(thread_create(
                  &handle,
                  [](void*) -> int {
                      // A thread cannot join itself, so destroying its own handle detaches it. The
                      // value -2 would mean that thread_isself() did not recognise the caller, and
                      // -1 that the thread has not got this far.
                      selfResult =
                          thread_isself(thread_self()) ? thread_destroy(thread_self()) : -2;
                      return 0;
                  },
                  nullptr),
              0);
    EXPECT_TRUE(eventually([&] { return selfResult != -1; }));
    EXPECT_EQ(selfResult, 0);  // detached itself
}

}  // namespace
