#ifndef VX_SS524V100_AI_H
#define VX_SS524V100_AI_H

// Audio input: the I2S capture device and its channel. Each call returns 0, or -1 after logging
// the failing SDK call with its code.

#include "ss_mpi_ai.h"

#include <stdint.h>

// The board's audio input runs at this rate whatever a stream asks for; the audio encoder takes
// its input at the same rate.
#define VX_AI_SAMPLE_RATE 48000u

// Sets the device's public attributes and enables it.
int vx_ai_create(int32_t s32AiDev, const ss_aio_attr* pstAttr);
// Enables channel 0 of the device.
int vx_ai_start_chn(int32_t s32AiDev, const ss_aio_attr* pstAttr);
int vx_ai_stop_chn(int32_t s32AiDev, int32_t s32AiChn);
// Disables the device.
int vx_ai_destroy(int32_t s32AiDev);

#endif
