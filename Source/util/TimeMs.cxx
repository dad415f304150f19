/*
 * Reads two system counters as milliseconds, the first truncated from microseconds.
 */
#include "TimeMs.h"

#include "Function.h"

uint64_t GetWallTimeMs(void)
{
    return SystemGetUSCount(0) / 1000;
}

int64_t GetMonoTimeMs(void)
{
    return static_cast<int64_t>(SystemGetMSCount());
}
