/* The board layer on the SoC's own registers: each window an ioremap of its physical address. */
#include <linux/io.h>

#include "spiburn.h"

void __iomem *vx_board_map(unsigned long phys, unsigned long size)
{
	return ioremap(phys, size);
}

void vx_board_unmap(void __iomem *addr)
{
	iounmap(addr);
}

u8 vx_board_readb(const void __iomem *addr)
{
	return readb(addr);
}

void vx_board_writeb(u8 value, void __iomem *addr)
{
	writeb(value, addr);
}

u32 vx_board_readl(const void __iomem *addr)
{
	return readl(addr);
}

void vx_board_writel(u32 value, void __iomem *addr)
{
	writel(value, addr);
}
