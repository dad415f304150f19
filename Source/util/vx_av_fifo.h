#ifndef VX_AV_FIFO_H
#define VX_AV_FIFO_H

#include <stddef.h>
#include <stdint.h>
#include <sys/uio.h>

// A ring of variable-length records, with no locking of its own (the buffer channel locks it).
//
// A record is a 4-byte payload length n (host byte order) followed by the n payload bytes; it
// occupies n + 4 bytes. Records lie back to back and may wrap from the end of the data area to
// its start, the length field too. The writer never waits: when the ring is full the oldest
// records are dropped until the new one fits. Records are numbered from 0 up; the ring holds the
// records numbered from its oldest up to the next number to be written, minus one.
//
// Readers keep their own position (vx_av_fifo_pos_t). A position whose record was dropped (or
// erased) has fallen out of the held range; its next check moves it by its restart flag.

typedef struct vx_av_fifo vx_av_fifo_t;

// Smallest ring: one record of one payload byte. Largest: what an int can count.
#define VX_AV_FIFO_MIN_SIZE 5
#define VX_AV_FIFO_LENGTH_SIZE 4

// What a position does when its record has been dropped: jump to the next record to be written
// (skipping everything held), or restart at the oldest record held.
enum {
    VX_AV_FIFO_RESTART_NEWEST = 0,
    VX_AV_FIFO_RESTART_OLDEST = 1,
};

typedef struct vx_av_fifo_pos {
    uint32_t u32Restart;  // VX_AV_FIFO_RESTART_*
    uint64_t u64Seq;      // number of the record to read next
    uint8_t* pRead;       // where that record's length lies
} vx_av_fifo_pos_t;

// Gets one record's payload (visitor) or a record's free space (filler) as one or two pieces,
// two when it wraps. A visitor returns 0 to go on, anything else to stop; a filler returns how
// many bytes it wrote (0 or less: nothing is committed).
typedef int (*vx_av_fifo_visitor_t)(const struct iovec* pieces, int count, void* user);
typedef int (*vx_av_fifo_filler_t)(const struct iovec* pieces, int count, void* user);

// A ring with a data area of size bytes; null for a size below VX_AV_FIFO_MIN_SIZE or no memory.
vx_av_fifo_t* vx_av_fifo_create(int size);
void vx_av_fifo_destroy(vx_av_fifo_t* fifo);

// Writes one record made of the list's bytes in order; returns its payload length, or -1 for a
// null or empty list, an entry without memory, or a record larger than the size - 4 (nothing
// is dropped then).
int vx_av_fifo_writev(vx_av_fifo_t* fifo, const struct iovec* list, int count);
int vx_av_fifo_write(vx_av_fifo_t* fifo, const void* buffer, size_t length);
// Reserves length bytes (dropping old records as a write does), lets the filler write into
// them and commits the filler's count c as one record when 0 < c <= length. Returns c, or -1
// when length does not fit or the filler claims more than it was given (nothing committed).
int vx_av_fifo_write_generic(vx_av_fifo_t* fifo, int length, vx_av_fifo_filler_t filler,
                             void* user);

// Reads the record at the position into the list and moves past it. Returns its payload
// length, 0 when the position is up to date, or -1 when the list is smaller than the record
// (prints "space = ..., fr.size = ...") or the copy into it fails (an entry the bounded copy
// refuses: 2 GiB or more); the position stays on that record then.
int vx_av_fifo_readv(vx_av_fifo_t* fifo, vx_av_fifo_pos_t* pos, const struct iovec* list,
                     int count);
int vx_av_fifo_read(vx_av_fifo_t* fifo, vx_av_fifo_pos_t* pos, void* buffer, size_t length);

// Drops every record held; numbering goes on, so every reader's next check moves it.
void vx_av_fifo_erase(vx_av_fifo_t* fifo);
// Number of records held.
uint64_t vx_av_fifo_length(const vx_av_fifo_t* fifo);
// Checks the position (moving it by its restart flag when it fell out of the held range) and
// returns the number of records it has still to read.
uint64_t vx_av_fifo_left(const vx_av_fifo_t* fifo, vx_av_fifo_pos_t* pos);
// Moves the position to the next record to be written, or to the oldest record held.
void vx_av_fifo_last(const vx_av_fifo_t* fifo, vx_av_fifo_pos_t* pos);
void vx_av_fifo_first_frame(const vx_av_fifo_t* fifo, vx_av_fifo_pos_t* pos);
// Moves a checked position that has records left past its record.
void vx_av_fifo_next_frame(const vx_av_fifo_t* fifo, vx_av_fifo_pos_t* pos);
// Calls the visitor with each record from the position on (a copy: the caller's position does
// not move) until it returns non-zero or no record is left. Returns 0.
int vx_av_fifo_foreach(const vx_av_fifo_t* fifo, vx_av_fifo_pos_t pos, vx_av_fifo_visitor_t visitor,
                       void* user);

// The steps of a write and a read, for a caller that copies with its lock released.
//
// vx_av_fifo_reserve drops old records until a record of length payload bytes fits and
// describes the free space behind its length slot (one or two pieces; the piece count is
// returned, -1 when the record can never fit). Nothing else may write until vx_av_fifo_commit
// makes the first `length` bytes of that space one record (length at most the reserved one).
int vx_av_fifo_reserve(vx_av_fifo_t* fifo, size_t length, struct iovec space[2]);
void vx_av_fifo_commit(vx_av_fifo_t* fifo, uint32_t length);
// Copies a record of length bytes (list) into its reserved space (pieces), as every writer of a
// ring does: records of VX_AV_FIFO_STREAM_FROM bytes and more with stores that bypass this
// CPU's caches where the machine has them, so that readers on other cores load clean lines
// from memory instead of pulling every line out of the writer's cache; smaller ones are read
// while they are still cached.
#define VX_AV_FIFO_STREAM_FROM 8192
void vx_av_fifo_fill(const struct iovec* space, int pieces, const struct iovec* list, int count,
                     size_t length);
// Checks the position and describes the payload of its record (one or two pieces; the piece
// count is returned, *size set to the payload length). 0: no record left. -1: the record is
// larger than space (the line is printed, the position stays).
int vx_av_fifo_peek(const vx_av_fifo_t* fifo, vx_av_fifo_pos_t* pos, size_t space,
                    struct iovec payload[2], uint32_t* size);
// Copies a record's payload (pieces, length bytes) into the list: whether all of it was
// copied; a failure prints "copy of fr.size = ... into the list failed".
bool vx_av_fifo_copy_out(const struct iovec* list, int count, const struct iovec* payload,
                         int pieces, uint32_t length);
// Whether reserving a record of length payload bytes overwrites any byte of the record of
// size payload bytes at the position.
bool vx_av_fifo_reserve_hits(const vx_av_fifo_t* fifo, size_t length, const vx_av_fifo_pos_t* pos,
                             uint32_t size);

// Scatter-gather lists. vx_iov_length sums a list's lengths (saturating at SIZE_MAX); -1 for a
// null or empty list or an entry of non-zero length without memory. vx_iov_copy copies the
// bytes of one list into another, in order, as far as both reach, and returns the count.
int vx_iov_length(const struct iovec* list, int count, size_t* total);
size_t vx_iov_copy(const struct iovec* to, int toCount, const struct iovec* from, int fromCount);

#endif
