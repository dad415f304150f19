#ifndef VX_SS524V100_AO_H
#define VX_SS524V100_AO_H

// Audio output: the two playback devices that play the decoded audio at once, device 1 the
// SoC's HDMI output and device 0 the I2S port (on the receiver it carries the audio to the SDI
// serializer), and their bindings ("core.codec_ao"). Device 1 plays on its channel 0, every
// other device on its channel 1.
//
// A device runs fixed attributes: 48 kHz, 16 bit, I2S master, stereo, 30 frames of 1024 samples;
// 2 channels on the I2S type of the HDMI path in the transmitter's build, 8 channels in the
// receiver's, whose device 0 drives the external I2S port. Each call returns 0, or -1 after
// logging the failing SDK call with its code.

#include "vx_codec_info.h"

#include <stdint.h>

#define VX_AO_DEV_I2S 0
#define VX_AO_DEV_HDMI 1

// The channel of a device that plays the decoded audio.
int32_t vx_ao_chn_of(int32_t s32AoDev);

// Disables the device, sets its attributes (the information block is not read), enables the
// device and its channel.
int vx_ao_start(int32_t s32AoDev, const vx_adec_info* pstInfo);
// Disables the device's channel and the device.
int vx_ao_stop(int32_t s32AoDev);
// Decoder channel -> output (device, channel).
int vx_ao_bindadec(int32_t s32AoDev, int32_t s32AoChn, int32_t s32AdecChn);
int vx_ao_unbindadec(int32_t s32AoDev, int32_t s32AoChn, int32_t s32AdecChn);
// Audio input (device, channel) -> output (device, channel).
int vx_ao_bindai(int32_t s32AiDev, int32_t s32AiChn, int32_t s32AoDev, int32_t s32AoChn);
int vx_ao_unbindai(int32_t s32AiDev, int32_t s32AiChn, int32_t s32AoDev, int32_t s32AoChn);

#endif
