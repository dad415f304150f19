#ifndef KSIM_LINUX_INTERRUPT_H
#define KSIM_LINUX_INTERRUPT_H
/* The kernel services of platform/kernel, in user space. */
#include <kernel_sim.h>
#endif
