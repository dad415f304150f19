/*
 * Runs the event poller against real pipes and checks what its loop does with descriptors, queued
 * tasks, stops and broken epoll states. A test registers the read end of a pipe, starts the loop
 * in a second thread and writes a byte; the handler drains the pipe and raises an atomic that the
 * test polls with a time limit. Start has to come before the loop runs, since a stop flag left set
 * makes it return at once. Tests of failures inside epoll find the poller's own descriptor through
 * /proc and so depend on Linux.
 */
#include "EventPoller.h"

#include <gtest/gtest.h>

#include "Polling.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vxtest::eventually;

// A pipe to register with the poller: signal() makes its read end readable, drain() empties it.
struct Pipe {
    Pipe()
    {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        readFd = fds[0];
        writeFd = fds[1];
        // Non-blocking, so that drain() ends with a failed read once the pipe is empty instead of
        // hanging the loop thread.
        fcntl(readFd, F_SETFL, O_NONBLOCK);
    }
    ~Pipe()
    {
        close(readFd);
        close(writeFd);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    void signal() const { EXPECT_EQ(write(writeFd, "x", 1), 1); }
    static void drain(int fd)
    {
        char bytes[64];
        while (read(fd, bytes, sizeof(bytes)) > 0) {
        }
    }

    int readFd;
    int writeFd;
};

// A handler that empties its descriptor and counts its calls.
EventPoller::EventHandler drainAndCount(std::atomic<int>& calls)
{
    // The counter is held by reference and must outlive the handler. It is raised after the drain,
    // so a test that sees the new count knows that the pipe has been read empty.
    return [&calls](int fd) {
        Pipe::drain(fd);
        calls++;
    };
}

// The epoll descriptors open in this process.
std::set<int> epollDescriptors()
{
    std::set<int> found;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return found;
    while (dirent* entry = readdir(dir)) {
        char target[64] = {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        // readlink does not terminate its result; the zeroed array and the byte held back from the
        // length do that.
        if (readlink(path.c_str(), target, sizeof(target) - 1) > 0 &&
            std::string(target) == "anon_inode:[eventpoll]")
            found.insert(std::atoi(entry->d_name));
    }
    closedir(dir);
    return found;
}

// Whether the epoll set epfd watches descriptor fd (the kernel lists it in the set's fdinfo).
bool watches(int epfd, int fd)
{
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(epfd));
    std::string line;
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        std::string key;
        int watched = -1;
        // A watched descriptor has a line that starts with "tfd:" and its number. Other lines,
        // such as "pos:", may parse as well but fail the key comparison.
        if (fields >> key >> watched && key == "tfd:" && watched == fd)
            return true;
    }
    return false;
}

// A started poller whose loop runs in a thread of the test; stop() stops and joins it.
class Loop {
public:
    explicit Loop(std::shared_ptr<EventPoller> made = std::make_shared<EventPoller>())
        : poller(std::move(made))
    {
    }
    ~Loop() { stop(); }

    void run()
    {
        // Called before the thread exists. Inside the thread it could run after an early stop(),
        // clear the stop flag again and leave the join waiting.
        poller->Start();
        m_thread = std::thread([this] {
            // With true the loop runs in the calling thread and returns only when it ends, so the
            // flag below also tells of a loop that ended by itself.
            poller->RunLoop(true);
            m_ended = true;
        });
    }
    void stop()
    {
        // Makes stop() harmless before run() and when repeated, which the destructor relies on
        // after a test has stopped the loop itself.
        if (!m_thread.joinable())
            return;
        poller->Stop();
        m_thread.join();
    }
    // The flag is set when a loop ends and not reset by run(), so after a restart it still reports
    // the earlier end.
    bool ended() const { return m_ended; }

    // Runs a task on the loop and waits until it has run.
    bool roundTrip()
    {
        // The task shares ownership of the flag. If the wait gives up and the task runs later, it
        // still writes to live memory.
        auto done = std::make_shared<std::atomic<bool>>(false);
        poller->Async([done] { *done = true; }, false);
        return eventually([&] { return done->load(); });
    }

    std::shared_ptr<EventPoller> poller;

private:
    std::thread m_thread;
    std::atomic<bool> m_ended{false};
};

