/*
 * Drives the ioctls of "ms7200_ctrl" as the input manager does, for the test VM's script:
 *   rstwatch_ctl DEVICE arm VALUE | release VALUE | status | status-to ADDRESS | command NUMBER
 * status reads the reset status into a byte preset to 1 and prints "status N"; the others print
 * "ok", or "error ERRNO (TEXT)" when the ioctl fails. Exit status 2 when the device does not open.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static int report(int result)
{
	if (result < 0)
		printf("error %d (%s)\n", errno, strerror(errno));
	else
		printf("ok\n");
	return 0;
}

int main(int argc, char **argv)
{
	unsigned long value;
	unsigned char status = 1;
	int fd;

	if (argc < 3) {
		fprintf(stderr,
			"usage: rstwatch_ctl DEVICE arm|release|status|status-to|command [N]\n");
		return 2;
	}
	fd = open(argv[1], O_RDWR);
	if (fd < 0) {
		printf("open %s: %s\n", argv[1], strerror(errno));
		return 2;
	}
	value = argc > 3 ? strtoul(argv[3], NULL, 0) : 0;
	if (strcmp(argv[2], "arm") == 0)
		report(ioctl(fd, 0x1001, value));
	else if (strcmp(argv[2], "release") == 0)
		report(ioctl(fd, 0x1003, value));
	else if (strcmp(argv[2], "status") == 0 && ioctl(fd, 0x1002, &status) == 0)
		printf("status %d\n", status);
	else if (strcmp(argv[2], "status") == 0)
		report(-1);
	else if (strcmp(argv[2], "status-to") == 0)
		report(ioctl(fd, 0x1002, value));
	else if (strcmp(argv[2], "command") == 0)
		report(ioctl(fd, value, 0));
	else
		printf("unknown request %s\n", argv[2]);
	close(fd);
	return 0;
}
