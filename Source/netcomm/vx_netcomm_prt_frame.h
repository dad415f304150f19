#ifndef VX_NETCOMM_PRT_FRAME_H
#define VX_NETCOMM_PRT_FRAME_H

// What the five framings share inside the library.

#include "vx_netcomm_prt.h"

#include <stdint.h>

namespace vx_netcomm_frame {

// Whether a payload argument can be copied: a null payload only with no bytes.
inline bool PayloadReadable(const void* payload, uint32_t payloadLen)
{
    return payload != nullptr || payloadLen == 0;
}

// Whether a frame of that header and payload fits a session's buffer (no wrap-around).
inline bool FitsBuffer(uint32_t headerSize, uint64_t payloadLen)
{
    return headerSize + payloadLen <= VX_NETCOMM_MAX_FRAME_SIZE;
}

}  // namespace vx_netcomm_frame

#endif
