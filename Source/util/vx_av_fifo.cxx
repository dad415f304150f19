/*
 * Keeps variable-length records in a byte ring that gives up its oldest records to make room. A
 * write reserves space, which may drop records, copies the payload into it and then commits, which
 * stores the length and makes the record count as held. A read peeks at the record its position
 * names, copies it out and steps to the next. Writer and readers meet in the running record
 * numbers: a position is usable while its number lies from the oldest held up to the next to be
 * written. Payloads travel as iovec lists, so wrapped and scattered data share one copy loop.
 */
#include "vx_av_fifo.h"

#include <securec.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#include <emmintrin.h>
#define VX_STREAMING_STORES 1
#endif

// One allocation: this header, then the data area of u32Capacity bytes, which ends at pEnd.
struct vx_av_fifo {
    uint32_t u32Written;   // bytes written in total (wraps)
    uint32_t u32Released;  // bytes released in total (wraps); in use = written - released
    uint8_t* pWrite;       // where the next record's length goes
    uint8_t* pOldest;      // the oldest record held
    uint64_t u64Oldest;    // number of the oldest record held
    uint64_t u64Next;      // number the next record written will get
    uint32_t u32Capacity;
    uint8_t* pEnd;
};

namespace {

uint8_t* dataStart(const vx_av_fifo_t* fifo)
{
    return fifo->pEnd - fifo->u32Capacity;
}

uint32_t freeSpace(const vx_av_fifo_t* fifo)
{
    // Unsigned subtraction stays right when the totals wrap: written 5 and released 4294967290
    // give 11 bytes in use.
    return fifo->u32Capacity - (fifo->u32Written - fifo->u32Released);
}

// The place count bytes (at most the capacity) after p, wrapping at the end of the data area.
uint8_t* advance(const vx_av_fifo_t* fifo, uint8_t* p, size_t count)
{
    // toEnd is at least 1, since no stored place equals pEnd. A count that just reaches the end
    // goes to the start: with capacity 10, offset 7 plus 3 gives 0, plus 5 gives 2.
    size_t toEnd = static_cast<size_t>(fifo->pEnd - p);
    return count < toEnd ? p + count : dataStart(fifo) + (count - toEnd);
}

// The count bytes from p as one piece, or two when they wrap.
int describe(const vx_av_fifo_t* fifo, uint8_t* p, size_t count, struct iovec pieces[2])
{
    size_t toEnd = static_cast<size_t>(fifo->pEnd - p);
    if (count <= toEnd) {
        pieces[0] = {p, count};
        return 1;
    }
    pieces[0] = {p, toEnd};
    pieces[1] = {dataStart(fifo), count - toEnd};
    return 2;
}

uint32_t readLength(const vx_av_fifo_t* fifo, uint8_t* p)
{
    // Copied bytewise because the field can lie at an odd address or be split across the end of
    // the data area.
    uint32_t length = 0;
    struct iovec field[2];
    int count = describe(fifo, p, VX_AV_FIFO_LENGTH_SIZE, field);
    struct iovec value = {&length, sizeof(length)};
    vx_iov_copy(&value, 1, field, count);
    return length;
}

void writeLength(const vx_av_fifo_t* fifo, uint8_t* p, uint32_t length)
{
    struct iovec field[2];
    int count = describe(fifo, p, VX_AV_FIFO_LENGTH_SIZE, field);
    struct iovec value = {&length, sizeof(length)};
    vx_iov_copy(field, count, &value, 1);
}

// Needs at least one record held. Reader positions are not touched; they notice the drop when
// their number is below u64Oldest.
void dropOldest(vx_av_fifo_t* fifo)
{
    uint32_t occupied = readLength(fifo, fifo->pOldest) + VX_AV_FIFO_LENGTH_SIZE;
    fifo->pOldest = advance(fifo, fifo->pOldest, occupied);
    fifo->u64Oldest++;
    fifo->u32Released += occupied;
}

// Distance from offset a forward to offset b on the ring.
size_t ringDistance(size_t a, size_t b, size_t capacity)
{
    return b >= a ? b - a : b + capacity - a;
}

}  // namespace

vx_av_fifo_t* vx_av_fifo_create(int size)
{
    if (size < VX_AV_FIFO_MIN_SIZE)
        return nullptr;
    // calloc zeroes the totals and the record numbers, so the ring starts empty at number 0.
    // Header and data share one block, which is why destroy is a single free.
    auto* fifo = static_cast<vx_av_fifo_t*>(
        std::calloc(1, sizeof(vx_av_fifo_t) + static_cast<size_t>(size)));
    if (fifo == nullptr)
        return nullptr;
    fifo->u32Capacity = static_cast<uint32_t>(size);
    fifo->pEnd = reinterpret_cast<uint8_t*>(fifo + 1) + size;
    fifo->pWrite = dataStart(fifo);
    fifo->pOldest = dataStart(fifo);
    return fifo;
}

