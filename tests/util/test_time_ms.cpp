/*
 * Tests the millisecond clocks and the CThread timeout that is measured in milliseconds. One test
 * compares them with the system clocks; the others install a FakeClock and move it by hand, so
 * they need no sleeping. IdleThread is never started and just gives access to SetTimeout() and
 * IsTimeout().
 */
#include "FakeClock.h"
#include "Thread.h"
#include "TimeMs.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>

namespace {

using namespace std::chrono_literals;

TEST(TimeMs, SystemClocksWithoutFakeClock)
{
    struct timespec mono;
    clock_gettime(CLOCK_MONOTONIC, &mono);
    int64_t before = static_cast<int64_t>(mono.tv_sec) * 1000 + mono.tv_nsec / 1000000;
    int64_t now = GetMonoTimeMs();
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 60000);

    int64_t wallNow = static_cast<int64_t>(GetWallTimeMs());
    int64_t epochMs = static_cast<int64_t>(time(nullptr)) * 1000;
    EXPECT_LT(std::llabs(wallNow - epochMs), 60000);
}

TEST(TimeMs, WholeMillisecondsOfBothClocks)
{
    vxtest::FakeClock clock;
    clock.setMonotonic({5, 999999});
    clock.setRealtime({1767225600, 1500000});
    EXPECT_EQ(GetMonoTimeMs(), 5000);
    EXPECT_EQ(GetWallTimeMs(), 1767225600001ull);

    // Fractions are cut off, not rounded: 5 s and 999999 ns is still 5000 ms, and one more
    // nanosecond makes it 5001.
    clock.advance(1ns);
    EXPECT_EQ(GetMonoTimeMs(), 5001);
}

TEST(TimeMs, MonotonicMillisecondsDoNotOverflow32Bits)
{
    // Fifty days are 4320000000 ms, more than the 4294967295 an unsigned 32-bit counter can hold.
    vxtest::FakeClock clock(50 * 24 * 3600);  // fifty days of uptime
    EXPECT_EQ(GetMonoTimeMs(), int64_t{50} * 24 * 3600 * 1000);
}

TEST(TimeMs, SystemTimeChangeMovesOnlyTheWallClock)
{
    vxtest::FakeClock clock(10, 1000);
    clock.setRealtime({2000, 0});
    EXPECT_EQ(GetMonoTimeMs(), 10000);
    EXPECT_EQ(GetWallTimeMs(), 2000000u);

    clock.advance(250ms);
    EXPECT_EQ(GetMonoTimeMs(), 10250);
    EXPECT_EQ(GetWallTimeMs(), 2000250u);
}

class IdleThread : public CThread {
public:
    IdleThread() : CThread(0, 0, 0, "IdleThread") {}

protected:
    void ThreadProc() override {}
};

TEST(ThreadTimeout, ExpiresOneMillisecondAfterTheDeadline)
{
    vxtest::FakeClock clock;
    IdleThread thread;
    EXPECT_EQ(thread.IsTimeout(), 0);  // no deadline

    thread.SetTimeout(100);
    clock.advance(99ms);
    EXPECT_EQ(thread.IsTimeout(), 0);
    clock.advance(1ms);
    EXPECT_EQ(thread.IsTimeout(), 0);  // at the deadline millisecond
    // The comparison is strict: at 99 and 100 ms the timeout has not expired, at 101 ms it has.
    clock.advance(1ms);
    EXPECT_EQ(thread.IsTimeout(), 1);

    // Zero removes the deadline.
    thread.SetTimeout(0);
    EXPECT_EQ(thread.IsTimeout(), 0);
}

}  // namespace
