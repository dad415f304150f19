// Normal-mode media datagrams (the sub-stream a receiver gets over UDP) from anyone on the
// network: the reader refuses what does not hold together and never points outside the input.
#include "vx_media_datagram.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx_sysnet_normal_t piece;
    if (vx_sysnet_read_normal(data, size, &piece) != VX_SYSNET_CHECK_OK)
        return 0;
    if (piece.pu8Data < data || piece.pu8Data + piece.u32DataLen > data + size ||
        piece.stPiece.u16PackSeq == 0 || piece.stPiece.u16PackSeq > piece.stPiece.u16PackNum)
        __builtin_trap();
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < piece.u32DataLen; ++i)
        sum = uint8_t(sum + piece.pu8Data[i]);
    return 0;
}
