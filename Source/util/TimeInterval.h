#ifndef VX_TIME_INTERVAL_H
#define VX_TIME_INTERVAL_H

#include <stdint.h>

// Record of the interval counter PrintTimeInterval(): how often it was called and the
// GetCurTimeMilliSec() times of the last two calls. Each record belongs to one thread.
struct TimeInterval {
    uint32_t count = 0;     // calls so far
    uint32_t previous = 0;  // time of the call before the last one, ms
    uint32_t current = 0;   // time of the last call, ms
};

#endif
