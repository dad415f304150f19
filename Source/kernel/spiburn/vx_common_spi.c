/*
 * The SPI layer and the GPIO bit-bang layer below it: the pin table, the five lines' pin-mux,
 * direction and data registers, and the byte transfer in SPI mode 0.
 *
 * GPIO n is bit n % 8 of group n / 8; the group's registers lie at base + group * stride, its
 * direction register at + dir_offset (bit set = output), the line's bit-masked data register at
 * + (1 << (bit + 2)): writing 0xFF drives the line high, 0 low, and a read returns its bit alone.
 */
#include <linux/delay.h>
#include <linux/kernel.h>

#include "spiburn.h"

#define SPI_REGISTER_WINDOW 8
#define GPIO_LINES_PER_GROUP 8

const struct spi_soc_info stspiinfo[] = {
	{
		.spi_kind = 0,
		.spi_kind2 = 0,
		.reserved = 0,
		.gpio_base = 0x11090000,
		.group_stride = 0x1000,
		.dir_offset = 0x400,
		.bus_ctrl = {0x102F0078, 0, 30},
		.clk = {0x10FF010C, 0, 99},
		.cs = {0x10FF0110, 1, 100},
		.miso = {0x10FF0118, 1, 102},
		.mosi = {0x10FF0114, 1, 101},
		.size_threshold = 0,
	},
};
const int stspiinfo_count = ARRAY_SIZE(stspiinfo);

struct spi_gpio_line {
	const char *name; /* in the set-up log lines */
	const char *set_name;
	const struct spi_gpio_pin *pin;
	void __iomem *mux_reg;
	void __iomem *dir_reg;
	void __iomem *data_reg;
	u8 mask;
};

enum { LINE_BUS_CTRL, LINE_CLK, LINE_CS, LINE_MISO, LINE_MOSI, LINE_COUNT };

static struct spi_gpio_line spi_lines[LINE_COUNT] = {
	{"spi_bus_crtl", "spi bus ctrl"}, {"spi_clk", "spi clk"},   {"spi_cs", "spi cs"},
	{"spi_miso", "spi miso"},	  {"spi_mosi", "spi mosi"},
};
static int spi_ready;

static void vx_gpio_unmap(void)
{
	int i;

	for (i = 0; i < LINE_COUNT; i++) {
		struct spi_gpio_line *line = &spi_lines[i];

		if (line->data_reg)
			vx_board_unmap(line->data_reg);
		if (line->dir_reg)
			vx_board_unmap(line->dir_reg);
		if (line->mux_reg)
			vx_board_unmap(line->mux_reg);
		line->data_reg = NULL;
		line->dir_reg = NULL;
		line->mux_reg = NULL;
	}
}

/* Maps one line's registers and logs them; -1 when a window cannot be mapped. */
static int vx_gpio_map_line(const struct spi_soc_info *info, struct spi_gpio_line *line)
{
	const struct spi_gpio_pin *pin = line->pin;
	u32 group = pin->gpio / GPIO_LINES_PER_GROUP;
	u32 bit = pin->gpio % GPIO_LINES_PER_GROUP;
	unsigned long base = info->gpio_base + group * info->group_stride;
	unsigned long dir = base + info->dir_offset;
	unsigned long data = base + (1ul << (bit + 2));

	if (pin->mux_reg) {
		line->mux_reg = vx_board_map(pin->mux_reg, SPI_REGISTER_WINDOW);
		if (!line->mux_reg)
			return -1;
		printk("[%s()-line%d] --%s-- mux_reg:%#x \n", __func__, __LINE__, line->name,
		       vx_board_readl(line->mux_reg));
	}
	line->dir_reg = vx_board_map(dir, SPI_REGISTER_WINDOW);
	line->data_reg = vx_board_map(data, SPI_REGISTER_WINDOW);
	if (!line->dir_reg || !line->data_reg)
		return -1;
	line->mask = 1u << bit;
	printk("[%s()-line%d] --%s--gpio(%d_%d) gpiobaseaddr:%#x diraddr:%#x ctladdr:%#x "
	       "dir_reg_value:%#x ctl_reg_value:%#x \n",
	       __func__, __LINE__, line->name, group, bit, (u32)base, (u32)dir, (u32)data,
	       vx_board_readb(line->dir_reg), vx_board_readb(line->data_reg));
	return 0;
}

