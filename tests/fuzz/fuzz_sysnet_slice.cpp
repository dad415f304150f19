// Slice-mode media pieces (the main stream over UDP, every broadcast piece) from anyone on the
// network: the reader refuses what does not hold together and never points outside the input.
#include "ByteIO.h"
#include "FuzzTarget.h"
#include "GoldenDatagramSeeds.h"
#include "vx_media_datagram.h"

#include <cstddef>
#include <cstdint>
#include <string>

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    vxfuzz::addGoldenDatagrams(seeds, mediatest::Layout::Slice);
    // The media info length every video slice header carries.
    uint8_t infoLength[2];
    ByteWriter<uint16_t, 2>::WriteLittleEndian(infoLength, VX_SYSNET_SLICE_INFO_LEN);
    seeds.word(std::string(infoLength, infoLength + sizeof(infoLength)));
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vx_sysnet_slice_t piece;
    if (vx_sysnet_read_slice(data, size, &piece) != VX_SYSNET_CHECK_OK)
        return 0;
    const uint16_t length = piece.stHead.u16PayloadLen;
    vxfuzz::require(piece.pu8Payload >= data && piece.pu8Payload + length <= data + size,
                    "the payload lies inside the datagram");
    vxfuzz::require(length <= VX_SYSNET_SLICE_PAYLOAD_MAX,
                    "a payload read is no longer than allowed");
    vxfuzz::readEvery(piece.pu8Payload, length);
    return 0;
}
