#ifndef KSIM_LINUX_SPINLOCK_H
#define KSIM_LINUX_SPINLOCK_H
/* The kernel services of platform/kernel, in user space. */
#include <kernel_sim.h>
#endif
