/*
 * Checks the locking helpers through what other threads and the system can observe. Mutexes are
 * probed from a second thread or raced on a plain counter, semaphores are followed through their
 * return codes, and named ones are also looked up on disk. Return conventions differ: the locker_
 * and semaphore_ functions give 0 or an errno value, while CSemaphore::TryWait gives 1 when it
 * takes a token and 0 when there is none.
 */
#include "Emulation.h"
#include "Mutex.h"
#include "Polling.h"
#include "Semaphore.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The probe needs a thread of its own, because a recursive mutex would simply let its owner in
// again. A successful trylock is undone at once, so probing leaves the lock count as it was. The
// join orders the write of result before its read.
int tryLockFromOtherThread(pthread_mutex_t* mutex)
{
    int result = -1;
    std::thread other([&] {
        result = pthread_mutex_trylock(mutex);
        if (result == 0)
            pthread_mutex_unlock(mutex);
    });
    other.join();
    return result;
}

TEST(Locker, RecursiveForItsOwnerExclusiveForOthers)
{
    pthread_mutex_t mutex;
    ASSERT_EQ(locker_create(&mutex), 0);
    ASSERT_EQ(locker_lock(&mutex), 0);
    ASSERT_EQ(locker_lock(&mutex), 0);  // a second lock by the owner does not deadlock
    EXPECT_EQ(tryLockFromOtherThread(&mutex), EBUSY);
    ASSERT_EQ(locker_unlock(&mutex), 0);
    EXPECT_EQ(tryLockFromOtherThread(&mutex), EBUSY);  // still held once
    ASSERT_EQ(locker_unlock(&mutex), 0);
    EXPECT_EQ(tryLockFromOtherThread(&mutex), 0);
    EXPECT_EQ(locker_destroy(&mutex), 0);
}

TEST(CMutex, NestedLocksOfOneThread)
{
    CMutex mutex("test");
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 1000; ++i) {
            // Both guards take the same mutex, so a non-recursive one would hang in the first
            // pass. The counter is a plain int: 2 threads times 1000 passes gives 2000 only if the
            // lock keeps them apart.
            CMutexLocker outer(mutex);
            CMutexLocker inner(mutex);
            ++counter;
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 2000);
}

TEST(VxAssert, StaysInReleaseBuildsAndNamesFileAndFunction)
{
    // The threadsafe style runs the test program anew, which the kernel cannot do for a program
    // of an emulated build; there the child is forked instead.
    GTEST_FLAG_SET(death_test_style, vxtest::underEmulation() ? "fast" : "threadsafe");
    EXPECT_DEATH(VX_ASSERT(0 == 1),
                 "test_locks.cpp:[0-9]+: .*TestBody.*: Assertion `0 == 1' failed");
}

TEST(CSemaphore, CountsTokens)
{
    CSemaphore semaphore(2);
    EXPECT_EQ(semaphore.TryWait(), 1);
    // Two tokens: TryWait takes the first and this Wait the second, so the next TryWait finds none
    // until Post returns one.
    EXPECT_EQ(semaphore.Wait(), 0);
    EXPECT_EQ(semaphore.TryWait(), 0);
    EXPECT_EQ(semaphore.Post(), 0);
    EXPECT_EQ(semaphore.TryWait(), 1);
}

// Atomic because the handler runs in the waiting thread while the test thread reads the count.
std::atomic<int> g_signalsSeen{0};
void countSignal(int)
{
    ++g_signalsSeen;
}

TEST(CSemaphore, WaitInterruptedBySignalKeepsWaiting)
{
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: sem_wait returns EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    g_signalsSeen = 0;

    CSemaphore semaphore(0);
    std::atomic<bool> started{false};
    std::atomic<bool> returned{false};
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        started = true;
        result = semaphore.Wait();
        returned = true;
    });
    // The flag is set just before Wait, so an early signal can still arrive before the thread
    // blocks. That is why several are required.
    EXPECT_TRUE(vxtest::eventually([&] { return started.load(); }));
    // Signal until the handler has run three times (a signal that comes while one is pending
    // is merged with it).
    EXPECT_TRUE(vxtest::eventually([&] {
        pthread_kill(waiter.native_handle(), SIGUSR1);
        return g_signalsSeen >= 3;
    }));
    // Gives a Wait that gave up on EINTR time to set the flag.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(returned);

    semaphore.Post();
    waiter.join();
    EXPECT_EQ(result, 0);
    // Restored only after the waiter has ended, since the default action of SIGUSR1 terminates the
    // process.
    sigaction(SIGUSR1, &previous, nullptr);
}

class NamedSemaphore : public testing::Test {
protected:
    // The process id keeps test programs running at the same time from sharing a name.
    std::string m_name = "/vxtest-sem-" + std::to_string(getpid());
    void TearDown() override { sem_unlink(m_name.c_str()); }
};

TEST_F(NamedSemaphore, OwnerOnlyExclusiveAndRemovedOnDestroy)
{
    semaphore_t semaphore;
    ASSERT_EQ(semaphore_create(&semaphore, m_name.c_str(), 1), 0);
    EXPECT_EQ(m_name, semaphore.name);

    // Linux keeps named semaphores as files in /dev/shm.
    std::string file = "/dev/shm/sem." + m_name.substr(1);
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The mask covers the group and other bits: mode 0600 passes, 0644 leaves 0044 and fails.
    EXPECT_EQ(info.st_mode & 0077, 0u) << std::oct << info.st_mode;

    semaphore_t second;
    // Creating is exclusive: an existing name is an error, not a second handle to the same
    // semaphore.
    EXPECT_EQ(semaphore_create(&second, m_name.c_str(), 0), EEXIST);

    EXPECT_EQ(semaphore_wait(&semaphore), 0);
    EXPECT_EQ(semaphore_post(&semaphore), 0);
    EXPECT_EQ(semaphore_destroy(&semaphore), 0);
    EXPECT_NE(stat(file.c_str(), &info), 0);
}

TEST_F(NamedSemaphore, NameThatDoesNotFitIsRefused)
{
    semaphore_t semaphore;
    std::string name = "/" + std::string(300, 'n');
    EXPECT_EQ(semaphore_create(&semaphore, name.c_str(), 0), ENAMETOOLONG);
}

TEST(UnnamedSemaphore, EmptyNameIsProcessPrivate)
{
    semaphore_t semaphore;
    ASSERT_EQ(semaphore_create(&semaphore, "", 1), 0);
    EXPECT_STREQ(semaphore.name, "");
    EXPECT_EQ(semaphore_wait(&semaphore), 0);
    EXPECT_EQ(semaphore_destroy(&semaphore), 0);
}

}  // namespace
