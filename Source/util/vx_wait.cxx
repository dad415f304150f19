/*
 * Translates the caller's event mask into poll bits, makes one poll call over the whole list and
 * maps the returned bits back to a single event. The single-descriptor wait runs as a list of one.
 */
#include "vx_wait.h"

#include <poll.h>

#include <cerrno>
#include <cstddef>
#include <vector>

namespace {

// What select puts into its read, write and exception sets.
const short kReadSet = POLLIN | POLLRDNORM | POLLRDBAND | POLLHUP | POLLERR;
const short kWriteSet = POLLOUT | POLLWRNORM | POLLWRBAND | POLLERR;
const short kExceptSet = POLLPRI;

short pollEvents(int events)
{
    short wanted = 0;
    if (events & VX_WAIT_READ)
        wanted |= POLLIN;
    if (events & VX_WAIT_WRITE)
        wanted |= POLLOUT;
    if (events & VX_WAIT_EXCEPT)
        wanted |= POLLPRI;
    return wanted;
}

int readyEvent(short revents, int events)
{
    // poll reports POLLERR unasked, so the mask decides: alone it gives read if reading was asked
    // for, write if only writing was.
    if ((events & VX_WAIT_READ) && (revents & kReadSet))
        return VX_WAIT_READ;
    if ((events & VX_WAIT_WRITE) && (revents & kWriteSet))
        return VX_WAIT_WRITE;
    if ((events & VX_WAIT_EXCEPT) && (revents & kExceptSet))
        return VX_WAIT_EXCEPT;
    return 0;
}

}  // namespace

int vx_wait_any(const int* fds, int count, int events, int timeout_ms, int* index, int* event)
{
    std::vector<struct pollfd> set(count > 0 ? count : 0);
    short wanted = pollEvents(events);
    // poll skips entries of -1; keeping their slots makes i the caller's own index.
    for (std::size_t i = 0; i < set.size(); ++i)
        set[i] = {fds[i] >= 0 ? fds[i] : -1, wanted, 0};

    if (poll(set.data(), set.size(), timeout_ms < 0 ? -1 : timeout_ms) < 0)
        return -1;
    // Checked over the whole list first, so one closed descriptor fails the call even when an
    // earlier one is ready.
    for (const struct pollfd& entry : set) {
        if (entry.revents & POLLNVAL) {
            errno = EBADF;
            return -1;
        }
    }
    for (std::size_t i = 0; i < set.size(); ++i) {
        int hit = readyEvent(set[i].revents, events);
        if (hit != 0) {
            *index = static_cast<int>(i);
            *event = hit;
            return 1;
        }
    }
    return 0;
}

int vx_wait_fd(int fd, int events, int timeout_ms)
{
    int index = 0;
    int event = 0;
    int result = vx_wait_any(&fd, 1, events, timeout_ms, &index, &event);
    // event is set only when result is 1.
    return result > 0 ? event : result;
}
