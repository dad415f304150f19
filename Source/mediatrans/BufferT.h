#ifndef VX_BUFFER_T_H
#define VX_BUFFER_T_H

// A growable buffer of elements: storage of some capacity, of which the first size elements are
// in use.
//
// The model: growing never loses the elements in use; they are copied into the new storage and
// the old one is released. Without headroom the capacity becomes exactly what was asked for;
// with headroom at least 1.5 times the old capacity, so that a run of small growths copies
// rarely. A capacity never shrinks.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

template <typename T>
class BufferT {
public:
    BufferT() = default;
    virtual ~BufferT() = default;
    BufferT(const BufferT&) = delete;
    BufferT& operator=(const BufferT&) = delete;

    // Makes room for at least n elements: true, or false when the storage cannot be allocated
    // (the buffer stays as it was).
    bool EnsureCapacityWithHeadroom(uint32_t n, bool headroom)
    {
        if (m_capacity >= n)
            return true;
        uint32_t capacity = n;
        if (headroom) {
            const uint64_t grown = uint64_t(m_capacity) + m_capacity / 2;
            capacity = uint32_t(std::max<uint64_t>(n, std::min<uint64_t>(grown, UINT32_MAX)));
        }
        std::unique_ptr<T[]> data(new (std::nothrow) T[capacity]());
        if (!data)
            return false;
        std::copy(m_data.get(), m_data.get() + m_size, data.get());
        m_data = std::move(data);
        m_capacity = capacity;
        return true;
    }
    bool EnsureCapacity(uint32_t n) { return EnsureCapacityWithHeadroom(n, false); }

    T* Data() { return m_data.get(); }
    const T* Data() const { return m_data.get(); }
    uint32_t Size() const { return m_size; }
    uint32_t Capacity() const { return m_capacity; }
    // Sets how many elements are in use: false for more than the capacity.
    bool SetSize(uint32_t size)
    {
        if (size > m_capacity)
            return false;
        m_size = size;
        return true;
    }

private:
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    std::unique_ptr<T[]> m_data;
};

#endif