void vx_av_fifo_destroy(vx_av_fifo_t* fifo)
{
    std::free(fifo);
}

int vx_av_fifo_reserve(vx_av_fifo_t* fifo, size_t length, struct iovec space[2])
{
    // Checked before anything is dropped, so an oversized record costs no old ones. It also
    // ensures that the loop ends: an empty ring has the whole capacity free.
    if (length > fifo->u32Capacity - VX_AV_FIFO_LENGTH_SIZE)
        return -1;
    while (freeSpace(fifo) < length + VX_AV_FIFO_LENGTH_SIZE)
        dropOldest(fifo);
    // pWrite stays where it is until the commit, so a reservation that is never committed adds no
    // record, but the records dropped for it stay gone.
    return describe(fifo, advance(fifo, fifo->pWrite, VX_AV_FIFO_LENGTH_SIZE), length, space);
}

void vx_av_fifo_commit(vx_av_fifo_t* fifo, uint32_t length)
{
    writeLength(fifo, fifo->pWrite, length);
    // Moves by the committed length, not the reserved one: 60 bytes committed out of 100 reserved
    // advance it by 64 and leave the other 40 free.
    fifo->pWrite = advance(fifo, fifo->pWrite, length + VX_AV_FIFO_LENGTH_SIZE);
    fifo->u32Written += length + VX_AV_FIFO_LENGTH_SIZE;
    fifo->u64Next++;
}

int vx_av_fifo_writev(vx_av_fifo_t* fifo, const struct iovec* list, int count)
{
    size_t length = 0;
    struct iovec space[2];
    if (fifo == nullptr || vx_iov_length(list, count, &length) < 0)
        return -1;
    int pieces = vx_av_fifo_reserve(fifo, length, space);
    if (pieces < 0)
        return -1;
    vx_av_fifo_fill(space, pieces, list, count, length);
    // The casts hold because reserve has limited length to the capacity minus 4, and the capacity
    // came from an int.
    vx_av_fifo_commit(fifo, static_cast<uint32_t>(length));
    return static_cast<int>(length);
}

int vx_av_fifo_write(vx_av_fifo_t* fifo, const void* buffer, size_t length)
{
    struct iovec entry = {const_cast<void*>(buffer), length};
    return vx_av_fifo_writev(fifo, &entry, 1);
}

int vx_av_fifo_write_generic(vx_av_fifo_t* fifo, int length, vx_av_fifo_filler_t filler, void* user)
{
    struct iovec space[2];
    if (fifo == nullptr || filler == nullptr || length < 0)
        return -1;
    int pieces = vx_av_fifo_reserve(fifo, static_cast<size_t>(length), space);
    if (pieces < 0)
        return -1;
    int written = filler(space, pieces, user);
    if (written <= 0)
        return written;
    if (written > length)
        return -1;
    vx_av_fifo_commit(fifo, static_cast<uint32_t>(written));
    return written;
}

int vx_av_fifo_peek(const vx_av_fifo_t* fifo, vx_av_fifo_pos_t* pos, size_t space,
                    struct iovec payload[2], uint32_t* size)
{
    // Must come first: it may move the position, and pRead points at a valid length only when a
    // record is left.
    if (vx_av_fifo_left(fifo, pos) == 0)
        return 0;
    uint32_t length = readLength(fifo, pos->pRead);
    if (space < length) {
        std::printf("space = %d, fr.size = %d\n", static_cast<int>(space),
                    static_cast<int>(length));
        return -1;
    }
    *size = length;
    return describe(fifo, advance(fifo, pos->pRead, VX_AV_FIFO_LENGTH_SIZE), length, payload);
}

int vx_av_fifo_readv(vx_av_fifo_t* fifo, vx_av_fifo_pos_t* pos, const struct iovec* list, int count)
{
    size_t space = 0;
    struct iovec payload[2];
    uint32_t length = 0;
    if (fifo == nullptr || pos == nullptr || vx_iov_length(list, count, &space) < 0)
        return -1;
    int pieces = vx_av_fifo_peek(fifo, pos, space, payload, &length);
    if (pieces <= 0)
        return pieces;
    if (!vx_av_fifo_copy_out(list, count, payload, pieces, length))
        return -1;
    // Steps on only after a complete copy, so a failed read can be repeated. An empty record also
    // returns 0, but the position has then moved.
    vx_av_fifo_next_frame(fifo, pos);
    return static_cast<int>(length);
}

