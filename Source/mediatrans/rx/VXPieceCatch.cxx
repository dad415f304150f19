/*
 * Pieces are copied whole into a map ordered by sequence, and put and find both take m_catchMutex
 * for their map access. The header fields are read before the lock, since they touch only the
 * caller's bytes.
 */
#include "VXPieceCatch.h"

#include "ByteIO.h"

#include <string.h>

#include <new>

namespace {

const uint32_t kSeqOffset = 2;    // u32SeqAbs in the piece header
const uint32_t kIndexOffset = 6;  // the piece index

}  // namespace

// The length stays 0 until the copy is done, so a reader that finds it nonzero can rely on data
// holding that many bytes.
FramePieceData::FramePieceData(uint16_t index, const uint8_t* bytes, uint32_t length)
    : u16PieceIndex(index),
      u32Length(0),
      data(new (std::nothrow) uint8_t[length], std::default_delete<uint8_t[]>())
{
    if (data) {
        memcpy(data.get(), bytes, length);
        u32Length = length;
    }
}

int CVXPieceCatch::put(const uint8_t* data, uint32_t length)
{
    if (data == nullptr || length < kMinLength)
        return -1;
    const uint64_t sequence = ByteReader<uint32_t, 4>::ReadLittleEndian(data + kSeqOffset);
    const uint16_t index = ByteReader<uint16_t, 2>::ReadLittleEndian(data + kIndexOffset);
    std::lock_guard<std::mutex> lock(m_catchMutex);
    if (m_catchPieceMap.count(sequence) != 0)
        return 0;
    // The duplicate test comes first, so a repeated piece evicts nothing. With 1 to 2000 held,
    // storing 2001 erases 1.
    if (m_catchPieceMap.size() >= kMaxEntries)
        m_catchPieceMap.erase(m_catchPieceMap.begin());
    m_catchPieceMap.emplace(sequence, std::make_shared<FramePieceData>(index, data, length));
    return 0;
}

std::shared_ptr<FramePieceData> CVXPieceCatch::find(uint64_t sequence)
{
    std::lock_guard<std::mutex> lock(m_catchMutex);
    auto found = m_catchPieceMap.find(sequence);
    return found == m_catchPieceMap.end() ? nullptr : found->second;
}
