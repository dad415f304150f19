#ifndef VX_CHNLIST_H
#define VX_CHNLIST_H

#include <stdint.h>

// One Wi-Fi channel list: the country it belongs to, the number of channels used and the
// channel numbers. Kept in the factory parameters and sent as it lies in memory (120 bytes).
typedef struct _vx_chnlist_info {
    char country[4];
    int32_t chnum;
    int32_t chnlist[28];
} vx_chnlist_info_t;
static_assert(sizeof(_vx_chnlist_info) == 120, "a channel list is a 120-byte record");

#endif
