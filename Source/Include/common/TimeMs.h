#ifndef VX_TIMEMS_H
#define VX_TIMEMS_H

#include <stdint.h>

// Wall-clock milliseconds since the epoch; jumps when the system time is set.
uint64_t GetWallTimeMs(void);
// Monotonic milliseconds; use differences of it for time-outs.
int64_t GetMonoTimeMs(void);

// The record of an interval counter: how often it was read, and the previous and current
// readings in milliseconds. Zeroed on construction.
struct TimeInterval {
    uint32_t u32Count = 0;
    uint32_t u32PrevTime = 0;
    uint32_t u32CurTime = 0;
};

#endif
