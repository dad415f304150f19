#ifndef VX_SS524V100_AUDIO_DECODE_H
#define VX_SS524V100_AUDIO_DECODE_H

// The audio half of the decoding side ("core.audio_dec"): AAC decoder channel 0, whose output
// plays on both audio output devices at once, device 1 (HDMI) on its channel 0 and device 0
// (I2S) on its channel 1. The codec facade initialises it (the decoder channel exists), starts
// it (both outputs play), stops and uninitialises it on its control path; frames and fill-state
// queries come from the receiver's decoding thread. No locks.
//
// Audio that falls behind is dropped, not played late: a frame that finds more than 6 buffers
// busy in the decoder and the HDMI output together clears both first. A frame waits at most
// VX_AUDIO_DECODE_SEND_TIMEOUT_MS for a free decoder buffer, so that a stuck decoder cannot
// hold the thread that also feeds the video.

#include "vx_codec_info.h"

#include <stdint.h>

// Longest wait of a frame for a decoder buffer: two frame periods of 48 kHz AAC.
#define VX_AUDIO_DECODE_SEND_TIMEOUT_MS 43
// Busy buffers of decoder and output together above which the backlog is cleared.
#define VX_AUDIO_DECODE_MAX_BUSY 6

// Registers the AAC decoder and creates decoder channel 0; the information is stored. 0 (also
// when already initialised) or -1.
int vx_plat_decode_audio_init(uint32_t u32Chnl, const vx_adec_info* pstADecInfo);
// Destroys decoder channel 0: 0 (also when not initialised), or -1 with the module still
// initialised.
int vx_plat_decode_audio_uninit(uint32_t u32Chnl);
// Starts output device 1 and binds the decoder to its channel 0, then device 0 and its
// channel 1; 0, or -1 at the first failure (the steps done stay in place).
int vx_plat_decode_start_audio(uint32_t u32Chnl);
// Stops device 1 and unbinds it, then device 0; 0, or -1 at the first failure.
int vx_plat_decode_stop_audio(uint32_t u32Chnl);
// Sends one frame (ADTS) to the decoder channel, first clearing a backlog; 0 or -1.
int vx_plat_decode_recv_audio(uint32_t u32Chnl, uint32_t u32AdecChn, const uint8_t* pu8Data,
                              uint32_t u32Len);
// Frames waiting in decoder channel 0 and on output device 1 channel 0 (>= 0); -1 when a query
// fails.
int vx_plat_decode_audio_query_state(uint32_t u32Chnl, uint32_t u32Index);

#endif
