#ifndef KSIM_LINUX_KTIME_H
#define KSIM_LINUX_KTIME_H
/* The kernel services of platform/kernel, in user space. */
#include <kernel_sim.h>
#endif
