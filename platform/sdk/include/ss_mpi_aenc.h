#ifndef SS_MPI_AENC_H
#define SS_MPI_AENC_H

// Audio encoder (aenc): channels that encode the frames bound to (SS_ID_AENC, 0, channel).
//
// The AAC encoder must be registered (ss_mpi_aenc_aac_init) before an AAC channel is created.
// A channel keeps up to buf_size encoded frames; when they are all taken or waiting, a new
// frame is lost. Each frame is one AAC frame with its ADTS header, held in memory below 4 GiB
// (so that its address fits 32 bits) until it is released.

#include "ss_mpi_common.h"

SS_MPI_BEGIN_DECLS

#define SS_AENC_MAX_CHN 32

typedef enum {
    SS_AAC_TYPE_AACLC = 0,  // the only profile of the simulated encoder
} ss_aac_type;

typedef enum {
    SS_AAC_TRANS_TYPE_ADTS = 0,  // the only framing of the simulated encoder
} ss_aac_trans_type;

// The AAC encoder's attributes (ss_aenc_chn_attr.value of an AAC channel).
typedef struct {
    int32_t aac_type;      // ss_aac_type
    uint32_t bit_rate;     // bits per second, 16000 to 320000
    uint32_t sample_rate;  // the rate the encoder takes its input for: 8000 to 48000
    int32_t bit_width;     // ss_audio_bit_width: SS_AUDIO_BIT_WIDTH_16
    int32_t snd_mode;      // ss_audio_snd_mode
    int32_t trans_type;    // ss_aac_trans_type
    int16_t band_width;    // 0: the encoder's choice
} ss_aenc_attr_aac;

typedef struct {
    int32_t type;                  // ss_payload_type
    uint32_t point_num_per_frame;  // samples per frame: 1024 for AAC
    uint32_t buf_size;             // encoded frames kept, 2 to 50
    const void* value;             // the codec's attributes (ss_aenc_attr_aac for AAC)
} ss_aenc_chn_attr;

// One encoded frame.
typedef struct {
    uint8_t* stream;
    uint64_t phys_addr;
    uint32_t len;
    uint64_t time_stamp;  // microseconds: the capture time of the frame's input
    uint32_t seq;         // frames of the channel before this one
} ss_audio_stream;

// Registers and deregisters the AAC encoder with the SDK. Deregistering when not registered
// succeeds.
SS_MPI_API(int32_t, aenc_aac_init, (void));
SS_MPI_API(int32_t, aenc_aac_deinit, (void));
// Creates a channel (SS_ERR_EXIST when it exists; SS_ERR_NOT_SUPPORT for a payload type whose
// encoder is not registered or without codec attributes; SS_ERR_ILLEGAL_PARAM for attributes
// out of range).
SS_MPI_API(int32_t, aenc_create_chn, (int32_t chn, const ss_aenc_chn_attr* attr));
// Destroys a channel (SS_ERR_UNEXIST when there is none); frames still taken are lost.
SS_MPI_API(int32_t, aenc_destroy_chn, (int32_t chn));
// A descriptor that is readable while the channel has an encoded frame waiting; negative when
// there is no channel.
SS_MPI_API(int32_t, aenc_get_fd, (int32_t chn));
// Takes the oldest waiting frame, waiting up to timeout_ms (0: not at all, -1: no limit);
// SS_ERR_BUF_EMPTY when none came.
SS_MPI_API(int32_t, aenc_get_stream, (int32_t chn, ss_audio_stream* stream, int32_t timeout_ms));
// Gives back a frame taken with ss_mpi_aenc_get_stream.
SS_MPI_API(int32_t, aenc_release_stream, (int32_t chn, const ss_audio_stream* stream));

SS_MPI_END_DECLS

#endif
