/*
 * The flash layer: the flash type's dispatch and the W25 command routines, each command framed
 * by chip select low ... high.
 *
 * Waits for the busy bit have limits (an erase 1 s, a page program 10 ms) and sleep between
 * polls, so that a missing or broken flash fails the write instead of spinning the kernel.
 */
#include <linux/delay.h>
#include <linux/kernel.h>
#include <linux/ktime.h>

#include "spiburn.h"

#define W25_WRITE_ENABLE 0x06
#define W25_WRITE_DISABLE 0x04
#define W25_READ_STATUS 0x05
#define W25_READ_JEDEC_ID 0x9F
#define W25_READ 0x03
#define W25_SECTOR_ERASE 0x20
#define W25_PAGE_PROGRAM 0x02
#define W25_STATUS_BUSY 0x01
#define W25_STATUS_WEL 0x02
#define W25_PAGE_SIZE 256

#define W25_ERASE_LIMIT_US 1000000
#define W25_ERASE_POLL_US 1000
#define W25_PAGE_LIMIT_US 10000
#define W25_PAGE_POLL_US 50

static int flash_type;
static int flash_ready;

static void w25_command(u8 opcode)
{
	vx_common_spi_set_cs(0);
	vx_common_spi_rw_byte(opcode);
	vx_common_spi_set_cs(1);
}

static void w25_send_address(u32 addr)
{
	vx_common_spi_rw_byte((addr >> 16) & 0xFF);
	vx_common_spi_rw_byte((addr >> 8) & 0xFF);
	vx_common_spi_rw_byte(addr & 0xFF);
}

static u8 w25_read_status(void)
{
	u8 status;

	vx_common_spi_set_cs(0);
	vx_common_spi_rw_byte(W25_READ_STATUS);
	status = vx_common_spi_rw_byte(0xFF);
	vx_common_spi_set_cs(1);
	return status;
}

/* 0 once the busy bit is clear, -1 (logged) when it is still set after limit_us. */
static int w25_wait_ready(s64 limit_us, unsigned long poll_us, const char *what, u32 addr)
{
	ktime_t start = ktime_get();

	while (w25_read_status() & W25_STATUS_BUSY) {
		if (ktime_us_delta(ktime_get(), start) > limit_us) {
			printk(KERN_ERR "[%s()-line%d] flash busy after %s at %#x, time out\n",
			       __func__, __LINE__, what, addr);
			return -1;
		}
		usleep_range(poll_us, 2 * poll_us);
	}
	return 0;
}

/* Write enable, and the latch checked once the flash is ready: a flash that does not take it
 * would ignore the erase or program that follows. */
static int w25_write_enable(s64 limit_us, unsigned long poll_us, u32 addr)
{
	w25_command(W25_WRITE_ENABLE);
	if (w25_wait_ready(limit_us, poll_us, "write enable", addr))
		return -1;
	if (!(w25_read_status() & W25_STATUS_WEL)) {
		printk(KERN_ERR "[%s()-line%d] write enable not latched at %#x\n", __func__,
		       __LINE__, addr);
		return -1;
	}
	return 0;
}

static long vx_w25xx_flash_readid(void)
{
	long id;

	vx_common_spi_set_cs(0);
	vx_common_spi_rw_byte(W25_READ_JEDEC_ID);
	id = vx_common_spi_rw_byte(0xFF) << 16;
	id |= vx_common_spi_rw_byte(0xFF) << 8;
	id |= vx_common_spi_rw_byte(0xFF);
	vx_common_spi_set_cs(1);
	return id;
}

static int vx_w25xx_flash_read(u32 addr, u8 *data, u32 length)
{
	u32 i;

	vx_common_spi_set_cs(0);
	vx_common_spi_rw_byte(W25_READ);
	w25_send_address(addr);
	for (i = 0; i < length; i++)
		data[i] = vx_common_spi_rw_byte(0xFF);
	vx_common_spi_set_cs(1);
	return 0;
}

static int vx_w25xx_flash_write_sector(u32 addr, const u8 *data, u32 length)
{
	u32 sector = addr & ~(SPI_FLASH_SECTOR_SIZE - 1u);
	u32 done;

	if (w25_write_enable(W25_ERASE_LIMIT_US, W25_ERASE_POLL_US, sector))
		return -1;
	vx_common_spi_set_cs(0);
	vx_common_spi_rw_byte(W25_SECTOR_ERASE);
	vx_common_spi_rw_byte((sector >> 16) & 0xFF);
	vx_common_spi_rw_byte((sector >> 8) & 0xF0);
	vx_common_spi_rw_byte(0x00);
	vx_common_spi_set_cs(1);
	if (w25_wait_ready(W25_ERASE_LIMIT_US, W25_ERASE_POLL_US, "sector erase", sector))
		return -1;
	for (done = 0; done < length; done += W25_PAGE_SIZE) {
		u32 page = length - done < W25_PAGE_SIZE ? length - done : W25_PAGE_SIZE;
		u32 i;

		if (w25_write_enable(W25_PAGE_LIMIT_US, W25_PAGE_POLL_US, sector + done))
			return -1;
		vx_common_spi_set_cs(0);
		vx_common_spi_rw_byte(W25_PAGE_PROGRAM);
		w25_send_address(sector + done);
		for (i = 0; i < page; i++)
			vx_common_spi_rw_byte(data[done + i]);
		vx_common_spi_set_cs(1);
		if (w25_wait_ready(W25_PAGE_LIMIT_US, W25_PAGE_POLL_US, "page program",
				   sector + done))
			return -1;
	}
	return 0;
}

int vx_common_flash_init(int type)
{
	if (type != 0 && type != 1) {
		printk("[%s()-line%d] bad param!!!\n", __func__, __LINE__);
		flash_ready = 0;
		return -1;
	}
	flash_type = type;
	flash_ready = 1;
	return 0;
}

long vx_common_flash_readid(void)
{
	if (!flash_ready) {
		printk("[%s()-line%d] no init!!!\n", __func__, __LINE__);
		return -1;
	}
	return flash_type == 0 ? vx_w25xx_flash_readid() : 0;
}

int vx_common_flash_write_sector(u32 addr, const u8 *data, u32 length)
{
	if (!flash_ready) {
		printk("[%s()-line%d] no init!!!\n", __func__, __LINE__);
		return -1;
	}
	return flash_type == 0 ? vx_w25xx_flash_write_sector(addr, data, length) : 0;
}

int vx_common_flash_read(u32 addr, u8 *data, u32 length)
{
	if (!flash_ready) {
		printk("[%s()-line%d] no init!!!\n", __func__, __LINE__);
		return -1;
	}
	return flash_type == 0 ? vx_w25xx_flash_read(addr, data, length) : 0;
}

int vx_common_flash_write_stop(void)
{
	if (!flash_ready) {
		printk("[%s()-line%d] no init!!!\n", __func__, __LINE__);
		return -1;
	}
	if (flash_type == 0)
		w25_command(W25_WRITE_DISABLE);
	return 0;
}
