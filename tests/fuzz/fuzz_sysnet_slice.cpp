// Slice-mode media pieces (the main stream over UDP, every broadcast piece) from anyone on the
// network: the reader refuses what does not hold together and never points outside the input.
#include "vx_media_datagram.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx_sysnet_slice_t piece;
    if (vx_sysnet_read_slice(data, size, &piece) != VX_SYSNET_CHECK_OK)
        return 0;
    const uint16_t length = piece.stHead.u16PayloadLen;
    if (piece.pu8Payload < data || piece.pu8Payload + length > data + size || length == 0 ||
        length > VX_SYSNET_SLICE_PAYLOAD_MAX)
        __builtin_trap();
    volatile uint8_t sum = 0;
    for (uint16_t i = 0; i < length; ++i)
        sum = uint8_t(sum + piece.pu8Payload[i]);
    return 0;
}