// A poller made here, with the number of its epoll descriptor.
struct PollerWithEpoll {
    PollerWithEpoll()
    {
        // The poller's descriptor is found by comparing the open epoll descriptors before and
        // after its construction. That holds only as long as no other thread opens an epoll set in
        // between.
        const std::set<int> before = epollDescriptors();
        poller = std::make_shared<EventPoller>();
        for (int fd : epollDescriptors()) {
            if (before.count(fd) == 0)
                epfd = fd;
        }
        EXPECT_GE(epfd, 0) << "the poller's epoll descriptor is not among /proc/self/fd";
    }
    std::shared_ptr<EventPoller> poller;
    int epfd = -1;
};

TEST(PipeWrap, RefusesNullBuffersAndEmptyLengthsAndNeverBlocks)
{
    PipeWrap pipe;
    char byte = 0;
    EXPECT_EQ(pipe.Write(nullptr, 1), -1);
    EXPECT_EQ(pipe.Write(&byte, 0), -1);
    EXPECT_EQ(pipe.Read(nullptr, 1), -1);
    EXPECT_EQ(pipe.Read(&byte, 0), -1);

    EXPECT_EQ(pipe.Read(&byte, 1), -1) << "an empty pipe reports no data at once";
    EXPECT_EQ(errno, EAGAIN);
    int written = 0;
    // A chunk of 4096 bytes is the size up to which Linux writes to a pipe in one piece. The loop
    // therefore ends on a full pipe with EAGAIN, not on a partial write.
    const std::vector<char> chunk(4096, 1);
    while (pipe.Write(chunk.data(), static_cast<int>(chunk.size())) > 0)
        written++;
    EXPECT_EQ(errno, EAGAIN) << "a full pipe reports so instead of blocking";
    EXPECT_GT(written, 0);
    std::vector<char> back(4096);
    EXPECT_EQ(pipe.Read(back.data(), 4096), 4096);
}

TEST(EventPoller, RunsTheHandlerOfAReadableDescriptorOnTheLoopThread)
{
    Loop loop;
    Pipe source;
    std::atomic<int> calls{0};
    std::atomic<bool> onLoopThread{false};
    ASSERT_EQ(loop.poller->AddEvent(source.readFd, EPOLLIN,
                                    [&](int fd) {
                                        Pipe::drain(fd);
                                        // Stored before the counter rises, so the test cannot see
                                        // the call counted with this flag still unset.
                                        onLoopThread = loop.poller->IsCurrentThread();
                                        calls++;
                                    }),
              0);
    loop.run();
    source.signal();
    ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
    EXPECT_TRUE(onLoopThread);
    EXPECT_FALSE(loop.poller->IsCurrentThread());
}

TEST(EventPoller, AddingADescriptorTwiceKeepsTheFirstHandler)
{
    Loop loop;
    Pipe source;
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    ASSERT_EQ(loop.poller->AddEvent(source.readFd, EPOLLIN, drainAndCount(first)), 0);
    EXPECT_EQ(loop.poller->AddEvent(source.readFd, EPOLLIN, [&](int) { second++; }), -1);
    EXPECT_EQ(loop.poller->AddEvent(-1, EPOLLIN, [&](int) { second++; }), -1);
    loop.run();
    source.signal();
    ASSERT_TRUE(eventually([&] { return first.load() == 1; }));
    // Gives the loop one more pass before the second counter is read, so a wrongly kept handler
    // has had its chance to run.
    ASSERT_TRUE(loop.roundTrip());
    EXPECT_EQ(second, 0);
}

TEST(EventPoller, DeletingADescriptorNeverAddedSucceeds)
{
    EventPoller poller;
    Pipe source;
    // Deleting a descriptor that was never added is no error. One that was added and then closed
    // is different: the tests further down expect -1 for it.
    EXPECT_EQ(poller.DeleteEvent(source.readFd), 0);
    EXPECT_EQ(poller.DeleteEvent(12345), 0);
}

TEST(EventPoller, DeletedAndModifiedDescriptorsNoLongerCallTheirHandler)
{
    Loop loop;
    Pipe deleted;
    Pipe muted;
    Pipe marker;
    std::atomic<int> calls{0};
    std::atomic<int> markers{0};
    auto count = drainAndCount(calls);
    ASSERT_EQ(loop.poller->AddEvent(deleted.readFd, EPOLLIN, count), 0);
    ASSERT_EQ(loop.poller->AddEvent(muted.readFd, EPOLLIN, count), 0);
    ASSERT_EQ(loop.poller->AddEvent(marker.readFd, EPOLLIN, drainAndCount(markers)), 0);
    EXPECT_EQ(loop.poller->DeleteEvent(deleted.readFd), 0);
    // The read end of a pipe does not become writable, so waiting for EPOLLOUT alone silences this
    // descriptor while it stays registered.
    EXPECT_EQ(loop.poller->ModifyEvent(muted.readFd, EPOLLOUT), 0);
    EXPECT_EQ(loop.poller->ModifyEvent(deleted.readFd, EPOLLIN), -1) << "no longer registered";
    loop.run();
    deleted.signal();
    muted.signal();
    // Signalled last, so when its handler has run the other two pipes were already readable and
    // the loop had reason to call them if it still could.
    marker.signal();
    ASSERT_TRUE(eventually([&] { return markers.load() == 1; }));
    ASSERT_TRUE(loop.roundTrip());
    EXPECT_EQ(calls, 0);
}

