#ifndef KSIM_LINUX_TYPES_H
#define KSIM_LINUX_TYPES_H
/* The kernel services of platform/kernel, in user space. */
#include <kernel_sim.h>
#endif
