#ifndef VX_SS524V100_VI_H
#define VX_SS524V100_VI_H

// Video input: the capture device (BT.1120) and its channel. Each call returns 0, or -1 after
// logging the failing SDK call with its code.

#include "ss_mpi_vi.h"

#include <stdint.h>

// The BT.1120 device attributes of the board's input chips.
extern const ss_vi_dev_attr g_sample_vi_dev_attr_bt1120;

// Capture buffers from the common pools, BT.1120 attributes, device enabled.
int vx_vi_create(int32_t s32ViDev);
// Attaches the channel to the device and starts capturing width x height, scan mode from the
// interlace flag (1 interlaced). A failure after the attach detaches the channel again.
int vx_vi_start_chnl(int32_t s32ViDev, int32_t s32ViChn, uint32_t u32Width, uint32_t u32Height,
                     uint32_t u32Interlaced);
// Stops the channel and detaches it.
int vx_vi_stop_chnl(int32_t s32ViDev, int32_t s32ViChn);
// Disables the device.
int vx_vi_destroy(int32_t s32ViDev);

#endif
