#ifndef VX_SS524V100_SYS_H
#define VX_SS524V100_SYS_H

// The media system and its video buffer pools: brought up for one picture size before any video
// unit runs, released after the last one is gone.

#include "ss_mpi_sys.h"

#include <stdint.h>

// Pixel formats of the buffer sizing: 4:2:2 (two bytes per pixel) and 4:2:0 (one and a half).
enum {
    VX_SYS_PIXEL_FORMAT_422 = SS_PIXEL_FORMAT_YVU_SP_422,
    VX_SYS_PIXEL_FORMAT_420 = SS_PIXEL_FORMAT_YVU_SP_420,
};

// Bytes of one picture buffer: width and height rounded up to the alignment (16, 32 or 64), a
// width of 704 counted as 720, with a compression header of 32 (4:2:2) or 24 (4:2:0) bytes per
// line when bCompress is 1. -1 for another pixel format or alignment.
int vx_sys_calc_pic_buf_size(const ss_size* pstSize, int enPixelFormat, uint32_t u32Align,
                             int bCompress);

// Tears down whatever a previous run left, then brings up the pools (one common pool for
// pictures of the size) and the media system. The transmitter's pool holds 12 4:2:2 pictures;
// the receiver's holds 4:2:0 pictures, 20 up to 1920 x 1080 and 12 above, and its media system
// then schedules in quick mode with u8LowLatency 1, else in normal mode. The payload is read by
// neither build. 0, or -1 (the receiver's scheduling failures leave the system up).
int vx_sys_init(const ss_size* pstSize, uint32_t u32PayLoad = 0, uint8_t u8LowLatency = 0);

// Leaves the media system (which stops every unit) and releases every pool. -1 when the pool
// system cannot be left.
int vx_sys_uninit(void);

// Sets up the video decoder's module pool (5 blocks of a decoder picture of the size).
int vx_sys_vdec_initvbpool(const ss_size* pstSize, uint32_t u32PayLoad);

#endif
