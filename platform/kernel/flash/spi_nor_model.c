/* The serial NOR flash model and its GPIO register bank (spi_nor_model.h). */
#include "spi_nor_model.h"

#define STATUS_BUSY 0x01
#define STATUS_WEL 0x02

static void fill(unsigned char *bytes, unsigned char value, unsigned int count)
{
	unsigned int i;

	for (i = 0; i < count; i++)
		bytes[i] = value;
}

void spi_nor_model_init(struct spi_nor_model *flash, unsigned char *memory, unsigned int jedec_id)
{
	unsigned int i;
	unsigned char *raw = (unsigned char *)flash;

	for (i = 0; i < sizeof(*flash); i++)
		raw[i] = 0;
	flash->memory = memory;
	flash->jedec_id = jedec_id & 0xFFFFFF;
	/* The mask keeps the shift below the width of the type; an id ending in 0x18 gives 1 << 24, or
	   16 MiB. The capacity is thus a power of two, which the address masks with capacity - 1
	   depend on. */
	flash->capacity = 1u << (jedec_id & 0x1F);
	flash->erase_busy_polls = 3;
	flash->program_busy_polls = 1;
	flash->cs = 1;
	flash->miso = 1;
	fill(memory, 0xFF, flash->capacity);
}

static int busy(const struct spi_nor_model *flash)
{
	return (flash->switches & SPI_NOR_STUCK_BUSY) || flash->busy_left > 0;
}

/* Busy time is counted in calls of this function, not in clock edges. The value is formed before
   the countdown, so with busy_left at 1 this call still reports busy and the next does not. */
static unsigned char status(struct spi_nor_model *flash)
{
	unsigned char value =
		(busy(flash) ? STATUS_BUSY : 0) | (flash->write_enabled ? STATUS_WEL : 0);

	if (flash->busy_left > 0)
		flash->busy_left--;
	return value;
}

/* One byte received; sets the byte to shift out next. */
static void take_byte(struct spi_nor_model *flash, unsigned char in)
{
	/* After the increment byte_index is the number of whole bytes received, which end_command uses
	   to check a command's length. */
	unsigned int index = flash->byte_index++;

	flash->out_byte = 0xFF;
	if (index == 0) {
		flash->opcode = in;
		if (busy(flash) && in != 0x05)
			return;
		if (in == 0x05)
			flash->out_byte = status(flash);
		else if (in == 0x9F)
			flash->out_byte = flash->jedec_id >> 16;
		return;
	}
	switch (flash->opcode) {
	case 0x05:
		flash->out_byte = status(flash);
		return;
	case 0x9F:
		/* The opcode already queued bits 23 to 16, so index 1 queues bits 15 to 8 and index 2 the
		   lowest byte. Later bytes read 0xFF. */
		if (index < 3)
			flash->out_byte = flash->jedec_id >> (16 - 8 * index);
		return;
	case 0x03:
	case 0x20:
	case 0x02:
		if (index <= 3) {
			/* Address bytes arrive highest first: 01 23 45 builds 0x012345, and a 64 KiB part
			   keeps 0x2345 of it. */
			flash->address = ((flash->address << 8) | in) & (flash->capacity - 1);
			/* The first data byte must be ready now, since the next falling edge already shifts
			   out its top bit. */
			if (index == 3 && flash->opcode == 0x03)
				flash->out_byte = flash->memory[flash->address];
			if (index == 3 && flash->opcode == 0x02) {
				/* Bytes the command does not send stay 0xFF, so the AND in program_page leaves
				   their memory unchanged. */
				fill(flash->page, 0xFF, SPI_NOR_PAGE_SIZE);
				flash->page_start = flash->address % SPI_NOR_PAGE_SIZE;
			}
			return;
		}
		if (flash->opcode == 0x03) {
			/* The byte at the address itself was queued with the last address byte, so the address
			   moves on before the fetch. */
			flash->address = (flash->address + 1) & (flash->capacity - 1);
			flash->out_byte = flash->memory[flash->address];
		} else if (flash->opcode == 0x02) {
			/* Starting at column 0xFE, three bytes land in 0xFE, 0xFF and 0x00. Beyond 256 bytes,
			   later ones replace earlier ones. */
			flash->page[(flash->page_start + flash->data_count) % SPI_NOR_PAGE_SIZE] =
				in;
			flash->data_count++;
		}
		return;
	default:
		return;
	}
}

