// Normal-mode media datagrams (the sub-stream a receiver gets over UDP) from anyone on the
// network: the reader refuses what does not hold together and never points outside the input.
#include "FuzzTarget.h"
#include "GoldenDatagramSeeds.h"
#include "vx_media_datagram.h"

#include <cstddef>
#include <cstdint>

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    vxfuzz::addGoldenDatagrams(seeds, mediatest::Layout::Normal);
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx_sysnet_normal_t piece;
    if (vx_sysnet_read_normal(data, size, &piece) != VX_SYSNET_CHECK_OK)
        return 0;
    vxfuzz::require(piece.pu8Data >= data && piece.pu8Data + piece.u32DataLen <= data + size,
                    "the data lies inside the datagram");
    vxfuzz::require(
        piece.stPiece.u16PackSeq >= 1 && piece.stPiece.u16PackSeq <= piece.stPiece.u16PackNum,
        "the piece index lies inside the piece count");
    vxfuzz::readEvery(piece.pu8Data, piece.u32DataLen);
    return 0;
}
