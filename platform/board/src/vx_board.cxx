// The board's devices on the box: the system calls themselves.
#include "vx_board.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

// No mode is passed on, so flags must not include O_CREAT, which needs one.
int vx_dev_open(const char* box_path, int flags)
{
    return open(box_path, flags);
}

int vx_dev_ioctl(int fd, unsigned long request, unsigned long arg)
{
    return ioctl(fd, request, arg);
}

// May return fewer bytes than asked for; the short count goes to the caller as it is.
ssize_t vx_dev_read(int fd, void* buffer, size_t length)
{
    return read(fd, buffer, length);
}

ssize_t vx_dev_write(int fd, const void* buffer, size_t length)
{
    return write(fd, buffer, length);
}

int vx_dev_close(int fd)
{
    return close(fd);
}
