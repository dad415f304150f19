/*
 * The device "flashctrl": an updater announces an update with ioctl 1 (the header {type,
 * length, start}), writes the image a 4 KiB sector a call (each write erases and programs one
 * sector), may read sectors back from address 0 on, and closes the device. Writes and reads
 * return 0, not a byte count.
 *
 * One opener at a time. The write buffer lives from load to unload. The flash bus is with the
 * SoC from a successful load or an open until the release or the unload; a load that ends
 * without its device hands it straight back to the FPGA.
 */
#include <linux/fs.h>
#include <linux/init.h>
#include <linux/kernel.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>

#include "spiburn.h"
#include "spiburn_compat.h"

#define SPI_IOCTL_SET_HEADER 1
#define SPI_UPDATE_FROM_ZERO 1
#define SPI_UPDATE_FROM_START 2
#define FLASH_ID_NONE 0
#define FLASH_ID_FLOATING 0xFFFFFF
#define FLASH_ID_READS 5
/* The 24-bit address reaches 16 MiB; a JEDEC capacity code beyond it stops there. */
#define FLASH_CAPACITY_CODE_MIN 12
#define FLASH_CAPACITY_CODE_MAX 24

static int soctype;
module_param(soctype, int, 0444);
static int flashtype;
module_param(flashtype, int, 0444);

/* The update header, as ioctl 1 copies it from user space. */
struct stdevmng {
	s32 type;
	s32 length;
	u32 start;
};

static struct stdevmng spi_header;
static u32 spi_write_sector;
static u32 spi_read_sector;
static s32 writelen;
static u8 *spi_write_buffer;
static u8 spi_read_buffer[SPI_FLASH_SECTOR_SIZE];
static u32 spi_capacity;
static int spi_registered;
static int spi_bus_taken;
static int spi_opened;
static DEFINE_SPINLOCK(spi_open_lock);

static void spi_take_bus(void)
{
	if (!spi_bus_taken && vx_common_spi_set_bus_ctrl(1) == 0)
		spi_bus_taken = 1;
}

static void spi_give_bus(void)
{
	if (spi_bus_taken)
		vx_common_spi_set_bus_ctrl(0);
	spi_bus_taken = 0;
}

/* The bytes of the flash by its JEDEC capacity code, 0 for a code no sector fits. */
static u32 spi_flash_capacity(long id)
{
	int code = id & 0xFF;

	if (code < FLASH_CAPACITY_CODE_MIN)
		return 0;
	if (code > FLASH_CAPACITY_CODE_MAX)
		code = FLASH_CAPACITY_CODE_MAX;
	return 1u << code;
}

static int spi_fits(u64 address, u64 length)
{
	return address + length <= spi_capacity;
}

static int spi_open(struct inode *inode, struct file *file)
{
	unsigned long flags;
	int busy;

	spin_lock_irqsave(&spi_open_lock, flags);
	busy = spi_opened;
	spi_opened = 1;
	spin_unlock_irqrestore(&spi_open_lock, flags);
	if (busy)
		return -EBUSY;
	spi_write_sector = 0;
	spi_read_sector = 0;
	spi_take_bus();
	printk("[%s()-line%d] --- open \n", __func__, __LINE__);
	return 0;
}

static int spi_close(struct inode *inode, struct file *file)
{
	unsigned long flags;

	spi_write_sector = 0;
	spi_read_sector = 0;
	spi_give_bus();
	printk("[%s()-line%d] --- update fpga over,please restart system. \n", __func__, __LINE__);
	spin_lock_irqsave(&spi_open_lock, flags);
	spi_opened = 0;
	spin_unlock_irqrestore(&spi_open_lock, flags);
	return 0;
}