int vx_av_fifo_read(vx_av_fifo_t* fifo, vx_av_fifo_pos_t* pos, void* buffer, size_t length)
{
    struct iovec entry = {buffer, length};
    return vx_av_fifo_readv(fifo, pos, &entry, 1);
}

void vx_av_fifo_erase(vx_av_fifo_t* fifo)
{
    // A reader that was up to date already has number u64Next and place pWrite, so it stays valid;
    // one further back falls out of range.
    fifo->pOldest = fifo->pWrite;
    fifo->u64Oldest = fifo->u64Next;
    fifo->u32Released = fifo->u32Written;
}

uint64_t vx_av_fifo_length(const vx_av_fifo_t* fifo)
{
    return fifo->u64Next - fifo->u64Oldest;
}

uint64_t vx_av_fifo_left(const vx_av_fifo_t* fifo, vx_av_fifo_pos_t* pos)
{
    // A null pRead marks a position never set. With records 5 to 7 held, number 3 moves to 5 and
    // has 3 left under RESTART_OLDEST, otherwise it moves to 8 and has 0 left. Number 8 itself is
    // valid and means up to date.
    if (pos->pRead == nullptr || pos->u64Seq < fifo->u64Oldest || pos->u64Seq > fifo->u64Next) {
        if (pos->u32Restart == VX_AV_FIFO_RESTART_OLDEST)
            vx_av_fifo_first_frame(fifo, pos);
        else
            vx_av_fifo_last(fifo, pos);
    }
    return fifo->u64Next - pos->u64Seq;
}

void vx_av_fifo_last(const vx_av_fifo_t* fifo, vx_av_fifo_pos_t* pos)
{
    pos->u64Seq = fifo->u64Next;
    pos->pRead = fifo->pWrite;
}

void vx_av_fifo_first_frame(const vx_av_fifo_t* fifo, vx_av_fifo_pos_t* pos)
{
    pos->u64Seq = fifo->u64Oldest;
    pos->pRead = fifo->pOldest;
}

void vx_av_fifo_next_frame(const vx_av_fifo_t* fifo, vx_av_fifo_pos_t* pos)
{
    // At the end of the ring pRead equals pWrite, where no length is stored yet, hence the need
    // for a record left.
    uint32_t occupied = readLength(fifo, pos->pRead) + VX_AV_FIFO_LENGTH_SIZE;
    pos->pRead = advance(fifo, pos->pRead, occupied);
    pos->u64Seq++;
}

int vx_av_fifo_foreach(const vx_av_fifo_t* fifo, vx_av_fifo_pos_t pos, vx_av_fifo_visitor_t visitor,
                       void* user)
{
    if (fifo == nullptr || visitor == nullptr)
        return -1;
    struct iovec payload[2];
    uint32_t length = 0;
    while (vx_av_fifo_left(fifo, &pos) > 0) {
        // With SIZE_MAX as space the record cannot be too large, so pieces is 1 or 2 here.
        int pieces = vx_av_fifo_peek(fifo, &pos, SIZE_MAX, payload, &length);
        if (visitor(payload, pieces, user) != 0)
            break;
        vx_av_fifo_next_frame(fifo, &pos);
    }
    return 0;
}

bool vx_av_fifo_reserve_hits(const vx_av_fifo_t* fifo, size_t length, const vx_av_fifo_pos_t* pos,
                             uint32_t size)
{
    size_t capacity = fifo->u32Capacity;
    size_t reserved = static_cast<size_t>(fifo->pWrite - dataStart(fifo));
    size_t record = static_cast<size_t>(pos->pRead - dataStart(fifo));
    // Two stretches of a ring overlap when either one starts inside the other. With capacity 100,
    // 16 payload bytes reserved at offset 90 cover 20 bytes up to offset 9: a record at 5 is hit
    // (distance 15), a 26-byte one at 10 is not (20, and 80 the other way). Needs pWrite as it was
    // at the reserve, so ask before the commit.
    return ringDistance(reserved, record, capacity) < length + VX_AV_FIFO_LENGTH_SIZE ||
           ringDistance(record, reserved, capacity) < size + VX_AV_FIFO_LENGTH_SIZE;
}