/* Programming can only turn ones into zeros: 0xF0 in memory programmed with 0x3C becomes 0x30.
   Getting ones back takes an erase. */
static void program_page(struct spi_nor_model *flash)
{
	unsigned int base = flash->address & ~(SPI_NOR_PAGE_SIZE - 1u);
	unsigned int i;

	for (i = 0; i < SPI_NOR_PAGE_SIZE; i++)
		flash->memory[base + i] &= flash->page[i];
	flash->last_program = flash->address;
}

/* Chip select rose: the command framed takes effect. */
static void end_command(struct spi_nor_model *flash)
{
	unsigned char opcode = flash->opcode;
	int accepted = 1;

	if (flash->bit_count != 0)
		flash->wire_errors++;
	/* Without one whole byte there is no opcode, and flash->opcode still holds that of an earlier
	   command. */
	if (flash->byte_index == 0)
		return;
	if (busy(flash) && opcode != 0x05) {
		flash->refused++;
		return;
	}
	switch (opcode) {
	case 0x06:
		if (!(flash->switches & SPI_NOR_LOST_WRITE_ENABLE))
			flash->write_enabled = 1;
		break;
	case 0x04:
		flash->write_enabled = 0;
		break;
	case 0x05:
	case 0x9F:
	case 0x03:
		break;
	case 0x20:
		/* Needs exactly the opcode and three address bytes; a page program needs at least one data
		   byte more. A refusal here leaves the latch set. */
		accepted = flash->write_enabled && flash->byte_index == 4;
		if (accepted) {
			/* Any address inside the sector selects it: 0x12345 erases from 0x12000. */
			fill(flash->memory + (flash->address & ~(SPI_NOR_SECTOR_SIZE - 1u)), 0xFF,
			     SPI_NOR_SECTOR_SIZE);
			flash->last_erase = flash->address;
			flash->write_enabled = 0;
			flash->busy_left = flash->erase_busy_polls;
		}
		break;
	case 0x02:
		accepted = flash->write_enabled && flash->byte_index > 4;
		if (accepted) {
			program_page(flash);
			flash->write_enabled = 0;
			flash->busy_left = flash->program_busy_polls;
		}
		break;
	default:
		accepted = 0;
		break;
	}
	if (accepted)
		flash->executed[opcode]++;
	else
		flash->refused++;
}

/* Works on the difference from the levels of the previous call, so repeating the same levels
   clocks nothing and just returns MISO. */
int spi_nor_model_drive(struct spi_nor_model *flash, int cs, int clk, int mosi)
{
	cs = cs != 0;
	clk = clk != 0;
	mosi = mosi != 0;
	if (flash->clk && clk && !cs && mosi != flash->mosi)
		flash->wire_errors++;
	/* A chip select change takes precedence: a clock edge in the same call shifts no bit. */
	if (cs != flash->cs) {
		if (!cs) {
			if (clk)
				flash->wire_errors++;
			flash->bit_count = 0;
			flash->byte_index = 0;
			flash->data_count = 0;
			flash->address = 0;
			flash->out_byte = 0xFF;
			flash->miso = 1;
		} else {
			end_command(flash);
		}
	} else if (!cs && clk != flash->clk) {
		if (clk) {
			flash->in_byte = (unsigned char)((flash->in_byte << 1) | mosi);
			if (++flash->bit_count == 8) {
				flash->bit_count = 0;
				take_byte(flash, flash->in_byte);
			}
		} else {
			/* bit_count is the number of bits already taken of the current byte. After the eighth
			   rising edge it is 0 again, so this falling edge puts out bit 7 of the byte take_byte
			   has just queued; after one more bit it puts out bit 6. */
			flash->miso = (flash->out_byte >> (7 - flash->bit_count)) & 1;
		}
	}
	flash->cs = cs;
	flash->clk = clk;
	flash->mosi = mosi;
	/* The absent switches override only the returned level; the state behind them still advances. */
	if (flash->switches & SPI_NOR_ABSENT_LOW)
		return 0;
	if (flash->switches & SPI_NOR_ABSENT_HIGH)
		return 1;
	return cs ? 1 : flash->miso;
}

