#ifndef RSTWATCH_H
#define RSTWATCH_H

/*
 * rstwatch: the HDMI receiver chip's interrupt line, watched while user space has armed it,
 * pulls the chip's reset line low and records the reset; user space polls the status through
 * the misc device "ms7200_ctrl" and releases the line before it sets the chip up again.
 *
 * ms7200_ctrl.c holds the device, its ioctls and the reset line (driven through the SoC's GPIO
 * controller registers); gpio_dev_test.c the module parameters, the watched line, its
 * interrupt handler, load and unload.
 */

#include <linux/spinlock.h>
#include <linux/kernel.h>

/*
 * Shared by the interrupt handler and the ioctls, all under ms7200_lock (irqsave): the armed
 * flag (1: armed), the reset status (1: no reset since the last release, 0: reset by an
 * interrupt), the reset line's registers, and whether the handler of a level interrupt has
 * masked it (arming unmasks it).
 */
extern spinlock_t ms7200_lock;
extern u32 ms7200_input_status;
extern u32 ms7200_reset_status;
extern int ms7200_irq_masked;
/* The watched line's interrupt, -1 while none is requested. */
extern int ms7200_watch_irq;

/*
 * Sets the module state to idle and maps the reset line's direction and data registers of the
 * GPIO group at group_base, line bit; 0, -EINVAL for a bit beyond the group's 8, or -ENOMEM.
 */
int ms7200_reset_gpio_map(unsigned long group_base, unsigned int bit);
void ms7200_reset_gpio_unmap(void);
/* Makes the reset line an output, high for a non-zero value, else low. Holds ms7200_lock. */
void ms7200_reset_gpio_set(u32 value);

/* Registers the misc device; a failure is logged and the module goes on without it. */
void ms7200_dev_register(void);
/* Deregisters the device when ms7200_dev_register registered it. */
void ms7200_dev_deregister(void);

#endif
