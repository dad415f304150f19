/*
 * Finds a payload's slot by masking its sequence, and walks ranges number by number between
 * m_lowest and m_highest. hold copies the bytes into a pool buffer and widens those bounds. take
 * and freeUpTo give buffers back through free, which leaves the bounds as they were, so both must
 * end with settleBounds. A set payload pointer marks a slot in use, and heldSlot compares the
 * sequence too, because many sequences share one slot.
 */
#include "SliceStore.h"

#include <algorithm>
#include <cstring>

namespace {

size_t powerOfTwoFrom(size_t count)
{
    size_t power = 1;
    while (power < count)
        power *= 2;
    return power;
}

}  // namespace

// With 1000 slots asked for, the ring gets 1024 and the mask is 1023; a longest payload of 1500
// bytes gives a stride of 1536. m_slots reads m_mask, so m_mask must stay declared before it.
SliceStore::SliceStore(size_t slots, size_t payloadMax)
    : m_mask(uint64_t(powerOfTwoFrom(slots)) - 1),
      m_payloadMax(payloadMax),
      m_bufferStride((payloadMax + 63) / 64 * 64),
      m_slots(size_t(m_mask) + 1)
{
    m_spare.reserve(kKeptChunks * kChunkBuffers);
}

const SliceStore::Slot* SliceStore::heldSlot(uint64_t sequence) const
{
    const Slot& slot = m_slots[sequence & m_mask];
    return slot.payload != nullptr && slot.sequence == sequence ? &slot : nullptr;
}

bool SliceStore::holds(uint32_t sequence) const
{
    return heldSlot(sequence) != nullptr;
}

SliceStore::Hold SliceStore::hold(uint32_t sequence, const uint8_t* payload, uint16_t length)
{
    if (m_count != 0) {
        const uint32_t lowest = std::min(m_lowest, sequence);
        const uint32_t highest = std::max(m_highest, sequence);
        if (uint64_t(highest) - lowest > m_mask)
            return kOutOfSpan;
    }
    Slot& slot = m_slots[sequence & m_mask];
    // Within the span a slot in use holds this very sequence.
    if (slot.payload != nullptr)
        return kAlreadyHeld;
    uint8_t* buffer = takeBuffer();
    const uint16_t kept = uint16_t(std::min<size_t>(length, m_payloadMax));
    if (kept != 0)
        memcpy(buffer, payload, kept);
    slot.payload = buffer;
    slot.sequence = sequence;
    slot.length = kept;
    if (m_count == 0) {
        m_lowest = m_highest = sequence;
    } else {
        m_lowest = std::min(m_lowest, sequence);
        m_highest = std::max(m_highest, sequence);
    }
    ++m_count;
    return kHeld;
}

uint64_t SliceStore::bytes(uint32_t first, uint32_t last) const
{
    if (m_count == 0)
        return 0;
    uint64_t total = 0;
    const uint64_t end = std::min(last, m_highest);
    // The counter has 64 bits so that the loop also ends when end is 4294967295, where a 32-bit
    // counter would wrap to 0 and go on.
    for (uint64_t sequence = std::max(first, m_lowest); sequence <= end; ++sequence)
        if (const Slot* slot = heldSlot(sequence))
            total += slot->length;
    return total;
}

uint32_t SliceStore::take(uint32_t first, uint32_t last, uint8_t* out)
{
    if (m_count == 0)
        return 0;
    uint32_t length = 0;
    const uint64_t end = std::min(last, m_highest);
    for (uint64_t sequence = std::max(first, m_lowest); sequence <= end; ++sequence) {
        Slot& slot = m_slots[sequence & m_mask];
        if (slot.payload == nullptr || slot.sequence != sequence)
            continue;
        if (slot.length != 0)
            memcpy(out + length, slot.payload, slot.length);
        length += slot.length;
        free(slot);
    }
    settleBounds();
    return length;
}

void SliceStore::eraseBelow(uint32_t sequence)
{
    if (m_count != 0 && sequence > m_lowest)
        freeUpTo(std::min<uint64_t>(uint64_t(sequence) - 1, m_highest));
}

void SliceStore::clear()
{
    if (m_count != 0)
        freeUpTo(m_highest);
}

void SliceStore::freeUpTo(uint64_t last)
{
    for (uint64_t sequence = m_lowest; sequence <= last; ++sequence) {
        Slot& slot = m_slots[sequence & m_mask];
        if (slot.payload != nullptr && slot.sequence == sequence)
            free(slot);
    }
    settleBounds();
}

void SliceStore::free(Slot& slot)
{
    m_spare.push_back(slot.payload);
    slot.payload = nullptr;
    --m_count;
}

void SliceStore::settleBounds()
{
    if (m_count == 0) {
        if (m_chunks.size() > kKeptChunks) {
            m_chunks.resize(kKeptChunks);
            // The spare list still points into the chunks just released, so it is rebuilt from the
            // kept ones. This is possible only because no payload is held: every buffer of a kept
            // chunk is free.
            m_spare.clear();
            for (const std::unique_ptr<uint8_t[]>& chunk : m_chunks)
                for (size_t i = 0; i < kChunkBuffers; ++i)
                    m_spare.push_back(chunk.get() + i * m_bufferStride);
        }
        return;
    }
    // Every held sequence lies between the old bounds: the new ones are found within them.
    while (heldSlot(m_lowest) == nullptr)
        ++m_lowest;
    while (heldSlot(m_highest) == nullptr)
        --m_highest;
}

void SliceStore::addChunk()
{
    m_chunks.emplace_back(new uint8_t[kChunkBuffers * m_bufferStride]);
    uint8_t* chunk = m_chunks.back().get();
    // Taken from the back: the chunk's first buffer goes first.
    for (size_t i = kChunkBuffers; i-- > 0;)
        m_spare.push_back(chunk + i * m_bufferStride);
}