TEST(EventPoller, AsyncTasksRunOnTheLoopThreadInTheirOrder)
{
    Loop loop;
    loop.run();
    std::mutex mutex;
    std::vector<int> order;
    std::vector<bool> onLoop;
    for (int task = 1; task <= 3; task++) {
        // The second argument allows running at once, but only on the loop thread. These calls
        // come from the test thread, so the tasks are queued and keep the order 1, 2, 3.
        loop.poller->Async(
            [&, task] {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(task);
                onLoop.push_back(loop.poller->IsCurrentThread());
            },
            true);
    }
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return order.size() == 3;
    }));
    loop.stop();
    // The loop thread has been joined, so the vectors can be read without the mutex.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(onLoop, (std::vector<bool>{true, true, true}));
}

TEST(EventPoller, ATaskQueuedAtTheFrontRunsBeforeOlderOnes)
{
    Loop loop;
    std::vector<int> order;  // written on the loop thread only, read after the join
    loop.poller->Async([&] { order.push_back(1); }, false);
    loop.poller->Async([&] { order.push_back(2); }, false);
    // The last argument puts the task at the front. The loop is not running yet, so all three
    // tasks wait in the queue together and the order can only come from their places in it.
    loop.poller->AsyncInner([&] { order.push_back(0); }, false, true);
    loop.run();
    ASSERT_TRUE(loop.roundTrip());
    loop.stop();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(EventPoller, TasksAndHandlersMayQueueTasksAndChangeDescriptors)
{
    Loop loop;
    Pipe first;
    Pipe second;
    std::atomic<int> secondCalls{0};
    std::atomic<bool> nestedRan{false};
    std::atomic<bool> selfDeleted{false};
    ASSERT_EQ(loop.poller->AddEvent(
                  first.readFd, EPOLLIN,
                  [&](int fd) {
                      Pipe::drain(fd);
                      // Deletes itself and registers another descriptor, from inside a handler.
                      selfDeleted = loop.poller->DeleteEvent(fd) == 0;
                      loop.poller->AddEvent(second.readFd, EPOLLIN, [&](int other) {
                          Pipe::drain(other);
                          secondCalls++;
                      });
                      // Two levels of queueing: the handler queues a task, and that task queues
                      // another. The flag is set only if both were accepted from the loop thread
                      // and run.
                      loop.poller->Async(
                          [&] { loop.poller->Async([&] { nestedRan = true; }, false); }, false);
                  }),
              0);
    loop.run();
    first.signal();
    ASSERT_TRUE(eventually([&] { return nestedRan.load(); })) << "a task queued from a task";
    EXPECT_TRUE(selfDeleted);
    // Signalled only after the nested task has run, by which time the first handler has registered
    // this descriptor.
    second.signal();
    ASSERT_TRUE(eventually([&] { return secondCalls.load() == 1; }));
}

TEST(EventPoller, AHandlerDeletedWhileItRunsStaysAliveUntilItReturns)
{
    Loop loop;
    Pipe source;
    auto alive = std::make_shared<int>(1);
    std::weak_ptr<int> watch = alive;
    std::atomic<bool> aliveAfterDelete{false};
    std::atomic<bool> returned{false};
    ASSERT_EQ(loop.poller->AddEvent(source.readFd, EPOLLIN,
                                    [&, alive](int fd) {
                                        Pipe::drain(fd);
                                        loop.poller->DeleteEvent(fd);
                                        // Reads through the handler's own capture after the
                                        // handler was deleted. Had the poller destroyed it during
                                        // the call, this would touch freed memory.
                                        aliveAfterDelete = *alive == 1;
                                        returned = true;
                                    }),
              0);
    // Drops the test's own reference, leaving only copies held by the handler. The weak pointer
    // therefore expires exactly when the last copy of the handler is gone.
    alive.reset();
    loop.run();
    source.signal();
    ASSERT_TRUE(eventually([&] { return returned.load(); }));
    EXPECT_TRUE(aliveAfterDelete);
    EXPECT_TRUE(eventually([&] { return watch.expired(); })) << "released once it returned";
}

TEST(EventPoller, RunAtOnceOnTheLoopThreadPrintsHere)
{
    Loop loop;
    loop.run();
    std::atomic<bool> ranInside{false};
    std::atomic<bool> done{false};
    testing::internal::CaptureStderr();
    loop.poller->Async(
        [&] {
            bool inside = false;
            // The inner task may refer to a local variable because it runs before this call
            // returns. If it were queued instead, the variable could be gone by then and ranInside
            // would stay false.
            loop.poller->Async([&] { inside = true; }, true);
            ranInside = inside;
            done = true;
        },
        false);
    const bool finished = eventually([&] { return done.load(); });
    // The capture is ended before the first assertion, so a failing test does not leave stderr
    // redirected for those that follow.
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(ranInside) << "the inner task ran before Async returned";
    EXPECT_NE(printed.find("[DBG][EventPoller:AsyncInner:"), std::string::npos) << printed;
    EXPECT_NE(printed.find("]here\n"), std::string::npos) << printed;
}

TEST(EventPoller, AStoppedPollerReturnsAtOnceUntilStartedAgain)
{
    Loop loop;
    Pipe marker;
    std::atomic<int> markers{0};
    ASSERT_EQ(loop.poller->AddEvent(marker.readFd, EPOLLIN, drainAndCount(markers)), 0);
    loop.poller->Stop();
    loop.poller->RunLoop(true);  // returns at once: the stop flag is set
    loop.run();                  // Start clears it
    marker.signal();
    ASSERT_TRUE(eventually([&] { return markers.load() == 1; }));
    EXPECT_FALSE(loop.ended());
}

TEST(EventPoller, AfterStopQueuedTasksAreNotRunAndThePipeNoLongerWakes)
{
    Loop loop;
    Pipe marker;
    std::atomic<int> markers{0};
    std::atomic<bool> taskRan{false};
    ASSERT_EQ(loop.poller->AddEvent(marker.readFd, EPOLLIN, drainAndCount(markers)), 0);
    loop.run();
    loop.stop();
    EXPECT_TRUE(loop.ended());
    // Many more tasks than the pipe holds bytes: queueing never blocks the caller.
    for (int i = 0; i < 70000; i++)
        loop.poller->Async([&] { taskRan = true; }, false);

    loop.run();
    // Two separate events are handled after the restart, so the loop has gone round more than once
    // with the old tasks still not run.
    marker.signal();
    ASSERT_TRUE(eventually([&] { return markers.load() == 1; }));
    marker.signal();
    ASSERT_TRUE(eventually([&] { return markers.load() == 2; }));
    EXPECT_FALSE(taskRan);
}

TEST(EventPoller, AnEventWithoutHandlerTakesItsDescriptorOutOfTheSet)
{
    PollerWithEpoll made;
    Loop loop(made.poller);
    Pipe source;
    // A copy of the read end is registered and closed, so that deleting it fails at the epoll
    // step: its handler is gone, its registration stays (the file is still open). Making the
    // number a copy of the same end again lets the loop take it out.
    const int copy = dup(source.readFd);
    ASSERT_EQ(loop.poller->AddEvent(copy, EPOLLIN, [](int fd) { Pipe::drain(fd); }), 0);
    close(copy);
    EXPECT_EQ(loop.poller->DeleteEvent(copy), -1);
    // An epoll registration is tied to both the number and the open file. Giving the same number
    // the same pipe end makes the leftover entry removable again.
    ASSERT_EQ(dup2(source.readFd, copy), copy);
    ASSERT_TRUE(watches(made.epfd, copy));

    loop.run();
    // The byte is never drained, as no handler is left. The pipe stays readable and would wake the
    // loop again and again until the entry is taken out.
    source.signal();
    ASSERT_TRUE(eventually([&] { return !watches(made.epfd, copy); }));
    EXPECT_TRUE(loop.roundTrip()) << "the loop goes on";
    EXPECT_FALSE(loop.ended());
    close(copy);
}

TEST(EventPoller, ADescriptorClosedWhileRegisteredEndsTheLoopInsteadOfSpinning)
{
    Loop loop;
    Pipe source;
    const int copy = dup(source.readFd);
    ASSERT_EQ(loop.poller->AddEvent(copy, EPOLLIN, [](int fd) { Pipe::drain(fd); }), 0);
    // The registration survives because source still keeps the pipe end open, but its number now
    // refers to nothing. The loop cannot remove it, and ending is its only way not to spin on the
    // readable pipe.
    close(copy);
    EXPECT_EQ(loop.poller->DeleteEvent(copy), -1);

    testing::internal::CaptureStderr();
    loop.run();
    source.signal();
    const bool ended = eventually([&] { return loop.ended(); });
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended);
    EXPECT_NE(printed.find("closed while registered, loop ends"), std::string::npos) << printed;
}

