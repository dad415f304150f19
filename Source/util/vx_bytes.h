#ifndef VX_BYTES_H
#define VX_BYTES_H

// Byte writers and readers of wire and file records, one per width and byte order, named after
// both: vx_wl32 writes a 32-bit value little-endian, vx_rb32 reads one big-endian. They work on
// any address (no alignment is assumed) and give the same bytes on every CPU, whatever its own
// byte order. The caller makes sure the bytes lie inside its buffer.

#include <stdint.h>

inline void vx_wl16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void vx_wl32(uint8_t* p, uint32_t v)
{
    vx_wl16(p, uint16_t(v));
    vx_wl16(p + 2, uint16_t(v >> 16));
}

inline void vx_wl64(uint8_t* p, uint64_t v)
{
    vx_wl32(p, uint32_t(v));
    vx_wl32(p + 4, uint32_t(v >> 32));
}

inline void vx_wb32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint16_t vx_rl16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t vx_rl32(const uint8_t* p)
{
    return uint32_t(vx_rl16(p)) | (uint32_t(vx_rl16(p + 2)) << 16);
}

inline uint64_t vx_rl64(const uint8_t* p)
{
    return uint64_t(vx_rl32(p)) | (uint64_t(vx_rl32(p + 4)) << 32);
}

inline uint32_t vx_rb32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

#endif
