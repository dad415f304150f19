#include "FakeClock.h"
#include "Thread.h"
#include "TimeMs.h"

#include <gtest/gtest.h>

#include <time.h>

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

TEST(TimeMs, ClocksReadTheFakeClockInWholeMilliseconds)
{
    vxtest::FakeClock clock(5s + 999999ns, 1767225600s + 1500us);
    EXPECT_EQ(GetMonoTimeMs(), 5000);
    EXPECT_EQ(GetWallTimeMs(), 1767225600001ull);

    clock.advance(1ns);
    EXPECT_EQ(GetMonoTimeMs(), 5001);
}

TEST(TimeMs, MonotonicMillisecondsDoNotOverflow32Bits)
{
    // Fifty days of uptime: beyond a 32-bit millisecond count.
    vxtest::FakeClock clock(std::chrono::hours(24 * 50));
    EXPECT_EQ(GetMonoTimeMs(), int64_t{50} * 24 * 3600 * 1000);
}

TEST(FakeClock, SystemTimeChangeMovesOnlyTheWallClock)
{
    vxtest::FakeClock clock(10s, 1000s);
    clock.setWall(2000s);
    EXPECT_EQ(GetMonoTimeMs(), 10000);
    EXPECT_EQ(GetWallTimeMs(), 2000000u);

    clock.advance(250ms);
    EXPECT_EQ(GetMonoTimeMs(), 10250);
    EXPECT_EQ(GetWallTimeMs(), 2000250u);

    clock.setMonotonic(3s);
    EXPECT_EQ(GetMonoTimeMs(), 3000);
    EXPECT_EQ(GetWallTimeMs(), 2000250u);
}

TEST(FakeClock, SystemClocksComeBackWhenItGoes)
{
    {
        vxtest::FakeClock clock(1s);
        EXPECT_EQ(GetMonoTimeMs(), 1000);
    }
    struct timespec mono;
    clock_gettime(CLOCK_MONOTONIC, &mono);
    EXPECT_GE(GetMonoTimeMs(), static_cast<int64_t>(mono.tv_sec) * 1000);
}

TEST(FakeClock, OnlyOneAtATime)
{
    vxtest::FakeClock clock;
    EXPECT_THROW(vxtest::FakeClock second, std::logic_error);
    EXPECT_EQ(GetMonoTimeMs(), 3600 * 1000);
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
    clock.advance(1ms);
    EXPECT_EQ(thread.IsTimeout(), 1);

    thread.SetTimeout(0);
    EXPECT_EQ(thread.IsTimeout(), 0);
}

}  // namespace
