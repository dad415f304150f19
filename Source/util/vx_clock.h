#ifndef VX_CLOCK_H
#define VX_CLOCK_H

#include <time.h>

#include <chrono>

// The process-wide clock. Every time function of the firmware reads the time through these two
// calls, so that a test can replace time for the whole process with one hook.

struct VxClockHook {
    // Each returns the current time of its clock, as clock_gettime() would.
    struct timespec (*monotonic)(void* user);
    struct timespec (*realtime)(void* user);
    void* user;
};

struct timespec vx_clock_monotonic(void);
struct timespec vx_clock_realtime(void);

// vx_clock_monotonic() as a time point, for code that keeps steady-clock time points.
std::chrono::steady_clock::time_point vx_clock_steady_now();
// The monotonic clock at the kernel's tick (a few milliseconds), a third of the cost of
// vx_clock_steady_now(): for the time-outs of a path that reads the time for every datagram.
// It may lag vx_clock_steady_now() by up to a tick, so its time points are compared only with
// each other. With a hook installed, the hook's monotonic time.
std::chrono::steady_clock::time_point vx_clock_steady_coarse();

// Sets the wall clock; 0, or -1 when it cannot be set. On the box this sets the system clock.
// A build for the simulated platform never touches the host's clock: the process keeps its own
// wall clock as an offset on the host's, which vx_clock_realtime() applies while no hook is
// installed.
int vx_clock_set_realtime(const struct timespec* now);

// Installs a hook (which must outlive its use); nullptr restores the system clocks.
void vx_clock_set_hook(const VxClockHook* hook);

#endif
