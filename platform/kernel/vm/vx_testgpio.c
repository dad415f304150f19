/*
 * vx_testgpio: a GPIO controller of one line for the test VM, whose kernel has no simulated
 * GPIO controller (gpio-sim, gpio-mockup). The line has a fixed GPIO number (parameter "base",
 * 24 by default) and an interrupt of any trigger type. Outside the kernel, the debugfs file
 * "vx_testgpio/level" sets the level that the line's input reads ("0" or "1"): a change makes
 * the edge that its trigger type asks for, and a level type fires while its level holds and the
 * interrupt is unmasked. Interrupts fire from an irq_work, in hard-interrupt context as a
 * controller's would; reading the file gives the level and how often the interrupt fired.
 */
#include <linux/debugfs.h>
#include <linux/gpio/driver.h>
#include <linux/interrupt.h>
#include <linux/irq.h>
#include <linux/irq_work.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>

static int base = 24;
module_param(base, int, 0444);
MODULE_PARM_DESC(base, "GPIO number of the line");

static DEFINE_RAW_SPINLOCK(vx_lock);
/* All under vx_lock. */
static int vx_level;
static int vx_output = -1; /* the level driven as an output, -1 while an input */
static unsigned int vx_type;
static bool vx_masked = true;
static bool vx_edge_pending;
static unsigned long vx_fired;

static struct dentry *vx_debugfs;
static struct gpio_chip vx_chip;

static bool vx_level_active(void)
{
	return ((vx_type & IRQ_TYPE_LEVEL_HIGH) && vx_level) ||
	       ((vx_type & IRQ_TYPE_LEVEL_LOW) && !vx_level);
}

/* Fires the line's interrupt once when it is due; again later while a level still holds. */
static void vx_fire(struct irq_work *work)
{
	unsigned long flags;
	bool fire;

	raw_spin_lock_irqsave(&vx_lock, flags);
	fire = !vx_masked && (vx_edge_pending || vx_level_active());
	vx_edge_pending = false;
	if (fire)
		vx_fired++;
	raw_spin_unlock_irqrestore(&vx_lock, flags);
	if (!fire)
		return;
	generic_handle_domain_irq(vx_chip.irq.domain, 0);

	raw_spin_lock_irqsave(&vx_lock, flags);
	fire = !vx_masked && vx_level_active();
	raw_spin_unlock_irqrestore(&vx_lock, flags);
	if (fire)
		irq_work_queue(work);
}

static struct irq_work vx_fire_work = IRQ_WORK_INIT_HARD(vx_fire);

static int vx_get_direction(struct gpio_chip *chip, unsigned int offset)
{
	return vx_output < 0 ? GPIO_LINE_DIRECTION_IN : GPIO_LINE_DIRECTION_OUT;
}

static int vx_direction_input(struct gpio_chip *chip, unsigned int offset)
{
	vx_output = -1;
	return 0;
}

static int vx_direction_output(struct gpio_chip *chip, unsigned int offset, int value)
{
	vx_output = !!value;
	return 0;
}

static int vx_get(struct gpio_chip *chip, unsigned int offset)
{
	return vx_output < 0 ? vx_level : vx_output;
}

static void vx_set(struct gpio_chip *chip, unsigned int offset, int value)
{
	if (vx_output >= 0)
		vx_output = !!value;
}

static void vx_irq_mask(struct irq_data *data)
{
	raw_spin_lock(&vx_lock);
	vx_masked = true;
	raw_spin_unlock(&vx_lock);
	gpiochip_disable_irq(&vx_chip, irqd_to_hwirq(data));
}

static void vx_irq_unmask(struct irq_data *data)
{
	gpiochip_enable_irq(&vx_chip, irqd_to_hwirq(data));
	raw_spin_lock(&vx_lock);
	vx_masked = false;
	raw_spin_unlock(&vx_lock);
	irq_work_queue(&vx_fire_work);
}

