#include "vx_clock.h"

#include <atomic>

namespace {

std::atomic<const VxClockHook*> g_hook{nullptr};

struct timespec systemTime(clockid_t clock)
{
    struct timespec now = {0, 0};
    clock_gettime(clock, &now);
    return now;
}

}  // namespace

struct timespec vx_clock_monotonic(void)
{
    const VxClockHook* hook = g_hook.load(std::memory_order_acquire);
    return hook ? hook->monotonic(hook->user) : systemTime(CLOCK_MONOTONIC);
}

struct timespec vx_clock_realtime(void)
{
    const VxClockHook* hook = g_hook.load(std::memory_order_acquire);
    return hook ? hook->realtime(hook->user) : systemTime(CLOCK_REALTIME);
}

void vx_clock_set_hook(const VxClockHook* hook)
{
    g_hook.store(hook, std::memory_order_release);
}