TEST(EventPoller, AFailingEpollEndsTheLoopInsteadOfSpinning)
{
    PollerWithEpoll made;
    Loop loop(made.poller);
    // The number is needed as the target of dup2 below, so the test stops here if it was not
    // found.
    ASSERT_GE(made.epfd, 0);
    const int devnull = open("/dev/null", O_RDONLY);
    ASSERT_EQ(dup2(devnull, made.epfd), made.epfd);  // no longer an epoll set: every wait fails
    close(devnull);

    testing::internal::CaptureStderr();
    loop.run();
    const bool ended = eventually([&] { return loop.ended(); });
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended);
    EXPECT_NE(printed.find("epoll_wait failed"), std::string::npos) << printed;
}

TEST(EventPoller, ALoopInAThreadOfItsOwnIsJoinedByTheDestructor)
{
    auto poller = std::make_shared<EventPoller>();
    poller->Start();
    // With false the poller starts a thread of its own and returns, so the test can go on queueing
    // tasks without the Loop helper.
    poller->RunLoop(false);
    std::atomic<bool> onOtherThread{false};
    std::atomic<bool> done{false};
    // The lambda captures the shared pointer by reference and adds no owner. The reset at the end
    // thus destroys the poller on the test thread, which can join the loop thread.
    poller->Async(
        [&] {
            onOtherThread = poller->IsCurrentThread();
            done = true;
        },
        false);
    ASSERT_TRUE(eventually([&] { return done.load(); }));
    EXPECT_TRUE(onOtherThread);
    EXPECT_FALSE(poller->IsCurrentThread());

    testing::internal::CaptureStderr();
    poller->RunLoop(false);  // one loop thread of its own at a time
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[ERR][EventPoller:RunLoop:"),
              std::string::npos);
    poller.reset();  // stops and joins its loop thread
}

