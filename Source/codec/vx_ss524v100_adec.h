#ifndef VX_SS524V100_ADEC_H
#define VX_SS524V100_ADEC_H

// Audio decoder: the AAC decoder channel that the receiver feeds with the transmitter's ADTS
// frames ("core.decode_adec"). The AAC decoder must be registered first (ss_mpi_adec_aac_init).

#include <stdint.h>

// Decoder channel attributes: buffers of 20 frames, stream decoding, ADTS framing for AAC.
#define VX_ADEC_BUF_FRAMES 20u

// Creates the decoder channel for the payload type (SS_PT_AAC): 0, or the SDK's code.
int vx_adec_start(int32_t s32AdecChn, int32_t enPayloadType);
// Destroys the decoder channel: 0, or the SDK's code.
int vx_adec_stop(int32_t s32AdecChn);

#endif
