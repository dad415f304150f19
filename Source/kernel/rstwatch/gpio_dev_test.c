/*
 * The watched line of the HDMI receiver chip: module parameters, the interrupt handler that
 * resets the chip while the watch is armed, load and unload.
 */
#include <linux/gpio.h>
#include <linux/init.h>
#include <linux/interrupt.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/moduleparam.h>

#include "rstwatch.h"

/* Loading maps the reset line, registers the control device, claims one GPIO and gives it one of
   three roles: output, interrupt source or plain input. In the interrupt role the handler shares
   the armed flag, reset status and mask flag with the device's ioctls under ms7200_lock. A failed
   load undoes its steps in reverse, and unload frees the interrupt before the registers its
   handler writes are unmapped. */
#define GPIO_LINES_PER_GROUP 8
#define GPIO_IRQ_LEVEL (IRQF_TRIGGER_HIGH | IRQF_TRIGGER_LOW)

/* The watched line's number is group * 8 + offset, so the defaults 3 and 0 select GPIO 24. */
static unsigned int gpio_chip_num = 3;
module_param(gpio_chip_num, uint, 0444);
MODULE_PARM_DESC(gpio_chip_num, "gpio chip num");

static unsigned int gpio_offset_num;
module_param(gpio_offset_num, uint, 0444);
MODULE_PARM_DESC(gpio_offset_num, "gpio offset num");

/* Non-zero makes the line an output and takes precedence over gpio_irq_type. */
static unsigned int gpio_dir;
module_param(gpio_dir, uint, 0444);
MODULE_PARM_DESC(gpio_dir, "gpio dir");

static unsigned int gpio_out_val = 1;
module_param(gpio_out_val, uint, 0444);
MODULE_PARM_DESC(gpio_out_val, "gpio out val");

/* Zero selects a plain input without an interrupt. The variable's address also serves as the
   handler's dev_id. */
static unsigned int gpio_irq_type = IRQF_TRIGGER_FALLING;
module_param(gpio_irq_type, uint, 0444);
MODULE_PARM_DESC(gpio_irq_type, "gpio irq type");

/* The chip's reset line: GPIO group 12 (controller base 0x11090000 + 12 * 0x1000), bit 1. */
static unsigned long reset_gpio_base = 0x1109C000;
module_param(reset_gpio_base, ulong, 0444);
MODULE_PARM_DESC(reset_gpio_base, "reset gpio group base");

static unsigned int reset_gpio_bit = 1;
module_param(reset_gpio_bit, uint, 0444);
MODULE_PARM_DESC(reset_gpio_bit, "reset gpio bit");

static unsigned int gpio_dev_test_num;
static int gpio_dev_test_irq_requested;

/*
 * Hard interrupt handler. A level interrupt is masked on every run (it would fire again at
 * once while its level holds); arming unmasks it. The log lines are rate-limited for the same
 * reason.
 */
static irqreturn_t gpio_dev_test_isr(int irq, void *dev_id)
{
	unsigned long flags;
	int reset;

	printk_ratelimited(KERN_INFO "[%s %d]\n", __func__, __LINE__);
	printk_ratelimited("\r\n [%s()-line%d] interrupt_trigger  \r\n", __func__, __LINE__);

	spin_lock_irqsave(&ms7200_lock, flags);
	/* The flag keeps disables and enables paired: the kernel counts nested disables, and arming
	   calls enable_irq just once. The nosync form is needed because disable_irq would wait for
	   this very handler to finish. */
	if ((gpio_irq_type & GPIO_IRQ_LEVEL) && !ms7200_irq_masked) {
		ms7200_irq_masked = 1;
		disable_irq_nosync(irq);
	}
	/* Decided under the lock and kept in a local, so the log line can be printed after the lock is
	   released. */
	reset = ms7200_input_status == 1;
	if (reset) {
		/* The line stays low after the handler returns, until the set-reset ioctl drives it high. */
		ms7200_reset_status = 0;
		ms7200_reset_gpio_set(0);
	}
	spin_unlock_irqrestore(&ms7200_lock, flags);

	if (reset)
		printk_ratelimited("\r\n [%s()-line%d] reset ms7200  \r\n", __func__, __LINE__);
	return IRQ_HANDLED;
}

static int gpio_dev_test_out(unsigned int gpio)
{
	int level = gpio_out_val != 0;

	if (gpio_direction_output(gpio, level)) {
		printk(KERN_ERR "[%s %d]gpio_direction_output fail!\n", __func__, __LINE__);
		return -EIO;
	}
	printk(KERN_INFO "[%s %d]gpio%d_%d out %d\n", __func__, __LINE__,
	       gpio / GPIO_LINES_PER_GROUP, gpio % GPIO_LINES_PER_GROUP, level);
	return 0;
}

