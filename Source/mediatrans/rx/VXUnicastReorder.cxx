/*
 * Datagrams are put into sequence order and passed to the write callback, with gaps bridged by a
 * small map. put takes the mutex, measures how far the sequence lies from the last one written and
 * either asks the guard about a new stream or goes on to putLocked, which writes, holds or drops.
 * Writes go through writeLocked, which moves m_lastPieceSeqAbs on, and the next distance is
 * measured from there.
 */
#include "VXUnicastReorder.h"

#include "ByteIO.h"
#include "FileUtils.h"
#include "vx_log.h"

#include <malloc.h>
#include <string.h>

#include <new>

namespace {

const char* const kLogger = "sys.mediatransmng";
const uint32_t kSeqOffset = 2;  // u32SeqAbs in the piece header

// The file is looked for at each call, so a trace can be switched while the program runs.
bool traced(const char* file)
{
    return XFilePathExists(file) == 1;
}

}  // namespace

CVXUnicastReorder::FramePacket::FramePacket(const uint8_t* bytes, uint32_t length)
    : size(length), data(new (std::nothrow) uint8_t[length])
{
    if (data)
        memcpy(data.get(), bytes, length);
}

// The position moves on even when there are no bytes to write or m_write reports a failure;
// otherwise one lost datagram would hold up its successors.
void CVXUnicastReorder::writeLocked(void* handle, uint64_t sequence, const FramePacket& packet)
{
    if (packet.data)
        m_write(handle, packet.data.get(), packet.size);
    m_lastPieceSeqAbs = sequence;
    m_bWritten = true;
}

void CVXUnicastReorder::put(void* handle, const uint8_t* data, uint32_t length)
{
    // The sequence fills bytes 2 to 5, so six bytes are the least that can be read.
    if (data == nullptr || length < kSeqOffset + 4) {
        VX_LOG(kLogger, VX_LOG_ERROR, "##### bad param");
        return;
    }
    const uint32_t sequence = ByteReader<uint32_t, 4>::ReadLittleEndian(data + kSeqOffset);
    std::lock_guard<std::mutex> lock(m_mediaPktMutex);
    if (m_bWritten) {
        // The distance from the last datagram written, as serial numbers.
        const int32_t distance =
            static_cast<int32_t>(sequence - static_cast<uint32_t>(m_lastPieceSeqAbs));
        // With 1000 written last, 745 to 1256 pass here, while 744 and 1257 go to the guard.
        if (distance > -static_cast<int32_t>(kFarDistance) &&
            distance <= static_cast<int32_t>(kFarDistance)) {
            const size_t strays = m_guard.inWindow();
            if (strays != 0)
                VX_LOG(kLogger, VX_LOG_WARN, "%zu stray datagrams far from %llu dropped", strays,
                       static_cast<unsigned long long>(m_lastPieceSeqAbs));
        } else {
            if (!m_guard.confirms(sequence, data, length))
                return;
            VX_LOG(kLogger, VX_LOG_DEBUG, "unicast order restarts at %u after %llu", sequence,
                   static_cast<unsigned long long>(m_lastPieceSeqAbs));
            // Clearing m_bWritten before the run is replayed makes its first datagram start a new
            // count instead of being measured against the old stream.
            m_mediaPktMap.clear();
            m_bWritten = false;
            for (const NewStreamGuard::Held& held : m_guard.takeRun())
                putLocked(handle, static_cast<uint32_t>(held.position), held.bytes.data(),
                          static_cast<uint32_t>(held.bytes.size()));
        }
    }
    putLocked(handle, sequence, data, length);
}

void CVXUnicastReorder::putLocked(void* handle, uint32_t sequence, const uint8_t* data,
                                  uint32_t length)
{
    if (!m_bWritten) {
        // The first datagram of a stream: written at once, on a count that starts at it.
        m_mediaPktMap.clear();
        writeLocked(handle, sequence, FramePacket(data, length));
        return;
    }
    // The distance from the last datagram written, as serial numbers.
    const int32_t distance =
        static_cast<int32_t>(sequence - static_cast<uint32_t>(m_lastPieceSeqAbs));
    if (distance <= 0) {
        if (traced("/tmp/debug_putData3"))
            VX_LOG(kLogger, VX_LOG_DEBUG,
                   "##### unicast abs err !!! absSeq[%u], m_lastPieceSeqAbs[%llu]", sequence,
                   static_cast<unsigned long long>(m_lastPieceSeqAbs));
        return;
    }
    if (traced("/tmp/debug_cur_seq"))
        VX_LOG(kLogger, VX_LOG_DEBUG, "cur_seq:%u,", sequence);
    // The 64-bit count runs on across the wrap: after 4294967295, sequence 1 has distance 2 and
    // gets position 4294967297. A position already held keeps its first datagram.
    const uint64_t position = m_lastPieceSeqAbs + static_cast<uint32_t>(distance);
    m_mediaPktMap.emplace(position, FramePacket(data, length));

    // Whatever now follows the last one written without a gap goes at once.
    while (!m_mediaPktMap.empty() && m_mediaPktMap.begin()->first == m_lastPieceSeqAbs + 1) {
        if (traced("/tmp/debug_putData3"))
            VX_LOG(kLogger, VX_LOG_DEBUG,
                   "##### putData to fifo, pMediaTransMng->m_mediaPktMap.size():%d",
                   static_cast<int>(m_mediaPktMap.size()));
        // The packet is passed by reference into the map, so it must be written before its entry
        // is erased.
        writeLocked(handle, m_mediaPktMap.begin()->first, m_mediaPktMap.begin()->second);
        m_mediaPktMap.erase(m_mediaPktMap.begin());
    }
    if (traced("/tmp/debug_putData1"))
        VX_LOG(kLogger, VX_LOG_DEBUG,
               "##### putData to fifo, pMediaTransMng->m_mediaPktMap.size():%d",
               static_cast<int>(m_mediaPktMap.size()));
    // With 10 written last and 12 and 13 held, the arrival of 15 writes 12, 13 and 15. A later 11
    // or 14 then has a negative distance and is dropped.
    if (m_mediaPktMap.size() <= kHeldMax)
        return;
    // Three held: the gaps before them are not waited for any longer.
    const bool trace = traced("/tmp/debug_putData2");
    for (const auto& held : m_mediaPktMap) {
        if (trace)
            VX_LOG(kLogger, VX_LOG_DEBUG, "##### putData to fifo");
        writeLocked(handle, held.first, held.second);
    }
    m_mediaPktMap.clear();
    malloc_trim(0);
}

void CVXUnicastReorder::clear()
{
    std::lock_guard<std::mutex> lock(m_mediaPktMutex);
    // With this flag down the next datagram is not compared with m_lastPieceSeqAbs, so any
    // sequence can start the order.
    m_bWritten = false;
    m_lastPieceSeqAbs = 0;
    m_mediaPktMap.clear();
    m_guard.clear();
    malloc_trim(0);
}

uint64_t CVXUnicastReorder::strays()
{
    std::lock_guard<std::mutex> lock(m_mediaPktMutex);
    return m_guard.strays();
}