static int vx_irq_set_type(struct irq_data *data, unsigned int type)
{
	raw_spin_lock(&vx_lock);
	vx_type = type & IRQ_TYPE_SENSE_MASK;
	raw_spin_unlock(&vx_lock);
	return 0;
}

/* disable_irq masks the line at once: a held level must not fire into a disabled interrupt. */
static int vx_irq_request_resources(struct irq_data *data)
{
	int ret = gpiochip_reqres_irq(&vx_chip, irqd_to_hwirq(data));

	if (!ret)
		irq_set_status_flags(data->irq, IRQ_DISABLE_UNLAZY);
	return ret;
}

static void vx_irq_release_resources(struct irq_data *data)
{
	irq_clear_status_flags(data->irq, IRQ_DISABLE_UNLAZY);
	gpiochip_relres_irq(&vx_chip, irqd_to_hwirq(data));
}

static const struct irq_chip vx_irq_chip = {
	.name = "vx_testgpio",
	.irq_mask = vx_irq_mask,
	.irq_unmask = vx_irq_unmask,
	.irq_set_type = vx_irq_set_type,
	.irq_request_resources = vx_irq_request_resources,
	.irq_release_resources = vx_irq_release_resources,
	.flags = IRQCHIP_IMMUTABLE,
};

static ssize_t vx_level_write(struct file *file, const char __user *buffer, size_t length,
			      loff_t *offset)
{
	unsigned long flags;
	unsigned int level;
	int ret = kstrtouint_from_user(buffer, length, 0, &level);

	if (ret)
		return ret;
	if (level > 1)
		return -EINVAL;
	raw_spin_lock_irqsave(&vx_lock, flags);
	if (level != vx_level && (vx_type & (level ? IRQ_TYPE_EDGE_RISING : IRQ_TYPE_EDGE_FALLING)))
		vx_edge_pending = true;
	vx_level = level;
	raw_spin_unlock_irqrestore(&vx_lock, flags);
	irq_work_queue(&vx_fire_work);
	return length;
}

static ssize_t vx_level_read(struct file *file, char __user *buffer, size_t length, loff_t *offset)
{
	char text[48];
	unsigned long flags;
	int size;

	raw_spin_lock_irqsave(&vx_lock, flags);
	size = scnprintf(text, sizeof(text), "%d fired %lu\n", vx_level, vx_fired);
	raw_spin_unlock_irqrestore(&vx_lock, flags);
	return simple_read_from_buffer(buffer, length, offset, text, size);
}

static const struct file_operations vx_level_fops = {
	.owner = THIS_MODULE,
	.read = vx_level_read,
	.write = vx_level_write,
	.llseek = default_llseek,
};

static int __init vx_testgpio_init(void)
{
	struct gpio_irq_chip *girq = &vx_chip.irq;
	int ret;

	vx_chip.label = "vx_testgpio";
	vx_chip.owner = THIS_MODULE;
	vx_chip.base = base;
	vx_chip.ngpio = 1;
	vx_chip.get_direction = vx_get_direction;
	vx_chip.direction_input = vx_direction_input;
	vx_chip.direction_output = vx_direction_output;
	vx_chip.get = vx_get;
	vx_chip.set = vx_set;
	gpio_irq_chip_set_chip(girq, &vx_irq_chip);
	girq->handler = handle_simple_irq;
	girq->default_type = IRQ_TYPE_NONE;

	ret = gpiochip_add_data(&vx_chip, NULL);
	if (ret)
		return ret;
	vx_debugfs = debugfs_create_dir("vx_testgpio", NULL);
	debugfs_create_file("level", 0600, vx_debugfs, NULL, &vx_level_fops);
	return 0;
}

static void __exit vx_testgpio_exit(void)
{
	debugfs_remove_recursive(vx_debugfs);
	gpiochip_remove(&vx_chip);
	irq_work_sync(&vx_fire_work);
}

module_init(vx_testgpio_init);
module_exit(vx_testgpio_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("GPIO controller of one line for the test VM");