static int gpio_dev_test_in(unsigned int gpio)
{
	if (gpio_direction_input(gpio)) {
		printk(KERN_ERR "[%s %d]gpio_direction_input fail!\n", __func__, __LINE__);
		return -EIO;
	}
	printk(KERN_INFO "[%s %d]gpio%d_%d in %d\n", __func__, __LINE__,
	       gpio / GPIO_LINES_PER_GROUP, gpio % GPIO_LINES_PER_GROUP, gpio_get_value(gpio));
	return 0;
}

static int gpio_dev_test_irq(unsigned int gpio)
{
	int irq;

	if (gpio_direction_input(gpio)) {
		printk(KERN_ERR "[%s %d]gpio_direction_input fail!\n", __func__, __LINE__);
		return -EIO;
	}
	/* Just one level, one edge or both edges pass: rising with falling is accepted, rising with
	   high is refused. */
	switch (gpio_irq_type) {
	case IRQF_TRIGGER_RISING:
	case IRQF_TRIGGER_FALLING:
	case IRQF_TRIGGER_RISING | IRQF_TRIGGER_FALLING:
	case IRQF_TRIGGER_HIGH:
	case IRQF_TRIGGER_LOW:
		break;
	default:
		printk(KERN_ERR "[%s %d]gpio_irq_type error!\n", __func__, __LINE__);
		return -EPERM;
	}
	printk(KERN_INFO "[%s %d]gpio_irq_type = %d\n", __func__, __LINE__, gpio_irq_type);

	irq = gpio_to_irq(gpio);
	/* Stored before the request because the handler can run, and an arming ioctl can need the
	   number for enable_irq, before request_irq returns. */
	ms7200_watch_irq = irq;
	/* A shared interrupt needs a non-null dev_id, and free_irq must be given the same one to find
	   this handler. */
	if (irq < 0 || request_irq(irq, gpio_dev_test_isr, gpio_irq_type | IRQF_SHARED,
				   "gpio_dev_test", &gpio_irq_type)) {
		ms7200_watch_irq = -1;
		printk(KERN_ERR "[%s %d]request_irq error!\n", __func__, __LINE__);
		return -EPERM;
	}
	gpio_dev_test_irq_requested = 1;
	return 0;
}

static void gpio_dev_test_irq_exit(void)
{
	printk(KERN_INFO "[%s %d]\n", __func__, __LINE__);
	/* Waits for a running handler to finish, so the reset registers can be unmapped afterwards. */
	free_irq(ms7200_watch_irq, &gpio_irq_type);
	gpio_dev_test_irq_requested = 0;
}

static int __init gpio_dev_test_init(void)
{
	int ret;

	printk(KERN_INFO "[%s %d]\n", __func__, __LINE__);
	/* Comes first because the ioctls and the handler write through this mapping, and because it
	   sets the shared state to idle. */
	ret = ms7200_reset_gpio_map(reset_gpio_base, reset_gpio_bit);
	if (ret)
		return ret;
	ms7200_dev_register();

	gpio_dev_test_num = gpio_chip_num * GPIO_LINES_PER_GROUP + gpio_offset_num;
	if (gpio_request(gpio_dev_test_num, NULL)) {
		printk(KERN_ERR "[%s %d]gpio_request fail! gpio_num=%d \n", __func__, __LINE__,
		       gpio_dev_test_num);
		ret = -EIO;
		goto fail_device;
	}

	if (gpio_dir)
		ret = gpio_dev_test_out(gpio_dev_test_num);
	else if (gpio_irq_type)
		ret = gpio_dev_test_irq(gpio_dev_test_num);
	else
		ret = gpio_dev_test_in(gpio_dev_test_num);
	if (ret)
		goto fail_gpio;
	return 0;

/* Requesting the interrupt is the last step that can fail, so no label has to free it. */
fail_gpio:
	gpio_free(gpio_dev_test_num);
fail_device:
	ms7200_dev_deregister();
	ms7200_reset_gpio_unmap();
	return ret;
}

static void __exit gpio_dev_test_exit(void)
{
	printk(KERN_INFO "[%s %d]\n", __func__, __LINE__);
	if (gpio_dev_test_irq_requested)
		gpio_dev_test_irq_exit();
	gpio_free(gpio_dev_test_num);
	ms7200_dev_deregister();
	/* Comes last, once neither the handler nor an ioctl can reach the registers. */
	ms7200_reset_gpio_unmap();
}

module_init(gpio_dev_test_init);
module_exit(gpio_dev_test_exit);

MODULE_LICENSE("GPL");