static long spi_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct stdevmng header;
	unsigned long missing;
	u64 first;

	printk("[%s()-line%d] ================================ ioctl set cmd:%2x \n", __func__,
	       __LINE__, cmd);
	printk("[%s()-line%d] --- ioctl set cmd:%2x \n", __func__, __LINE__, cmd);
	if (cmd != SPI_IOCTL_SET_HEADER)
		return -EFAULT;
	/* Checked in a copy: a refused header leaves the one in force. */
	memset(&header, 0, sizeof(header));
	if (!spi_access_ok((void __user *)arg, sizeof(header)))
		return -1;
	missing = copy_from_user(&header, (void __user *)arg, sizeof(header));
	if (missing)
		return -1;
	printk("[%s()-line%d] set start type:%d, earse addr:%2x \n", __func__, __LINE__,
	       header.type, header.start);
	if (header.type != SPI_UPDATE_FROM_ZERO && header.type != SPI_UPDATE_FROM_START)
		return -EFAULT;
	if (header.start % SPI_FLASH_SECTOR_SIZE) {
		printk("[%s()-line%d] write flash addr is error, Not a multiple of 4096 \n",
		       __func__, __LINE__);
		return -EFAULT;
	}
	first = header.type == SPI_UPDATE_FROM_START ? header.start : 0;
	if (header.length < 0 || !spi_fits(first, header.length)) {
		printk(KERN_ERR
		       "[%s()-line%d] update of %d bytes at %#llx beyond the flash (%#x)\n",
		       __func__, __LINE__, header.length, first, spi_capacity);
		return -EFAULT;
	}
	if (header.length > stspiinfo[soctype].size_threshold)
		printk("[%s()-line%d] need updata logo, earse chip!!!\n", __func__, __LINE__);
	spi_header = header;
	spi_write_sector = 0;
	writelen = 0;
	return 0;
}

static ssize_t spi_write(struct file *file, const char __user *buf, size_t count, loff_t *ppos)
{
	unsigned long missing;
	u64 address;

	if (spi_header.type != SPI_UPDATE_FROM_ZERO && spi_header.type != SPI_UPDATE_FROM_START) {
		printk("[%s()-line%d] write type(%d) is error\n", __func__, __LINE__,
		       spi_header.type);
		return -1;
	}
	if (count > SPI_FLASH_SECTOR_SIZE)
		return -1;
	if (count < SPI_FLASH_SECTOR_SIZE)
		memset(spi_write_buffer, 0xFF, SPI_FLASH_SECTOR_SIZE);
	if (!spi_access_ok(buf, count))
		return -1;
	missing = copy_from_user(spi_write_buffer, buf, count);
	if (missing) {
		memset(spi_write_buffer + (count - missing), 0, missing);
		return -1;
	}
	address = (u64)spi_write_sector * SPI_FLASH_SECTOR_SIZE;
	if (spi_header.type == SPI_UPDATE_FROM_START)
		address += spi_header.start;
	if (!spi_fits(address, SPI_FLASH_SECTOR_SIZE)) {
		printk(KERN_ERR "[%s()-line%d] sector %#llx beyond the flash (%#x)\n", __func__,
		       __LINE__, address, spi_capacity);
		return -1;
	}
	if (vx_common_flash_write_sector(address, spi_write_buffer, SPI_FLASH_SECTOR_SIZE))
		return -1;
	spi_write_sector++;
	writelen += count;
	if (writelen == spi_header.length) {
		vx_common_flash_write_stop();
		printk("[%s()-line%d] write finish(%d)!!!\n", __func__, __LINE__, writelen);
	}
	return 0;
}

