#ifndef VX_SLICE_STORE_H
#define VX_SLICE_STORE_H

// The slice payloads a jitter buffer holds, by their 32-bit slice sequence.
//
// The model: a ring of slots indexed by the sequence modulo the slot count, each slot holding
// at most one payload of up to the store's longest payload. The sequences held lie within one span
// of the slot count (the highest held less the lowest held is below it), so that every held
// sequence has a slot of its own and walking a range of sequences visits the held ones in order: a
// payload whose sequence would widen the span beyond that is not taken. Sequences are ordered
// as plain numbers.
//
// Payload bytes live in buffers of a pool, taken when a payload is held and given back when it
// is freed, most recently freed first; the pool grows in chunks as more payloads are held at
// once, and when the store is empty again it keeps kKeptChunks of them. Holding and freeing a
// payload allocate nothing once the store has run a while.
//
// Not thread-safe: its owner's lock guards it.

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

class SliceStore {
public:
    static constexpr size_t kChunkBuffers = 64;
    static constexpr size_t kKeptChunks = 16;

    enum Hold {
        kHeld,         // a copy of the payload is held under the sequence
        kAlreadyHeld,  // the sequence was held already: the held payload stays as it was
        kOutOfSpan,    // the sequence lies a whole span or more from a held one: not taken
    };

    // slots: the span of the sequences held (rounded up to a power of two); payloadMax: the
    // longest payload.
    SliceStore(size_t slots, size_t payloadMax);
    SliceStore(const SliceStore&) = delete;
    SliceStore& operator=(const SliceStore&) = delete;

    // Holds a copy of length bytes (a payload longer than the longest is cut there).
    Hold hold(uint32_t sequence, const uint8_t* payload, uint16_t length);
    bool holds(uint32_t sequence) const;
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // The lowest sequence held; 0 when none is.
    uint32_t lowest() const { return m_count == 0 ? 0 : m_lowest; }

    // The bytes of the payloads held from first up to last, both included.
    uint64_t bytes(uint32_t first, uint32_t last) const;
    // Copies the payloads held from first up to last, in sequence order, one after the other to
    // out, which has room for bytes(first, last), and frees them; the bytes copied.
    uint32_t take(uint32_t first, uint32_t last, uint8_t* out);
    // Frees every payload held below the sequence.
    void eraseBelow(uint32_t sequence);
    void clear();

private:
    struct Slot {
        uint8_t* payload = nullptr;  // a pool buffer; nullptr when the slot is free
        uint32_t sequence = 0;
        uint16_t length = 0;
    };

    const Slot* heldSlot(uint64_t sequence) const;
    void free(Slot& slot);
    // Frees every payload held from the lowest up to last.
    void freeUpTo(uint64_t last);
    // After payloads were freed: the lowest and highest held again, or the pool trimmed when
    // none is.
    void settleBounds();
    uint8_t* takeBuffer()
    {
        if (m_spare.empty())
            addChunk();
        uint8_t* buffer = m_spare.back();
        m_spare.pop_back();
        return buffer;
    }
    // A chunk of buffers more, all spare.
    void addChunk();

    const uint64_t m_mask;
    // Known only at run time, so that the copies go through the library's memcpy, which is
    // faster for slices than the compiler's inline copy of a short, bounded length.
    const size_t m_payloadMax;
    const size_t m_bufferStride;  // buffers lie whole cache lines apart
    std::vector<Slot> m_slots;
    size_t m_count = 0;
    uint32_t m_lowest = 0;  // of the held sequences, while any is held
    uint32_t m_highest = 0;
    std::vector<std::unique_ptr<uint8_t[]>> m_chunks;  // kChunkBuffers buffers each
    std::vector<uint8_t*> m_spare;                     // free buffers, the last freed at the back
};

#endif
