#ifndef SPIBURN_H
#define SPIBURN_H

/*
 * spiburn: the FPGA's SPI NOR flash, reprogrammed from user space through the misc device
 * "flashctrl". The SoC reaches the flash by driving five GPIO lines itself: bus control (high:
 * the SoC holds the flash bus, low: the FPGA does), clock, chip select, MISO and MOSI.
 *
 * Layers, each calling only the one below:
 *   spi_dev.c          the device, the module parameters, load and unload
 *   vx_common_flash.c  the flash layer: flash type dispatch and the W25 command routines
 *   vx_common_spi.c    the SPI layer and the GPIO bit-bang layer with its pin table
 *   spi_board_*.c      the board layer: register windows, in two variants (io: the SoC's
 *                      registers through ioremap; sim: a RAM register block that drives a
 *                      flash model built into the module)
 */

#include <linux/kernel.h>

#define SPI_FLASH_SECTOR_SIZE 4096

/* Board layer: windows onto physical register addresses, and their accessors. */
void __iomem *vx_board_map(unsigned long phys, unsigned long size);
void vx_board_unmap(void __iomem *addr);
u8 vx_board_readb(const void __iomem *addr);
void vx_board_writeb(u8 value, void __iomem *addr);
u32 vx_board_readl(const void __iomem *addr);
void vx_board_writel(u32 value, void __iomem *addr);

/* One line of the pin table: its pin-mux register (0: none), mux value and GPIO number. */
struct spi_gpio_pin {
	unsigned long mux_reg;
	u32 mux_value;
	u32 gpio;
};

/* An entry of the pin table stspiinfo. */
struct spi_soc_info {
	int spi_kind;  /* 0: GPIO bit-bang */
	int spi_kind2; /* 0 selects the GPIO bit-bang layer together with spi_kind */
	int reserved;
	unsigned long gpio_base;
	unsigned long group_stride;
	unsigned long dir_offset;
	struct spi_gpio_pin bus_ctrl, clk, cs, miso, mosi;
	int size_threshold; /* an update longer than this logs the chip-erase line */
};

extern const struct spi_soc_info stspiinfo[];
extern const int stspiinfo_count;

/* SPI layer. The operations before vx_common_spi_init succeeded log "no init" and return -1
 * (255 for a byte). */
int vx_common_spi_init(const struct spi_soc_info *info);
void vx_common_spi_exit(void);
int vx_common_spi_set_cs(int level);
u8 vx_common_spi_rw_byte(u8 out);
/* Bus control high (1: the SoC takes the flash bus) or low (0: the FPGA has it), then 1 s. */
int vx_common_spi_set_bus_ctrl(int level);

/* Flash layer. type 0: W25 routines; 1: every operation does nothing and returns 0. */
int vx_common_flash_init(int type);
/* The 24-bit JEDEC id (0 for type 1), -1 before init. */
long vx_common_flash_readid(void);
/* Erases the 4 KiB sector holding addr and programs length bytes (at most 4096) from its
 * start; -1 when the flash stays busy beyond its limit (logged). */
int vx_common_flash_write_sector(u32 addr, const u8 *data, u32 length);
int vx_common_flash_read(u32 addr, u8 *data, u32 length);
/* Sends write-disable. */
int vx_common_flash_write_stop(void);

#endif
