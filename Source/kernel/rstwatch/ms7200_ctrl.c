/*
 * The device "ms7200_ctrl" and the HDMI receiver chip's reset line.
 *
 * ioctl commands (plain numbers):
 *   0x1001  arm: the armed flag becomes the argument's low byte (1 arms, any other disarms)
 *   0x1002  read status: one byte, the reset status, copied to the user address given
 *   0x1003  set reset line: high for a non-zero low byte, low for 0; the status becomes it
 */
#include <linux/fs.h>
#include <linux/interrupt.h>
#include <linux/io.h>
#include <linux/kernel.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/uaccess.h>

#include "rstwatch.h"

#define MS7200_IOCTL_ARM 0x1001
#define MS7200_IOCTL_READ_STATUS 0x1002
#define MS7200_IOCTL_SET_RESET 0x1003

/* A GPIO group's direction register and its bit-masked data address of one line. */
#define GPIO_GROUP_DIR_OFFSET 0x400
#define GPIO_GROUP_DATA_OFFSET(bit) (1u << ((bit) + 2))
#define GPIO_REGISTER_WINDOW 8

DEFINE_SPINLOCK(ms7200_lock);
u32 ms7200_input_status;
u32 ms7200_reset_status = 1;
int ms7200_irq_masked;
int ms7200_watch_irq = -1;

static void __iomem *ms7200_reset_dir_reg;
static void __iomem *ms7200_reset_data_reg;
static u8 ms7200_reset_mask;
static int ms7200_dev_registered;

int ms7200_reset_gpio_map(unsigned long group_base, unsigned int bit)
{
	if (bit > 7) {
		printk(KERN_ERR "[%s %d]reset_gpio_bit error!\n", __func__, __LINE__);
		return -EINVAL;
	}
	/* Each load starts idle, whatever an earlier load of the same image left. */
	ms7200_input_status = 0;
	ms7200_reset_status = 1;
	ms7200_irq_masked = 0;
	ms7200_watch_irq = -1;
	ms7200_reset_mask = 1u << bit;

	ms7200_reset_dir_reg = ioremap(group_base + GPIO_GROUP_DIR_OFFSET, GPIO_REGISTER_WINDOW);
	if (!ms7200_reset_dir_reg)
		goto fail;
	ms7200_reset_data_reg =
		ioremap(group_base + GPIO_GROUP_DATA_OFFSET(bit), GPIO_REGISTER_WINDOW);
	if (!ms7200_reset_data_reg) {
		iounmap(ms7200_reset_dir_reg);
		goto fail;
	}
	return 0;
fail:
	printk(KERN_ERR "[%s %d]ioremap fail! base=%#lx\n", __func__, __LINE__, group_base);
	ms7200_reset_dir_reg = NULL;
	return -ENOMEM;
}

void ms7200_reset_gpio_unmap(void)
{
	iounmap(ms7200_reset_data_reg);
	iounmap(ms7200_reset_dir_reg);
	ms7200_reset_data_reg = NULL;
	ms7200_reset_dir_reg = NULL;
}

void ms7200_reset_gpio_set(u32 value)
{
	u8 direction = readb(ms7200_reset_dir_reg);

	writeb(direction | ms7200_reset_mask, ms7200_reset_dir_reg);
	writeb(value ? 0xFF : 0, ms7200_reset_data_reg);
}

static void ms7200_set_reset_status_handle(u8 value)
{
	unsigned long flags;

	/* Line and status change together: an interrupt sees both old or both new. */
	spin_lock_irqsave(&ms7200_lock, flags);
	ms7200_reset_gpio_set(value);
	ms7200_reset_status = value;
	spin_unlock_irqrestore(&ms7200_lock, flags);
	printk("\r\n [%s()-line%d] ###set ms7200 reset status = %02x ### \r\n", __func__, __LINE__,
	       value);
}

static void ms7200_set_input_status(u8 value)
{
	unsigned long flags;
	int unmask;

	spin_lock_irqsave(&ms7200_lock, flags);
	ms7200_input_status = value;
	unmask = value == 1 && ms7200_irq_masked;
	if (unmask)
		ms7200_irq_masked = 0;
	spin_unlock_irqrestore(&ms7200_lock, flags);
	if (unmask)
		enable_irq(ms7200_watch_irq);
}

static int ms7200_open(struct inode *inode, struct file *file)
{
	printk("\r\n [%s()-line%d] open ms7200 \r\n", __func__, __LINE__);
	return 0;
}

static int ms7200_release(struct inode *inode, struct file *file)
{
	printk("\r\n [%s()-line%d] close ms7200 \r\n", __func__, __LINE__);
	return 0;
}

static ssize_t ms7200_read(struct file *file, char __user *buffer, size_t length, loff_t *offset)
{
	return 0;
}

static ssize_t ms7200_write(struct file *file, const char __user *buffer, size_t length,
			    loff_t *offset)
{
	return 0;
}

static long ms7200_ioctl(struct file *file, unsigned int command, unsigned long argument)
{
	unsigned long flags;
	u8 status;

	switch (command) {
	case MS7200_IOCTL_ARM:
		ms7200_set_input_status(argument & 0xFF);
		return 0;
	case MS7200_IOCTL_READ_STATUS:
		spin_lock_irqsave(&ms7200_lock, flags);
		status = ms7200_reset_status & 0xFF;
		spin_unlock_irqrestore(&ms7200_lock, flags);
		if (put_user(status, (u8 __user *)argument))
			return -EFAULT;
		return 0;
	case MS7200_IOCTL_SET_RESET:
		ms7200_set_reset_status_handle(argument & 0xFF);
		return 0;
	default:
		printk("\r\n [%s()-line%d] ioctl: unknow cmd!!! \r\n", __func__, __LINE__);
		return -ENOTTY;
	}
}

static const struct file_operations ms7200_fops = {
	.owner = THIS_MODULE,
	.open = ms7200_open,
	.release = ms7200_release,
	.read = ms7200_read,
	.write = ms7200_write,
	.unlocked_ioctl = ms7200_ioctl,
};

static struct miscdevice ms7200_misc = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "ms7200_ctrl",
	.fops = &ms7200_fops,
};

void ms7200_dev_register(void)
{
	int ret = misc_register(&ms7200_misc);

	ms7200_dev_registered = ret == 0;
	if (ret)
		printk(KERN_ERR "[%s %d]misc_register fail! ret=%d\n", __func__, __LINE__, ret);
}

void ms7200_dev_deregister(void)
{
	if (ms7200_dev_registered)
		misc_deregister(&ms7200_misc);
	ms7200_dev_registered = 0;
}
