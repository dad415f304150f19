/*
 * Reads the monotonic and wall clocks, asking an installed hook first and clock_gettime()
 * otherwise. The steady-clock forms convert the same timespec, so hooked time reaches them too. In
 * a simulator build the wall clock is the host's plus an atomic offset, which setting the time
 * replaces.
 */
#include "vx_clock.h"

#include <atomic>

namespace {

std::atomic<const VxClockHook*> g_hook{nullptr};

#ifdef VX_PLATFORM_SIM
// How far the simulated box's wall clock is ahead of the host's, in nanoseconds.
std::atomic<long long> g_realtimeOffsetNs{0};
constexpr long long kNsPerSecond = 1000000000LL;

long long toNs(const struct timespec& time)
{
    return static_cast<long long>(time.tv_sec) * kNsPerSecond + time.tv_nsec;
}
#endif

struct timespec systemTime(clockid_t clock)
{
    struct timespec now = {0, 0};
    clock_gettime(clock, &now);
    return now;
}

std::chrono::steady_clock::time_point steadyPoint(const struct timespec& time)
{
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

}  // namespace

struct timespec vx_clock_monotonic(void)
{
    const VxClockHook* hook = g_hook.load(std::memory_order_acquire);
    return hook ? hook->monotonic(hook->user) : systemTime(CLOCK_MONOTONIC);
}

std::chrono::steady_clock::time_point vx_clock_steady_now()
{
    return steadyPoint(vx_clock_monotonic());
}

std::chrono::steady_clock::time_point vx_clock_steady_coarse()
{
    const VxClockHook* hook = g_hook.load(std::memory_order_acquire);
    return steadyPoint(hook ? hook->monotonic(hook->user) : systemTime(CLOCK_MONOTONIC_COARSE));
}

struct timespec vx_clock_realtime(void)
{
    const VxClockHook* hook = g_hook.load(std::memory_order_acquire);
    if (hook)
        return hook->realtime(hook->user);
    struct timespec now = systemTime(CLOCK_REALTIME);
#ifdef VX_PLATFORM_SIM
    long long ns = toNs(now) + g_realtimeOffsetNs.load(std::memory_order_relaxed);
    now.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
    now.tv_nsec = static_cast<long>(ns % kNsPerSecond);
    // The remainder takes the sign of the dividend, so a time before 1970 needs a borrow: -1 ns
    // divides into 0 s and -1 ns and becomes -1 s and 999999999 ns.
    if (now.tv_nsec < 0) {
        now.tv_nsec += kNsPerSecond;
        now.tv_sec -= 1;
    }
#endif
    return now;
}

int vx_clock_set_realtime(const struct timespec* now)
{
    if (now == nullptr || now->tv_nsec < 0 || now->tv_nsec >= 1000000000L)
        return -1;
#ifdef VX_PLATFORM_SIM
    // Measured from the host's clock, not from a hook or the earlier offset, so setting the time
    // twice does not add up.
    g_realtimeOffsetNs.store(toNs(*now) - toNs(systemTime(CLOCK_REALTIME)),
                             std::memory_order_relaxed);
    return 0;
#else
    return clock_settime(CLOCK_REALTIME, now);
#endif
}

void vx_clock_set_hook(const VxClockHook* hook)
{
    // Pairs with the acquire loads: a thread that sees the new pointer also sees the hook's fields
    // written before this call.
    g_hook.store(hook, std::memory_order_release);
}
