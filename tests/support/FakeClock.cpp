/*
 * Holds two time values and serves them through a hook made of two static functions and the
 * object's address, which they cast back. One mutex guards both values against threads that read
 * while a test moves them.
 */
#include "FakeClock.h"

namespace vxtest {

namespace {

void addTo(struct timespec& time, std::chrono::nanoseconds step)
{
    // Summing in nanoseconds carries into the seconds: 1000 s 900000000 ns plus 200 ms gives 1001
    // s 100000000 ns.
    long long ns = static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec + step.count();
    time.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    time.tv_nsec = static_cast<long>(ns % 1000000000LL);
}

}  // namespace

FakeClock::FakeClock(time_t monotonic, time_t realtime)
    : m_monotonic{monotonic, 0},
      m_realtime{realtime, 0},
      m_hook{&FakeClock::monotonic, &FakeClock::realtime, this}
{
    vx_clock_set_hook(&m_hook);
}

FakeClock::~FakeClock()
{
    // Unhooked before the members go, since the hook points into this object.
    vx_clock_set_hook(nullptr);
}

void FakeClock::advance(std::chrono::nanoseconds step)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    addTo(m_monotonic, step);
    addTo(m_realtime, step);
}

void FakeClock::setMonotonic(const struct timespec& now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_monotonic = now;
}

void FakeClock::setRealtime(const struct timespec& now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_realtime = now;
}

struct timespec FakeClock::monotonic(void* self)
{
    FakeClock* clock = static_cast<FakeClock*>(self);
    std::lock_guard<std::mutex> lock(clock->m_mutex);
    return clock->m_monotonic;
}

struct timespec FakeClock::realtime(void* self)
{
    FakeClock* clock = static_cast<FakeClock*>(self);
    std::lock_guard<std::mutex> lock(clock->m_mutex);
    return clock->m_realtime;
}

}  // namespace vxtest
