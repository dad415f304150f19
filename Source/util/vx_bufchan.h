#ifndef VX_BUFCHAN_H
#define VX_BUFCHAN_H

#include "vx_av_fifo.h"

// Named, in-process record channels between producer and consumer threads.
//
// A channel is a ring of records (vx_av_fifo) under a name in a process-wide list. Writer and
// reader handles are opened on it by name. The writer never waits for readers: a full ring
// drops its oldest records. Every reader keeps its own position, so a slow reader loses records
// without slowing the writer or the other readers; when its record was dropped it restarts at
// the oldest record held or jumps to the next record to be written, by its open mode.
//
// Records are copied once in and once out. Large records are copied with the channel's lock
// released: readers copy beside each other and beside the writer; a writer waits only when it
// is about to overwrite a record that a reader is copying at that moment, for that one copy.
//
// A reader's list must hold the largest record its writers write; it never needs more than
// the channel size - 4 bytes, the largest record a channel accepts. A record larger than the
// list is not read: the call returns -1 and the reader stays on it.
//
// Owners close every handle of a channel before they unlink it.

typedef struct vx_bufchan_handle vx_bufchan_handle_t;
typedef vx_av_fifo_visitor_t vx_bufchan_visitor_t;
typedef vx_av_fifo_filler_t vx_bufchan_filler_t;

// Open modes.
enum {
    VX_BUFCHAN_READ_NEWEST = 2,           // reader from the next record written, jumps
    VX_BUFCHAN_READ_NEWEST_RESTART = 3,   // reader from the next record written, restarts
    VX_BUFCHAN_WRITE = 4,                 // writer; opening it erases every record
    VX_BUFCHAN_READ_OLDEST = 10,          // reader from the oldest record held, jumps
    VX_BUFCHAN_READ_OLDEST_RESTART = 11,  // reader from the oldest record held, restarts
};

#define VX_BUFCHAN_NAME_SIZE 128

// Creates a channel of size bytes: 0, or -1 for a null or empty name, a size too small for a
// record (below VX_AV_FIFO_MIN_SIZE), a name already in use, or no memory.
int vx_bufchan_mkfifo(const char* name, int size);
// Removes and frees a channel: 0, or -1 when no channel has that name.
int vx_bufchan_unlink(const char* name);

// A handle for the mode, or null for an unknown name, a mode not listed above or no memory.
vx_bufchan_handle_t* vx_bufchan_open(const char* name, unsigned mode);
// Frees the handle: 0, or -1 for a null handle.
int vx_bufchan_close(vx_bufchan_handle_t* handle);

// Writes one record made of the list's bytes: its payload length, or -1 for a bad handle or
// list, or a record larger than the channel size - 4.
int vx_bufchan_writev(vx_bufchan_handle_t* handle, const struct iovec* list, int count);
int vx_bufchan_write(vx_bufchan_handle_t* handle, const void* buffer, size_t length);

// Reads the next record into the list: its payload length; 0 when none arrived within timeout
// ms (0 or less: no wait); -1 for bad arguments, a list smaller than the record or a copy into
// the list that fails (see vx_av_fifo_readv), the reader staying on the record. With a
// positive timeout that -1 comes when the timeout has passed, so that a caller retrying in a
// loop does not spin. Time-outs run on the monotonic clock.
int vx_bufchan_readv(vx_bufchan_handle_t* handle, const struct iovec* list, int count, int timeout);
int vx_bufchan_read(vx_bufchan_handle_t* handle, void* buffer, size_t length, int timeout);

// Writer: erases every record. Reader: moves to the next record to be written. 0 or -1.
int vx_bufchan_reset(vx_bufchan_handle_t* handle);
// Writer: the number of records held. Reader: the number it has still to read. -1: bad handle.
long long vx_bufchan_left(vx_bufchan_handle_t* handle);

// Calls the visitor with each record's payload from the reader's position (a writer: from the
// oldest record held); the handle's position does not move. 0, or -1 for a bad handle. The
// visitor runs with the channel locked: it must not call into any channel.
int vx_bufchan_foreach(vx_bufchan_handle_t* handle, vx_bufchan_visitor_t visitor, void* user);
// Lets the filler write one record of at most length bytes straight into the ring (see
// vx_av_fifo_write_generic): the filler's result, or -1. The filler must not call into the
// same channel.
int vx_bufchan_writeblock(vx_bufchan_handle_t* handle, int length, vx_bufchan_filler_t filler,
                          void* user);

#endif