void spi_nor_pins_init(struct spi_nor_pins *pins, struct spi_nor_model *flash,
		       unsigned long gpio_base, unsigned long group_stride,
		       unsigned long dir_offset, const unsigned int gpio[SPI_NOR_LINES])
{
	int line;

	pins->flash = flash;
	pins->gpio_base = gpio_base;
	pins->group_stride = group_stride;
	pins->dir_offset = dir_offset;
	for (line = 0; line < SPI_NOR_LINES; line++) {
		pins->gpio[line] = gpio[line];
		pins->output[line] = 0;
		pins->level[line] = 0;
	}
	/* Chip select idles high (pulled up) until the SoC drives it. */
	pins->level[SPI_NOR_CS] = 1;
}

static unsigned long group_base(const struct spi_nor_pins *pins, int line)
{
	return pins->gpio_base + (pins->gpio[line] / 8) * pins->group_stride;
}

static unsigned int line_bit(const struct spi_nor_pins *pins, int line)
{
	return pins->gpio[line] % 8;
}

/* Each line has a data address of its own: GPIO 43 is bit 3 of group 5, so its register lies 1 <<
   5, or 0x20, above that group's base. */
static unsigned long data_address(const struct spi_nor_pins *pins, int line)
{
	return group_base(pins, line) + (1ul << (line_bit(pins, line) + 2));
}

int spi_nor_pins_bus_with_soc(const struct spi_nor_pins *pins)
{
	return pins->output[SPI_NOR_BUS_CTRL] && pins->level[SPI_NOR_BUS_CTRL];
}

/* Taking the bus away while chip select is low looks to the flash like chip select rising, so the
   command in progress ends and may take effect. */
static void drive_flash(struct spi_nor_pins *pins)
{
	if (spi_nor_pins_bus_with_soc(pins))
		spi_nor_model_drive(pins->flash, pins->level[SPI_NOR_CS], pins->level[SPI_NOR_CLK],
				    pins->level[SPI_NOR_MOSI]);
	else
		/* The FPGA holds the bus: the flash sees its own idle lines. */
		spi_nor_model_drive(pins->flash, 1, 0, 0);
}

void spi_nor_pins_write(struct spi_nor_pins *pins, unsigned long phys, unsigned char value)
{
	int line;
	int changed = 0;

	/* One direction register can serve several of the lines, so all are checked, and the flash is
	   driven once afterwards with the combined result. */
	for (line = 0; line < SPI_NOR_LINES; line++) {
		int level = (value >> line_bit(pins, line)) & 1;

		if (phys == group_base(pins, line) + pins->dir_offset) {
			pins->output[line] = level;
			changed = 1;
		} else if (phys == data_address(pins, line) && line != SPI_NOR_MISO) {
			if (!pins->output[line])
				pins->flash->wire_errors++;
			/* Bus control is exempt, as it is the line that takes the bus. Errors are only
			   counted; the level is stored all the same. */
			if (line != SPI_NOR_BUS_CTRL && level != pins->level[line] &&
			    !spi_nor_pins_bus_with_soc(pins))
				pins->flash->wire_errors++;
			pins->level[line] = level;
			changed = 1;
		}
	}
	if (changed)
		drive_flash(pins);
}

int spi_nor_pins_read(struct spi_nor_pins *pins, unsigned long phys, unsigned char *value)
{
	int miso;

	if (phys != data_address(pins, SPI_NOR_MISO))
		return 0;
	if (pins->output[SPI_NOR_MISO])
		pins->flash->wire_errors++;
	/* Passes the stored levels again, which makes no edge and so samples MISO without clocking the
	   flash. With the bus elsewhere the line reads high. */
	miso = spi_nor_pins_bus_with_soc(pins)
		       ? spi_nor_model_drive(pins->flash, pins->level[SPI_NOR_CS],
					     pins->level[SPI_NOR_CLK], pins->level[SPI_NOR_MOSI])
		       : 1;
	*value = miso ? (unsigned char)(1u << line_bit(pins, SPI_NOR_MISO)) : 0;
	return 1;
}
