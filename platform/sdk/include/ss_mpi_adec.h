#ifndef SS_MPI_ADEC_H
#define SS_MPI_ADEC_H

// Audio decoder (adec): channels that decode the streams sent to them and hand each decoded
// frame (interleaved 16-bit samples, 1024 per sound channel for AAC) to what is bound to
// (SS_ID_ADEC, 0, channel).
//
// The AAC decoder must be registered (ss_mpi_adec_aac_init) before an AAC channel is created.
// A channel keeps up to buf_size sent streams (its buffers) until they are decoded and their
// frames taken by every unit bound to it; a unit that takes no more frames (a full audio output
// channel) holds the decoder, and its buffers fill. Frames with no unit bound are dropped.

#include "ss_mpi_aenc.h"
#include "ss_mpi_common.h"

SS_MPI_BEGIN_DECLS

#define SS_ADEC_MAX_CHN 32

typedef enum {
    SS_ADEC_MODE_PACK = 0,    // each sent stream is whole frames
    SS_ADEC_MODE_STREAM = 1,  // the sent streams are a byte stream cut anywhere
} ss_adec_mode;

// The AAC decoder's attributes (ss_adec_chn_attr.value of an AAC channel).
typedef struct {
    int32_t trans_type;  // ss_aac_trans_type: SS_AAC_TRANS_TYPE_ADTS
} ss_adec_attr_aac;

typedef struct {
    int32_t type;       // ss_payload_type
    uint32_t buf_size;  // sent streams kept, 2 to 50
    int32_t mode;       // ss_adec_mode
    const void* value;  // the codec's attributes (ss_adec_attr_aac for AAC)
} ss_adec_chn_attr;

// A channel's buffers: all of them, those free and those holding a stream not yet decoded and
// taken.
typedef struct {
    uint32_t buf_total_num;
    uint32_t buf_free_num;
    uint32_t buf_busy_num;
} ss_adec_chn_state;

// Registers and deregisters the AAC decoder with the SDK (the audio adapter loads its library).
// Deregistering when not registered succeeds.
SS_MPI_API(int32_t, adec_aac_init, (void));
SS_MPI_API(int32_t, adec_aac_deinit, (void));
// Creates a channel (SS_ERR_EXIST when it exists; SS_ERR_NOT_SUPPORT for a payload type whose
// decoder is not registered or without codec attributes; SS_ERR_ILLEGAL_PARAM for attributes
// out of range).
SS_MPI_API(int32_t, adec_create_chn, (int32_t chn, const ss_adec_chn_attr* attr));
// Destroys a channel (SS_ERR_UNEXIST when there is none); what it holds is lost.
SS_MPI_API(int32_t, adec_destroy_chn, (int32_t chn));
// Sends stream->len bytes at stream->stream (the other fields are not read) into a free buffer
// of the channel, waiting up to timeout_ms for one (0: not at all, -1: no limit); SS_ERR_NO_BUF
// when none came free, SS_ERR_ILLEGAL_PARAM for an empty stream.
SS_MPI_API(int32_t, adec_send_stream, (int32_t chn, const ss_audio_stream* stream, int32_t timeout_ms));
SS_MPI_API(int32_t, adec_query_chn_status, (int32_t chn, ss_adec_chn_state* state));
// Drops every stream the channel holds, and the frame it has decoded but not handed on.
SS_MPI_API(int32_t, adec_clr_chn_buf, (int32_t chn));

SS_MPI_END_DECLS

#endif