TEST(EventPoller, InstanceIsOnePollerForTheProcess)
{
    std::shared_ptr<EventPoller> first = EventPoller::Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, EventPoller::Instance());
}

// Threads adding and deleting descriptors and queueing tasks while the loop runs and another
// thread stops it: no data race, no deadlock, every task queued before the stop has run, and
// events still reported for descriptors deleted meanwhile do not end the loop.
TEST(EventPoller, AddDeleteAsyncAndStopFromManyThreads)
{
    Loop loop;
    loop.run();
    const int kThreads = 4;
    const int kRounds = 1000;
    std::atomic<int> tasksRun{0};
    std::atomic<int> handlerCalls{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; t++) {
        workers.emplace_back([&] {
            Pipe source;
            for (int round = 0; round < kRounds; round++) {
                EXPECT_EQ(
                    loop.poller->AddEvent(source.readFd, EPOLLIN, drainAndCount(handlerCalls)), 0);
                // Written just before the descriptor is deleted, so that the loop may find an
                // event whose handler is already gone. At most 1000 bytes collect in each pipe,
                // well below the usual Linux capacity, so the write does not block.
                source.signal();
                loop.poller->Async([&] { tasksRun++; }, round % 2 == 0);
                EXPECT_EQ(loop.poller->DeleteEvent(source.readFd), 0);
            }
            // A handler the loop took before the last delete may still be reading the pipe; a
            // task queued now runs after it, and then the pipe can go.
            std::atomic<bool> passed{false};
            loop.poller->Async([&] { passed = true; }, false);
            EXPECT_TRUE(eventually([&] { return passed.load(); }));
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    // The expected total is 4 * 1000 = 4000 tasks. The handler calls are not compared with a
    // figure, as their number depends on how often the loop wins against the delete.
    ASSERT_TRUE(eventually([&] { return tasksRun.load() == kThreads * kRounds; }));
    // Stops the loop from a thread that neither started it nor runs it. stop() joins the loop
    // thread, so once the stopper is joined the end flag is certain to be set.
    std::thread stopper([&] { loop.stop(); });
    stopper.join();
    EXPECT_TRUE(loop.ended());
}

}  // namespace
