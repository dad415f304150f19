#ifndef VX_TEST_FAKECLOCK_H
#define VX_TEST_FAKECLOCK_H

#include "vx_clock.h"

#include <chrono>
#include <mutex>

namespace vxtest {

// Replaces the process-wide clock (vx_clock.h) while it lives: both clocks stand still until
// the test moves them. advance() lets time pass on both clocks; setRealtime() is a change of
// the system time (the wall clock jumps, the monotonic clock does not).
//
// Waits: only what the clocks read is faked. Blocking waits and sleeps (semaphores, XSleep,
// poll and select time-outs) still take real time, and moving the clock wakes no thread. Code
// whose deadline is measured on the clock sees it pass when it next reads the clock: a test
// moves the clock, then lets the code under test look again (calls it, or lets its loop run
// one more pass). Threads may read the clock at any time; stop those that do before the
// FakeClock goes. One FakeClock at a time.
class FakeClock {
public:
    // monotonic and realtime: the clocks' starting values in seconds.
    explicit FakeClock(time_t monotonic = 1000, time_t realtime = 1767225600 /* 2026-01-01 */);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    // Moves both clocks forward.
    void advance(std::chrono::nanoseconds step);
    void setMonotonic(const struct timespec& now);
    void setRealtime(const struct timespec& now);

private:
    static struct timespec monotonic(void* self);
    static struct timespec realtime(void* self);

    std::mutex m_mutex;
    struct timespec m_monotonic;
    struct timespec m_realtime;
    VxClockHook m_hook;
};

}  // namespace vxtest

#endif
