#ifndef VX_NETCFG_MODE_RESULT_H
#define VX_NETCFG_MODE_RESULT_H

#include "vx_log.h"

#include <stdint.h>
#include <string.h>

// The Wi-Fi side's set-mode result, 4 bytes holding the mode now applied, into mode: true, or
// false (logged as "bad param" with logger) for missing data or another size.
inline bool vx_netcfg_read_mode_result(const void* result, uint32_t size, int* mode,
                                       const char* logger)
{
    if (result == nullptr || size != sizeof(*mode)) {
        VX_LOG(logger, VX_LOG_ERROR, "bad param");
        return false;
    }
    memcpy(mode, result, sizeof(*mode));
    return true;
}

#endif
