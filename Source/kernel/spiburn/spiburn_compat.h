#ifndef SPIBURN_COMPAT_H
#define SPIBURN_COMPAT_H

/*
 * What changed between the board's kernel (4.19) and the newer kernels this source is also
 * built for:
 * - access_ok lost its first argument (the access type) in 5.0;
 * - 4.19 builds with -std=gnu89: no declarations after statements or in for statements (the
 *   kernel's -Wdeclaration-after-statement catches them in every build).
 */
#include <linux/uaccess.h>
#include <linux/version.h>

#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 0, 0)
#define spi_access_ok(addr, size) access_ok(VERIFY_WRITE, (addr), (size))
#else
#define spi_access_ok(addr, size) access_ok((addr), (size))
#endif

#endif
