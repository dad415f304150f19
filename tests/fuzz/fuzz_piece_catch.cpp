// The receiver's catch history of unicast pieces over an arbitrary datagram: a datagram shorter
// than the piece header's sequence and index is refused; any other is kept whole under its
// sequence with its piece index.
#include "ByteIO.h"
#include "FuzzTarget.h"
#include "VXPieceCatch.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    // A piece header (kind, sequence 7, piece index 3, then the rest of its 18 bytes) and a
    // piece; the shortest datagram kept; one byte too short.
    std::string datagram(26, '\x5a');
    uint8_t head[8] = {};
    ByteWriter<uint32_t, 4>::WriteLittleEndian(head + 2, 7);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(head + 6, 3);
    datagram.replace(0, sizeof(head), reinterpret_cast<const char*>(head), sizeof(head));
    seeds.add("piece", datagram);
    seeds.add("shortest", datagram.substr(0, CVXPieceCatch::kMinLength));
    seeds.add("too-short", datagram.substr(0, CVXPieceCatch::kMinLength - 1));
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CVXPieceCatch history;
    const int kept = history.put(data, uint32_t(size));
    if (size < CVXPieceCatch::kMinLength) {
        vxfuzz::require(kept == -1, "a datagram too short for its header's fields is refused");
        return 0;
    }
    vxfuzz::require(kept == 0, "a datagram with its header's fields is kept");
    std::shared_ptr<FramePieceData> piece =
        history.find(ByteReader<uint32_t, 4>::ReadLittleEndian(data + 2));
    vxfuzz::require(
        piece != nullptr && piece->u32Length == size &&
            piece->u16PieceIndex == ByteReader<uint16_t, 2>::ReadLittleEndian(data + 6) &&
            memcmp(piece->data.get(), data, size) == 0,
        "the datagram is kept whole under its sequence with its index");
    return 0;
}
