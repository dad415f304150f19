#include "TimeMs.h"

#include "vx_clock.h"

namespace {

int64_t toMs(const struct timespec& time)
{
    return static_cast<int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

}  // namespace

uint64_t GetWallTimeMs(void)
{
    return static_cast<uint64_t>(toMs(vx_clock_realtime()));
}

int64_t GetMonoTimeMs(void)
{
    return toMs(vx_clock_monotonic());
}
