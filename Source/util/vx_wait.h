#ifndef VX_WAIT_H
#define VX_WAIT_H

// Readiness waits on descriptors of any number (poll), reporting what select would: a
// descriptor with an error or a hang-up counts as readable, one with an error as writable.
// Every wait of the sockets and serial ports goes through here.

enum {
    VX_WAIT_READ = 1,
    VX_WAIT_WRITE = 2,
    VX_WAIT_EXCEPT = 4,
};

// Waits until one of the descriptors is ready for one of the events (or-ed VX_WAIT_*), at most
// timeout_ms (negative: no limit). Descriptors below 0 are left out. Returns 1 with the list
// index of the first ready descriptor and its event (read before write before exception), 0 on
// time-out, -1 with errno on an error (EINTR included; EBADF for a descriptor that is not open).
int vx_wait_any(const int* fds, int count, int events, int timeout_ms, int* index, int* event);

// One descriptor: the ready event, 0 on time-out, -1 with errno on an error.
int vx_wait_fd(int fd, int events, int timeout_ms);

#endif
