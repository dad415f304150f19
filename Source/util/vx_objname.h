#ifndef VX_OBJNAME_H
#define VX_OBJNAME_H

#include <securec.h>

#include <stddef.h>

// Copies an object's name into its fixed buffer, cut to what the buffer holds (size - 1
// characters and the NUL); a null name gives an empty one.
template <size_t N>
inline void vx_copy_name(char (&dest)[N], const char* name)
{
    dest[0] = '\0';
    if (name != nullptr)
        strncpy_s(dest, N, name, N - 1);
}

#endif