static ssize_t spi_read(struct file *file, char __user *buf, size_t count, loff_t *ppos)
{
	u64 address = (u64)spi_read_sector * SPI_FLASH_SECTOR_SIZE;

	if (count < SPI_FLASH_SECTOR_SIZE || !spi_fits(address, SPI_FLASH_SECTOR_SIZE) ||
	    !spi_access_ok(buf, SPI_FLASH_SECTOR_SIZE)) {
		printk("[%s()-line%d] ---spi_read  copy_to_user failed! \n", __func__, __LINE__);
		return -1;
	}
	vx_common_flash_read(address, spi_read_buffer, SPI_FLASH_SECTOR_SIZE);
	if (copy_to_user(buf, spi_read_buffer, SPI_FLASH_SECTOR_SIZE)) {
		printk("[%s()-line%d] ---spi_read  copy_to_user failed! \n", __func__, __LINE__);
		return -1;
	}
	spi_read_sector++;
	return 0;
}

static const struct file_operations spi_fops = {
	.owner = THIS_MODULE,
	.open = spi_open,
	.release = spi_close,
	.read = spi_read,
	.write = spi_write,
	.unlocked_ioctl = spi_ioctl,
};

static struct miscdevice spi_misc = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "flashctrl",
	.fops = &spi_fops,
	.mode = 0600,
};

/* Reads the JEDEC id, at most five times, until it is neither 0 nor all ones; -1 when none
 * was read. */
static long spi_read_flash_id(void)
{
	long id = -1;
	int i;

	for (i = 0; i < FLASH_ID_READS; i++) {
		id = vx_common_flash_readid();
		if (id > FLASH_ID_NONE && id != FLASH_ID_FLOATING)
			return id;
	}
	printk("[%s()-line%d] --- get flash device id  error.  device Id(0x9f) = 0x%lx\n", __func__,
	       __LINE__, id);
	return -1;
}

static int __init vx_spi_init(void)
{
	long id = 0;

	printk("[%s()-line%d] ---soc:%d  flash:%d \n", __func__, __LINE__, soctype, flashtype);
	if (soctype < 0 || soctype >= stspiinfo_count) {
		printk(KERN_ERR "[%s()-line%d] --- soctype %d: no such pin table entry\n", __func__,
		       __LINE__, soctype);
		return -EINVAL;
	}
	spi_header.type = 0;
	spi_write_sector = 0;
	spi_read_sector = 0;
	spi_registered = 0;
	spi_opened = 0;
	spi_bus_taken = 0;
	if (vx_common_spi_init(&stspiinfo[soctype]))
		goto fail;
	spi_take_bus();
	vx_common_flash_init(flashtype);
	printk("[%s()-line%d] ---common init success \n", __func__, __LINE__);
	id = spi_read_flash_id();
	if (id < 0)
		goto fail_id;
	spi_capacity = spi_flash_capacity(id);
	spi_write_buffer = kmalloc(SPI_FLASH_SECTOR_SIZE, GFP_KERNEL);
	if (!spi_write_buffer) {
		printk("[%s()-line%d] get memory error! \n", __func__, __LINE__);
		goto fail_id;
	}
	if (misc_register(&spi_misc)) {
		printk("[%s()-line%d] --- register spi_gpio device failed!\n", __func__, __LINE__);
		goto fail_buffer;
	}
	spi_registered = 1;
	printk("[%s()-line%d] --- device id = 0x%lx register flash driver success!\n", __func__,
	       __LINE__, id);
	return 0;

fail_buffer:
	kfree(spi_write_buffer);
	spi_write_buffer = NULL;
fail_id:
	spi_give_bus();
fail:
	printk("[%s()-line%d] --- vx_spi_init failed flashId=0x%lx !!! --- \n", __func__, __LINE__,
	       id);
	return 0;
}

static void __exit vx_spi_exit(void)
{
	if (spi_registered)
		misc_deregister(&spi_misc);
	spi_registered = 0;
	kfree(spi_write_buffer);
	spi_write_buffer = NULL;
	spi_give_bus();
	vx_common_spi_exit();
	printk("[%s()-line%d] --- spi driver exit!\n", __func__, __LINE__);
}

module_init(vx_spi_init);
module_exit(vx_spi_exit);
MODULE_DESCRIPTION("spi flash driver");
MODULE_LICENSE("GPL");
