#ifndef VX_ASSERT_H
#define VX_ASSERT_H

#include <stdio.h>
#include <stdlib.h>

// An assertion that stays in release builds: for conditions the process cannot go on without
// (a lock or semaphore that could not be made, a queue whose bookkeeping is corrupt). It prints
// the usual assertion line, naming the file and the function, and aborts.
#define VX_ASSERT(expr) \
    ((expr) ? (void)0 : vx_assert_fail(#expr, __FILE_NAME__, __LINE__, __PRETTY_FUNCTION__))

[[noreturn]] inline void vx_assert_fail(const char* expr, const char* file, int line,
                                        const char* function)
{
    fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, function, expr);
    fflush(stderr);
    abort();
}

#endif
