/*
 * Bounds-checked memory and string functions.
 *
 * Every function takes the size of its destination (destMax) and refuses to write past it.
 * Return value: EOK (0) on success, non-zero on failure. On failure the destination is
 * cleared (memory functions, and string functions whose whole output cannot be placed) or
 * holds the truncated, NUL-terminated text (snprintf_s/vsnprintf_s with a count below
 * destMax). The formatting functions return the number of characters written on success
 * and -1 on failure.
 */
#ifndef VX_SECUREC_H
#define VX_SECUREC_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef EOK
#define EOK 0
#endif

typedef int errno_t;

/* Largest destination size accepted; anything larger is taken as a corrupted size. */
#define SECUREC_MEM_MAX_LEN 0x7fffffffUL
#define SECUREC_STRING_MAX_LEN 0x7fffffffUL

/* Error codes. The _AND_RESET variants mean the destination was cleared. */
#define EINVAL_AND_RESET 150
#define ERANGE_AND_RESET 162
#define EOVERLAP_AND_RESET 182

/* Copies count bytes from src to dest. Fails (destination cleared) when src is null, count
 * exceeds destMax, or the two ranges overlap. */
errno_t memcpy_s(void* dest, size_t destMax, const void* src, size_t count);

/* Copies count bytes; the ranges may overlap. Fails (cleared) when src is null or count exceeds
 * destMax. */
errno_t memmove_s(void* dest, size_t destMax, const void* src, size_t count);

/* Fills count bytes with c. When count exceeds destMax, fills destMax bytes and fails. */
errno_t memset_s(void* dest, size_t destMax, int c, size_t count);

/* Copies at most count characters of src and a terminating NUL. Fails (dest[0] = 0) when the
 * result does not fit in destMax or the ranges overlap. */
errno_t strncpy_s(char* dest, size_t destMax, const char* src, size_t count);

/* Formats at most count characters (count < destMax) or at most destMax - 1 characters
 * (count >= destMax). Output longer than count with count < destMax is truncated to count
 * characters and -1 is returned; output that does not fit in destMax otherwise clears dest and
 * returns -1. */
int snprintf_s(char* dest, size_t destMax, size_t count, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int vsnprintf_s(char* dest, size_t destMax, size_t count, const char* format, va_list args)
    __attribute__((format(printf, 4, 0)));

#ifdef __cplusplus
}
#endif

#endif
