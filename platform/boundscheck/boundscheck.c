/*
 * Wraps the C library's copy, fill and format calls in checks made before they write. Each
 * function first has dest_valid judge the destination; if that fails, nothing is written, as
 * neither pointer nor size can be relied on. The copies then check source and count, and on
 * failure clear the buffer, or just the first character of a string, so that old contents do not
 * pass for a result. No state is kept between calls.
 */
#include "securec.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* The ranges are half-open, so neighbours do not overlap: 8 bytes at 100 end at 107 and do not
   touch a range starting at 108. */
static int ranges_overlap(const void* a, size_t alen, const void* b, size_t blen)
{
    uintptr_t pa = (uintptr_t)a;
    uintptr_t pb = (uintptr_t)b;
    return pa < pb + blen && pb < pa + alen;
}

/* The upper limit catches a negative length turned into size_t, as -1 becomes the largest value. */
static int dest_valid(const void* dest, size_t destMax, size_t maxLen)
{
    return dest != NULL && destMax != 0 && destMax <= maxLen;
}

errno_t memcpy_s(void* dest, size_t destMax, const void* src, size_t count)
{
    if (!dest_valid(dest, destMax, SECUREC_MEM_MAX_LEN))
        return EINVAL_AND_RESET;
    /* Tested before src, so a null source with nothing to copy succeeds. */
    if (count == 0)
        return EOK;
    if (src == NULL) {
        memset(dest, 0, destMax);
        return EINVAL_AND_RESET;
    }
    if (count > destMax) {
        memset(dest, 0, destMax);
        return ERANGE_AND_RESET;
    }
    /* Must come before the overlap test, which would clear the buffer for a copy onto itself. */
    if (dest == src)
        return EOK;
    if (ranges_overlap(dest, count, src, count)) {
        memset(dest, 0, destMax);
        return EOVERLAP_AND_RESET;
    }
    memcpy(dest, src, count);
    return EOK;
}

errno_t memmove_s(void* dest, size_t destMax, const void* src, size_t count)
{
    if (!dest_valid(dest, destMax, SECUREC_MEM_MAX_LEN))
        return EINVAL_AND_RESET;
    if (count == 0)
        return EOK;
    if (src == NULL) {
        memset(dest, 0, destMax);
        return EINVAL_AND_RESET;
    }
    if (count > destMax) {
        memset(dest, 0, destMax);
        return ERANGE_AND_RESET;
    }
    memmove(dest, src, count);
    return EOK;
}

errno_t memset_s(void* dest, size_t destMax, int c, size_t count)
{
    if (!dest_valid(dest, destMax, SECUREC_MEM_MAX_LEN))
        return EINVAL_AND_RESET;
    if (count > destMax) {
        memset(dest, c, destMax);
        return ERANGE_AND_RESET;
    }
    memset(dest, c, count);
    return EOK;
}

errno_t strncpy_s(char* dest, size_t destMax, const char* src, size_t count)
{
    if (!dest_valid(dest, destMax, SECUREC_STRING_MAX_LEN))
        return EINVAL_AND_RESET;
    if (src == NULL) {
        dest[0] = '\0';
        return EINVAL_AND_RESET;
    }
    /* Looks at no more than count characters, so src needs no NUL within them. With destMax 4,
       "abc" fits but "abcd" fails, for want of room for the NUL. */
    size_t len = strnlen(src, count);
    if (len >= destMax) {
        dest[0] = '\0';
        return ERANGE_AND_RESET;
    }
    if (ranges_overlap(dest, len + 1, src, len + 1) && dest != src) {
        dest[0] = '\0';
        return EOVERLAP_AND_RESET;
    }
    memmove(dest, src, len);
    dest[len] = '\0';
    return EOK;
}

int vsnprintf_s(char* dest, size_t destMax, size_t count, const char* format, va_list args)
{
    if (!dest_valid(dest, destMax, SECUREC_STRING_MAX_LEN))
        return -1;
    if (format == NULL) {
        dest[0] = '\0';
        return -1;
    }
    /* With count 3 and destMax 8, room is 4: "hello" leaves "hel" in dest and returns -1. With
       count 8 the limit is destMax itself, and output that does not fit is cleared. */
    int truncate = count < destMax;
    size_t room = truncate ? count + 1 : destMax;
    int n = vsnprintf(dest, room, format, args);
    if (n < 0) {
        dest[0] = '\0';
        return -1;
    }
    if ((size_t)n < room)
        return n;
    if (!truncate)
        dest[0] = '\0';
    return -1;
}

int snprintf_s(char* dest, size_t destMax, size_t count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf_s(dest, destMax, count, format, args);
    va_end(args);
    return n;
}
