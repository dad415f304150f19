#include "FakeClock.h"

#include "vx_clock.h"

#include <stdexcept>

namespace vxtest {

namespace {

std::atomic<bool> g_installed{false};

struct timespec toTimespec(int64_t ns)
{
    const int64_t kNsPerSecond = 1000000000;
    int64_t seconds = ns / kNsPerSecond;
    int64_t rest = ns % kNsPerSecond;
    if (rest < 0) {
        rest += kNsPerSecond;
        --seconds;
    }
    struct timespec time;
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = static_cast<long>(rest);
    return time;
}

struct timespec readMonotonic(void* clock)
{
    return toTimespec(static_cast<FakeClock*>(clock)->monotonic().count());
}

struct timespec readWall(void* clock)
{
    return toTimespec(static_cast<FakeClock*>(clock)->wall().count());
}

// The installed hook; vx_clock keeps only its address.
VxClockHook g_hook;

}  // namespace

FakeClock::FakeClock(std::chrono::nanoseconds monotonic, std::chrono::nanoseconds wall)
    : m_monotonicNs(monotonic.count()), m_wallNs(wall.count())
{
    if (g_installed.exchange(true))
        throw std::logic_error("a FakeClock is installed already");
    g_hook = VxClockHook{readMonotonic, readWall, this};
    vx_clock_set_hook(&g_hook);
}

FakeClock::~FakeClock()
{
    vx_clock_set_hook(nullptr);
    g_installed = false;
}

void FakeClock::advance(std::chrono::nanoseconds step)
{
    m_monotonicNs += step.count();
    m_wallNs += step.count();
}

void FakeClock::setMonotonic(std::chrono::nanoseconds sinceBoot)
{
    m_monotonicNs = sinceBoot.count();
}

void FakeClock::setWall(std::chrono::nanoseconds sinceEpoch)
{
    m_wallNs = sinceEpoch.count();
}

std::chrono::nanoseconds FakeClock::monotonic() const
{
    return std::chrono::nanoseconds(m_monotonicNs.load());
}

std::chrono::nanoseconds FakeClock::wall() const
{
    return std::chrono::nanoseconds(m_wallNs.load());
}

}  // namespace vxtest
