#ifndef KSIM_LINUX_UACCESS_H
#define KSIM_LINUX_UACCESS_H
/* The kernel services of platform/kernel, in user space. */
#include <kernel_sim.h>
#endif
