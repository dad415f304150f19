#ifndef VXUNICASTREORDER_H
#define VXUNICASTREORDER_H

// The order of the unicast datagrams of the piece paths (every stream but H.265): each datagram
// goes into AV buffer channel 0 unchanged, as one record, in the order of its absolute sequence
// (the little-endian 32-bit number at byte 2 of its piece header).
//
// Model. A datagram that follows the last one written is written at once, and with it every held
// successor that now follows without a gap. Any other datagram is held; once three are held,
// all of them are written in order and the gaps before them are given up for good, so the window
// is three datagrams deep. A datagram at or before the last one written (a duplicate, or late
// after its successors went) is dropped. Sequences are compared as serial numbers, so the
// order holds across the wrap of the 32-bit counter. A datagram far from the last one written
// (kFarDistance or more before it, or more than kFarDistance after it) is held by a
// NewStreamGuard: when the datagrams after it confirm a new stream (a restarted transmitter),
// the order starts afresh with the held ones, as it does with the first datagram after a clear,
// whatever its sequence; when they do not, it was a stray, dropped and counted (strays).
//
// Both unicast receive threads may feed the same order; one mutex serialises it, and the
// channel write happens with it held.

#include "NewStreamGuard.h"

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>

class CVXUnicastReorder {
public:
    // Writes one record through a channel handle (CVXAVBufMng::write of one part).
    typedef int (*WriteFn)(void* handle, const void* data, unsigned int length);

    // Sequences at least this far before the last one written, or further after it, lie far
    // outside the window.
    static constexpr uint32_t kFarDistance = 256;
    static constexpr size_t kHeldMax = 2;

    explicit CVXUnicastReorder(WriteFn write) : m_write(write), m_guard(kRunSpan) {}

    // Takes one datagram of the receiver whose channel handle is given; a datagram too short
    // for its sequence is dropped.
    void put(void* handle, const uint8_t* data, uint32_t length);
    // Forgets the held datagrams and the last sequence written (malloc_trim follows).
    void clear();
    // Datagrams dropped as strays far from the window so far.
    uint64_t strays();

private:
    // One held datagram. An allocation that failed leaves data empty: the datagram still takes
    // its place in the order, but nothing is written for it.
    struct FramePacket {
        FramePacket(const uint8_t* bytes, uint32_t length);
        uint32_t size;
        std::unique_ptr<uint8_t[]> data;
    };

    // How far each datagram of a run confirming a new stream may lie from the one before it.
    static constexpr uint64_t kRunSpan = 64;

    // put with the mutex held, for a datagram in the window or of a new stream.
    void putLocked(void* handle, uint32_t sequence, const uint8_t* data, uint32_t length);
    void writeLocked(void* handle, uint64_t sequence, const FramePacket& packet);

    WriteFn m_write;
    std::mutex m_mediaPktMutex;
    // Held datagrams by their sequence on an unwrapped 64-bit count.
    std::map<uint64_t, FramePacket> m_mediaPktMap;
    uint64_t m_lastPieceSeqAbs = 0;  // the last written, on the same count
    bool m_bWritten = false;         // whether m_lastPieceSeqAbs holds one since the last clear
    NewStreamGuard m_guard;          // far datagrams held until confirmed or dropped
};

#endif
