#ifndef VXPIECECATCH_H
#define VXPIECECATCH_H

// The catch history of the unicast pieces: copies of the datagrams that the transport library
// hands to the manager's catch-frame slot, kept by their absolute sequence (the little-endian
// 32-bit number at byte 2 of the piece header) with their piece index (the 16-bit number at
// byte 6), so that a piece can be looked up again later.
//
// Model. At most kMaxEntries pieces are kept: before a new one is stored into a full history the
// one of the smallest sequence goes; a sequence already held keeps its first piece, and nothing
// goes for it. The transport library of this system never calls the catch-frame slot, so in the
// programs the history stays empty and every lookup finds nothing. One mutex guards the
// history; lookups hand out shared copies, which stay valid after their entry goes.

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>

// One piece of the history. An allocation that failed leaves the length 0 and no data.
struct FramePieceData {
    FramePieceData(uint16_t index, const uint8_t* bytes, uint32_t length);
    uint16_t u16PieceIndex;
    uint32_t u32Length;
    std::shared_ptr<uint8_t> data;  // released with delete[]
};

class CVXPieceCatch {
public:
    static constexpr size_t kMaxEntries = 2000;
    // The smallest datagram that holds the sequence and the piece index.
    static constexpr uint32_t kMinLength = 8;

    // Keeps a copy of one datagram: 0, or -1 for one too short for its piece header's fields.
    int put(const uint8_t* data, uint32_t length);
    // The piece of that sequence, or an empty pointer.
    std::shared_ptr<FramePieceData> find(uint64_t sequence);

private:
    std::mutex m_catchMutex;
    std::map<uint64_t, std::shared_ptr<FramePieceData>> m_catchPieceMap;
};

#endif
