#ifndef VX_TIMEMS_H
#define VX_TIMEMS_H

#include <stdint.h>

// Wall-clock milliseconds since the epoch; jumps when the system time is set.
uint64_t GetWallTimeMs(void);
// Monotonic milliseconds; use differences of it for time-outs.
int64_t GetMonoTimeMs(void);

#endif
