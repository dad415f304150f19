/*
 * An update through "flashctrl" as the outside updater runs it, for the test VM's script:
 *   spiburn_update DEVICE START SECTORS
 * announces an update of SECTORS sectors less 100 bytes from START (type 2), writes it a
 * sector a call (the last one short), closes, opens again and reads the flash from sector 0 up
 * to the last one written, and compares. Prints "update ok" or what failed; exit status 1 then.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#define SECTOR 4096

struct header {
	int type;
	int length;
	unsigned int start;
};

static unsigned char image_byte(unsigned long i)
{
	return (unsigned char)(i * 7 + i / 251 + 3);
}

static int fail(const char *what)
{
	printf("%s: %s\n", what, strerror(errno));
	return 1;
}

int main(int argc, char **argv)
{
	unsigned char sector[SECTOR];
	struct header header;
	unsigned long start, sectors, k, i, length;
	int fd;

	if (argc != 4)
		return 2;
	start = strtoul(argv[2], NULL, 0);
	sectors = strtoul(argv[3], NULL, 0);
	length = sectors * SECTOR - 100;
	fd = open(argv[1], O_RDWR);
	if (fd < 0)
		return fail("open");
	header.type = 2;
	header.length = (int)length;
	header.start = (unsigned int)start;
	if (ioctl(fd, 1, &header) != 0)
		return fail("ioctl");
	for (k = 0; k < sectors; k++) {
		size_t count = k + 1 < sectors ? SECTOR : length - k * SECTOR;

		for (i = 0; i < count; i++)
			sector[i] = image_byte(k * SECTOR + i);
		if (write(fd, sector, count) != 0)
			return fail("write");
	}
	close(fd);
	fd = open(argv[1], O_RDWR);
	if (fd < 0)
		return fail("open again");
	for (k = 0; k < (start / SECTOR) + sectors; k++) {
		if (read(fd, sector, SECTOR) != 0)
			return fail("read");
		if (k < start / SECTOR)
			continue;
		for (i = 0; i < SECTOR; i++) {
			unsigned long at = (k - start / SECTOR) * SECTOR + i;
			unsigned char want = at < length ? image_byte(at) : 0xFF;

			if (sector[i] != want) {
				printf("sector %lu byte %lu: %#x, not %#x\n", k, i, sector[i],
				       want);
				return 1;
			}
		}
	}
	close(fd);
	printf("update ok\n");
	return 0;
}
