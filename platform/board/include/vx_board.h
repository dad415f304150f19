#ifndef VX_BOARD_H
#define VX_BOARD_H

// Access to the board's character devices that are driven by ioctl requests ("/dev/gs2972",
// "/dev/ms7200_ctrl", the I2C bus of the HDMI receiver chip). Every operation takes or returns
// a descriptor and answers as the system call of its name does: -1 with errno set on failure.
//
// On the box these are the system calls on the box path. In the simulated platform (every
// build made on a PC) a device model registered for the path answers instead (board_sim.h);
// a path without a model cannot be opened (ENOENT), so that nothing reaches a device of the
// host.

#include <stddef.h>
#include <sys/types.h>

// Opens the device at its box path with open(2)'s flags; the descriptor, or -1.
int vx_dev_open(const char* box_path, int flags);
// Sends a request with its argument: a value, or a pointer cast to unsigned long, as the
// request defines. The driver's result, or -1.
int vx_dev_ioctl(int fd, unsigned long request, unsigned long arg);
// Reads and writes bytes of the device; the count, or -1.
ssize_t vx_dev_read(int fd, void* buffer, size_t length);
ssize_t vx_dev_write(int fd, const void* buffer, size_t length);
// Closes a descriptor of vx_dev_open; 0, or -1 for one that is not open.
int vx_dev_close(int fd);

#endif
