#ifndef VX_TEST_FAKECLOCK_H
#define VX_TEST_FAKECLOCK_H

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vxtest {

// Replaces the process clock (vx_clock_monotonic / vx_clock_realtime, and so every time function
// of the firmware) while it lives; the system clocks come back when it goes. One at a time.
//
// Time stands still until the test moves it: advance() lets time pass on both clocks,
// setMonotonic() and setWall() put one clock at a value (setWall() is a change of the system
// time: the wall clock jumps, the monotonic clock does not). Threads may read it at any time.
//
// Waits: only what the clocks read is faked. Blocking waits and sleeps (semaphores, XSleep,
// poll and select time-outs) still take real time, and advancing the clock wakes no thread. Code
// whose deadline is measured on the clock therefore sees it pass when it next reads the clock:
// a test advances the clock, then lets the code under test look again (call it, or let its
// loop run one more pass). Stop the threads that read the clock before the FakeClock goes.
class FakeClock {
public:
    // Start values: monotonic time since boot, wall-clock time since the epoch.
    explicit FakeClock(std::chrono::nanoseconds monotonic = std::chrono::hours(1),
                       std::chrono::nanoseconds wall = std::chrono::seconds(1767225600));
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void advance(std::chrono::nanoseconds step);
    void setMonotonic(std::chrono::nanoseconds sinceBoot);
    void setWall(std::chrono::nanoseconds sinceEpoch);

    std::chrono::nanoseconds monotonic() const;
    std::chrono::nanoseconds wall() const;

private:
    std::atomic<int64_t> m_monotonicNs;
    std::atomic<int64_t> m_wallNs;
};

}  // namespace vxtest

#endif
