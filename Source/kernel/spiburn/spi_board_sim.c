/*
 * The board layer for a machine without the board's registers: each window is 8 bytes of a RAM
 * register block, and a write to a GPIO register drives the flash model built into the module
 * (a 1 MiB W25 part on the pin table's lines), which also answers MISO's reads.
 */
#include <linux/io.h>
#include <linux/kernel.h>
#include <linux/string.h>

#include "spi_nor_model.h"
#include "spiburn.h"

#define SIM_WINDOWS 32
#define SIM_WINDOW_SIZE 8
#define SIM_FLASH_ID 0xEF4014 /* W25, 1 MiB */

static u8 sim_registers[SIM_WINDOWS][SIM_WINDOW_SIZE];
static unsigned long sim_phys[SIM_WINDOWS];
static int sim_used[SIM_WINDOWS];
static unsigned char sim_flash_memory[1 << (SIM_FLASH_ID & 0xFF)];
static struct spi_nor_model sim_flash;
static struct spi_nor_pins sim_pins;
static int sim_ready;

static void sim_setup(void)
{
	const struct spi_soc_info *info = &stspiinfo[0];
	unsigned int gpio[SPI_NOR_LINES];

	gpio[SPI_NOR_BUS_CTRL] = info->bus_ctrl.gpio;
	gpio[SPI_NOR_CLK] = info->clk.gpio;
	gpio[SPI_NOR_CS] = info->cs.gpio;
	gpio[SPI_NOR_MISO] = info->miso.gpio;
	gpio[SPI_NOR_MOSI] = info->mosi.gpio;
	spi_nor_model_init(&sim_flash, sim_flash_memory, SIM_FLASH_ID);
	spi_nor_pins_init(&sim_pins, &sim_flash, info->gpio_base, info->group_stride,
			  info->dir_offset, gpio);
	sim_ready = 1;
}

void __iomem *vx_board_map(unsigned long phys, unsigned long size)
{
	int i;

	if (!sim_ready)
		sim_setup();
	if (size > SIM_WINDOW_SIZE)
		return NULL;
	for (i = 0; i < SIM_WINDOWS; i++) {
		if (!sim_used[i]) {
			sim_used[i] = 1;
			sim_phys[i] = phys;
			memset(sim_registers[i], 0, SIM_WINDOW_SIZE);
			return (void __iomem *)sim_registers[i];
		}
	}
	return NULL;
}

void vx_board_unmap(void __iomem *addr)
{
	int i;

	for (i = 0; i < SIM_WINDOWS; i++)
		if ((void __iomem *)sim_registers[i] == addr)
			sim_used[i] = 0;
}

/* The window of an address and the offset in it. */
static int sim_window(const void __iomem *addr, unsigned long *offset)
{
	int i;

	for (i = 0; i < SIM_WINDOWS; i++) {
		const u8 *start = sim_registers[i];
		const u8 *at = (const u8 *)addr;

		if (sim_used[i] && at >= start && at < start + SIM_WINDOW_SIZE) {
			*offset = at - start;
			return i;
		}
	}
	return -1;
}

u8 vx_board_readb(const void __iomem *addr)
{
	unsigned long offset;
	int i = sim_window(addr, &offset);
	unsigned char value;

	if (i < 0)
		return 0;
	if (spi_nor_pins_read(&sim_pins, sim_phys[i] + offset, &value))
		return value;
	return sim_registers[i][offset];
}

void vx_board_writeb(u8 value, void __iomem *addr)
{
	unsigned long offset;
	int i = sim_window(addr, &offset);

	if (i < 0)
		return;
	sim_registers[i][offset] = value;
	spi_nor_pins_write(&sim_pins, sim_phys[i] + offset, value);
}

u32 vx_board_readl(const void __iomem *addr)
{
	unsigned long offset;
	int i = sim_window(addr, &offset);
	u32 value;

	if (i < 0 || offset + sizeof(value) > SIM_WINDOW_SIZE)
		return 0;
	memcpy(&value, &sim_registers[i][offset], sizeof(value));
	return value;
}

void vx_board_writel(u32 value, void __iomem *addr)
{
	unsigned long offset;
	int i = sim_window(addr, &offset);

	if (i < 0 || offset + sizeof(value) > SIM_WINDOW_SIZE)
		return;
	memcpy(&sim_registers[i][offset], &value, sizeof(value));
}