static int vx_gpio_init(const struct spi_soc_info *info)
{
	int i;

	spi_lines[LINE_BUS_CTRL].pin = &info->bus_ctrl;
	spi_lines[LINE_CLK].pin = &info->clk;
	spi_lines[LINE_CS].pin = &info->cs;
	spi_lines[LINE_MISO].pin = &info->miso;
	spi_lines[LINE_MOSI].pin = &info->mosi;
	for (i = 0; i < LINE_COUNT; i++) {
		if (vx_gpio_map_line(info, &spi_lines[i])) {
			printk(KERN_ERR "[%s()-line%d] --%s-- ioremap failed \n", __func__,
			       __LINE__, spi_lines[i].name);
			vx_gpio_unmap();
			return -1;
		}
	}
	for (i = 0; i < LINE_COUNT; i++) {
		struct spi_gpio_line *line = &spi_lines[i];
		unsigned long value;

		if (!line->mux_reg)
			continue;
		value = (vx_board_readl(line->mux_reg) & 0xFFF0) | line->pin->mux_value;
		vx_board_writel(value, line->mux_reg);
		printk("[%s()-line%d] --set %s -- mux_reg:%#x in_muxvalue:%#x calc_regvalue:%#lx "
		       "\n",
		       __func__, __LINE__, line->set_name, (u32)line->pin->mux_reg,
		       line->pin->mux_value, value);
	}
	msleep(100);
	return 0;
}

static void vx_gpio_direction(struct spi_gpio_line *line, int output)
{
	u8 dir = vx_board_readb(line->dir_reg);

	vx_board_writeb(output ? dir | line->mask : dir & ~line->mask, line->dir_reg);
}

static void vx_gpio_output(struct spi_gpio_line *line, int level)
{
	vx_gpio_direction(line, 1);
	vx_board_writeb(level ? 0xFF : 0, line->data_reg);
}

static void vx_gpio_set(struct spi_gpio_line *line, int level)
{
	vx_board_writeb(level ? 0xFF : 0, line->data_reg);
}

int vx_common_spi_init(const struct spi_soc_info *info)
{
	if (info->spi_kind != 0 || info->spi_kind2 != 0)
		return -1;
	if (vx_gpio_init(info))
		return -1;
	spi_ready = 1;
	return 0;
}

void vx_common_spi_exit(void)
{
	spi_ready = 0;
	vx_gpio_unmap();
}

int vx_common_spi_set_cs(int level)
{
	if (!spi_ready) {
		printk("[%s()-line%d] no init!!!\n", __func__, __LINE__);
		return -1;
	}
	vx_gpio_output(&spi_lines[LINE_CS], level > 0);
	return 0;
}

/* Mode 0, most significant bit first: MOSI set while the clock is low, MISO sampled after the
 * rising edge. */
u8 vx_common_spi_rw_byte(u8 out)
{
	struct spi_gpio_line *clk = &spi_lines[LINE_CLK];
	struct spi_gpio_line *miso = &spi_lines[LINE_MISO];
	struct spi_gpio_line *mosi = &spi_lines[LINE_MOSI];
	u8 in = 0;
	int bit;

	if (!spi_ready) {
		printk("[%s()-line%d] no init!!!\n", __func__, __LINE__);
		return 255;
	}
	vx_gpio_output(clk, 0);
	vx_gpio_direction(mosi, 1);
	vx_gpio_direction(miso, 0);
	for (bit = 7; bit >= 0; bit--) {
		vx_gpio_set(mosi, (out >> bit) & 1);
		vx_gpio_set(clk, 1);
		if (vx_board_readb(miso->data_reg) & miso->mask)
			in |= 1u << bit;
		vx_gpio_set(clk, 0);
	}
	return in;
}

int vx_common_spi_set_bus_ctrl(int level)
{
	if (!spi_ready) {
		printk("[%s()-line%d] no init!!!\n", __func__, __LINE__);
		return -1;
	}
	vx_gpio_output(&spi_lines[LINE_BUS_CTRL], level > 0);
	msleep(1000);
	printk("[%s()-line%d] success!!!\n", __func__, __LINE__);
	return 0;
}
