#ifndef KSIM_LINUX_STRING_H
#define KSIM_LINUX_STRING_H
/* The kernel services of platform/kernel, in user space. */
#include <kernel_sim.h>
#endif