int vx_iov_length(const struct iovec* list, int count, size_t* total)
{
    if (list == nullptr || count <= 0)
        return -1;
    size_t sum = 0;
    for (int i = 0; i < count; i++) {
        if (list[i].iov_base == nullptr && list[i].iov_len != 0)
            return -1;
        // Saturates instead of wrapping, so an absurd total is refused as too large rather than
        // passing as a small one.
        sum = list[i].iov_len > SIZE_MAX - sum ? SIZE_MAX : sum + list[i].iov_len;
    }
    *total = sum;
    return 0;
}

namespace {

bool copyCached(void* to, size_t space, const void* from, size_t count)
{
    return memcpy_s(to, space, from, count) == EOK;
}

// Copies with stores that go around this CPU's caches where the machine has them. The
// sanitizers cannot see such stores, so their builds check the plain copy instead.
bool copyStreaming(void* to, size_t space, const void* from, size_t count)
{
#ifdef VX_STREAMING_STORES
    auto* out = static_cast<uint8_t*>(to);
    auto* in = static_cast<const uint8_t*>(from);
    // _mm_stream_si128 needs a 16-byte aligned target. An address with remainder 5 gets a head of
    // 11 bytes, an aligned one 0.
    const size_t head = (16 - reinterpret_cast<uintptr_t>(out) % 16) % 16;
    // Without one full 64-byte block streaming gains nothing. A count beyond space goes the same
    // way, so that memcpy_s refuses it.
    if (count < head + 64 || count > space)
        return copyCached(to, space, from, count);
    std::memcpy(out, in, head);
    out += head;
    in += head;
    count -= head;
    for (; count >= 64; count -= 64, out += 64, in += 64) {
        const __m128i* source = reinterpret_cast<const __m128i*>(in);
        __m128i* target = reinterpret_cast<__m128i*>(out);
        _mm_stream_si128(target, _mm_loadu_si128(source));
        _mm_stream_si128(target + 1, _mm_loadu_si128(source + 1));
        _mm_stream_si128(target + 2, _mm_loadu_si128(source + 2));
        _mm_stream_si128(target + 3, _mm_loadu_si128(source + 3));
    }
    // Fewer than 64 bytes remain, copied with ordinary stores.
    std::memcpy(out, in, count);
    _mm_sfence();  // the streamed bytes are seen before whatever publishes them
    return true;
#else
    return copyCached(to, space, from, count);
#endif
}

// Copies as far as both lists reach; a piece the copy refuses ends it. The bytes copied.
template <bool (*Copy)(void*, size_t, const void*, size_t)>
size_t copyLists(const struct iovec* to, int toCount, const struct iovec* from, int fromCount)
{
    size_t copied = 0;
    size_t toOffset = 0;
    size_t fromOffset = 0;
    int i = 0;
    int j = 0;
    while (i < toCount && j < fromCount) {
        size_t toLeft = to[i].iov_len - toOffset;
        size_t fromLeft = from[j].iov_len - fromOffset;
        // The smaller remainder ends at least one entry per pass, so the loop always advances.
        // Lists of 3+5 and 4+4 bytes are copied in chunks of 3, 1 and 4.
        size_t chunk = toLeft < fromLeft ? toLeft : fromLeft;
        // Entries of zero length may have a null base; they are stepped over below without a copy
        // call.
        if (chunk != 0) {
            if (!Copy(static_cast<uint8_t*>(to[i].iov_base) + toOffset, toLeft,
                      static_cast<const uint8_t*>(from[j].iov_base) + fromOffset, chunk))
                return copied;
            toOffset += chunk;
            fromOffset += chunk;
            copied += chunk;
        }
        if (toOffset == to[i].iov_len) {
            i++;
            toOffset = 0;
        }
        if (fromOffset == from[j].iov_len) {
            j++;
            fromOffset = 0;
        }
    }
    return copied;
}

}  // namespace

size_t vx_iov_copy(const struct iovec* to, int toCount, const struct iovec* from, int fromCount)
{
    return copyLists<copyCached>(to, toCount, from, fromCount);
}

bool vx_av_fifo_copy_out(const struct iovec* list, int count, const struct iovec* payload,
                         int pieces, uint32_t length)
{
    if (vx_iov_copy(list, count, payload, pieces) == length)
        return true;
    std::printf("copy of fr.size = %u into the list failed\n", static_cast<unsigned>(length));
    return false;
}

void vx_av_fifo_fill(const struct iovec* space, int pieces, const struct iovec* list, int count,
                     size_t length)
{
    // Chosen by the whole record, yet copyStreaming decides again for each chunk, so a short piece
    // at the wrap is still copied plainly.
    if (length >= VX_AV_FIFO_STREAM_FROM)
        copyLists<copyStreaming>(space, pieces, list, count);
    else
        copyLists<copyCached>(space, pieces, list, count);
}
