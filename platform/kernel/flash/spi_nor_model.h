#ifndef SPI_NOR_MODEL_H
#define SPI_NOR_MODEL_H

/*
 * A serial NOR flash of the W25 kind on its four wires, bit by bit, and the GPIO register bank
 * of a SoC whose lines drive it. Plain C without a library, so that it runs in a test program
 * and inside a kernel module alike.
 *
 * The flash speaks SPI mode 0, most significant bit first: the clock idles low, the flash takes
 * MOSI on each rising edge and shifts its next MISO bit out on each falling edge; chip select
 * low frames one command. Commands: 0x06 write enable, 0x04 write disable, 0x05 read status
 * register 1 (bit 0 busy, bit 1 write-enable latch), 0x9F JEDEC id (three bytes), 0x03 read
 * (three address bytes, then data until chip select rises), 0x20 sector erase (three address
 * bytes: the 4 KiB sector to 0xFF), 0x02 page program (three address bytes and up to 256 data
 * bytes, ANDed into the 256-byte page, wrapping inside it). Erase and program need the latch,
 * clear it, and leave the flash busy for a few status reads; a command other than a status
 * read while busy is refused, as is an erase or program without the latch. The capacity is
 * 1 << (the id's low byte) bytes; addresses wrap at it, as on the part.
 *
 * What the model checks of the wire, counted in wire_errors: chip select falling while the
 * clock is high (not mode 0), MOSI changing while the clock is high, chip select rising inside
 * a byte, and (through the register bank) a line driven while it is an input or MISO sampled
 * while it is an output, or the flash clocked while the SoC does not hold the bus.
 */

#ifdef __cplusplus
extern "C" {
#endif

#define SPI_NOR_PAGE_SIZE 256
#define SPI_NOR_SECTOR_SIZE 4096

/* Switches for the faults a board can have. */
#define SPI_NOR_ABSENT_LOW 0x1	      /* no flash, MISO held low: the id reads 0 */
#define SPI_NOR_ABSENT_HIGH 0x2	      /* no flash, MISO pulled up: the id reads 0xFFFFFF */
#define SPI_NOR_STUCK_BUSY 0x4	      /* the busy bit never clears */
#define SPI_NOR_LOST_WRITE_ENABLE 0x8 /* write enable never sets the latch */

struct spi_nor_model {
	unsigned char *memory; /* capacity bytes, given by the owner */
	unsigned int capacity;
	unsigned int jedec_id;
	unsigned int switches;
	unsigned int erase_busy_polls; /* status reads that still show busy after an erase */
	unsigned int program_busy_polls;

	/* The wire. */
	int cs, clk, mosi, miso;
	unsigned int bit_count;
	unsigned char in_byte, out_byte;

	/* The command in progress. */
	unsigned int byte_index;
	unsigned char opcode;
	unsigned int address;
	unsigned int page_start; /* column of the first data byte of a page program */
	unsigned int data_count;
	unsigned char page[SPI_NOR_PAGE_SIZE];
	int write_enabled;
	unsigned int busy_left;

	/* What the tests read. */
	unsigned int wire_errors;
	unsigned int refused;	    /* commands refused: unknown, without the latch, while busy */
	unsigned int executed[256]; /* completed commands by opcode */
	unsigned int last_erase, last_program; /* addresses of the last accepted ones */
};

/* Sets the model up as a fresh part of the given id over memory (1 << (id & 0xFF) bytes), which
 * it fills with 0xFF. The wire idles: chip select high, clock low. */
void spi_nor_model_init(struct spi_nor_model *flash, unsigned char *memory, unsigned int jedec_id);
/* The four wires as the SoC drives them now; returns MISO. */
int spi_nor_model_drive(struct spi_nor_model *flash, int cs, int clk, int mosi);

/* The lines of the bus, in the order of the board's pin table. */
enum spi_nor_line {
	SPI_NOR_BUS_CTRL,
	SPI_NOR_CLK,
	SPI_NOR_CS,
	SPI_NOR_MISO,
	SPI_NOR_MOSI,
	SPI_NOR_LINES
};

/*
 * The GPIO register bank in front of the flash: GPIO n is bit n % 8 of group n / 8, whose
 * registers lie at gpio_base + group * group_stride; the direction register at + dir_offset
 * (bit set = output), the line's data register at + (1 << (bit + 2)), where a write sets the
 * line to its bit of the value and a read gives the line's bit alone. The flash is clocked only
 * while the bus-control line is an output driven high.
 */
struct spi_nor_pins {
	struct spi_nor_model *flash;
	unsigned long gpio_base, group_stride, dir_offset;
	unsigned int gpio[SPI_NOR_LINES];
	int output[SPI_NOR_LINES];
	int level[SPI_NOR_LINES];
};

void spi_nor_pins_init(struct spi_nor_pins *pins, struct spi_nor_model *flash,
		       unsigned long gpio_base, unsigned long group_stride,
		       unsigned long dir_offset, const unsigned int gpio[SPI_NOR_LINES]);
/* A byte written to a physical register address (any address: those of other lines are
 * ignored). */
void spi_nor_pins_write(struct spi_nor_pins *pins, unsigned long phys, unsigned char value);
/* A read of a physical address: 1 and *value when it is MISO's data register, else 0. */
int spi_nor_pins_read(struct spi_nor_pins *pins, unsigned long phys, unsigned char *value);
/* Whether the SoC holds the flash bus (bus control an output, high). */
int spi_nor_pins_bus_with_soc(const struct spi_nor_pins *pins);

#ifdef __cplusplus
}
#endif

#endif
