// Application-mode media datagrams (the phone app's stream) from anyone on the network: the
// reader refuses what does not hold together and never points outside the input.
#include "FuzzTarget.h"
#include "GoldenDatagramSeeds.h"
#include "vx_media_datagram.h"

#include <cstddef>
#include <cstdint>
#include <string>

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    vxfuzz::addGoldenDatagrams(seeds, mediatest::Layout::App);
    // The header's first three bytes: the mark, the piece's place in the frame, the kind.
    const uint8_t placements[] = {VX_SYSNET_APP_FIRST | VX_SYSNET_APP_LAST, VX_SYSNET_APP_FIRST,
                                  VX_SYSNET_APP_LAST, 0};
    for (uint8_t flags : placements) {
        for (uint8_t kind : {VX_SYSNET_APP_KIND_VIDEO, VX_SYSNET_APP_KIND_AUDIO})
            seeds.word(std::string{char(VX_SYSNET_APP_MARK), char(flags), char(kind)});
    }
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx_sysnet_app_t piece;
    if (vx_sysnet_read_app(data, size, &piece) != VX_SYSNET_CHECK_OK)
        return 0;
    vxfuzz::require(piece.pu8Data >= data && piece.pu8Data + piece.u32DataLen <= data + size,
                    "the data lies inside the datagram");
    vxfuzz::require(size <= VX_SYSNET_DATAGRAM_MAX, "a datagram read is no longer than allowed");
    vxfuzz::readEvery(piece.pu8Data, piece.u32DataLen);
    return 0;
}
