#ifndef SS_MPI_VDEC_H
#define SS_MPI_VDEC_H

// Video decoder (vdec): channels that take an encoded stream (H.264, H.265, JPEG or MJPEG) and
// make pictures of it, handed to what is bound to (SS_ID_VDEC, 0, channel).
//
// Order: create the channel with its attributes, adjust its parameters, start receiving, send
// the stream. A channel keeps the stream sent to it in its stream buffer (stream_buf_size bytes)
// until it is decoded; a send for which the buffer has no room waits up to its time-out and then
// gives SS_ERR_BUF_FULL. Each decoded picture goes into a block of the decoder's module pools
// (module parameter vb_source 1) or of the common pools (0); a picture sent with need_display 0
// is decoded (it may be referred to) but not handed on. A stream that cannot be decoded (damaged
// or cut short) is counted as an error and the channel goes on with the next one.

#include "ss_mpi_common.h"

SS_MPI_BEGIN_DECLS

#define SS_VDEC_MAX_CHN 16

typedef enum {
    SS_VDEC_SEND_MODE_STREAM = 0,  // any cut of the stream; pictures are found in it
    SS_VDEC_SEND_MODE_FRAME = 1,   // one whole picture per send
} ss_vdec_send_mode;

typedef struct {
    int32_t type;        // ss_payload_type
    int32_t mode;        // ss_vdec_send_mode
    uint32_t pic_width;  // largest picture of the stream
    uint32_t pic_height;
    uint32_t stream_buf_size;  // bytes of stream the channel holds
    uint32_t frame_buf_size;   // bytes of one decoded picture buffer
    uint32_t frame_buf_cnt;
    // H.264 and H.265 only.
    uint32_t ref_frame_num;
    int32_t temporal_mvp_en;
    uint32_t tmv_buf_size;  // H.265: motion-vector buffer
} ss_vdec_chn_attr;

// Channel parameters, read after the create and written back changed. The simulation decodes
// each picture as soon as its stream has come and shows it in decoding order; the words it does
// not otherwise honour are kept as set.
typedef struct {
    int32_t type;                // ss_payload_type, as created (read only)
    uint32_t display_frame_num;  // pictures held back for display (H.264, H.265)
    int32_t pixel_format;        // of the pictures made (JPEG, MJPEG: 4:2:0 semi-planar formats)
    uint32_t alpha;              // alpha of pictures with an alpha plane (JPEG, MJPEG)
    // H.264 and H.265 only.
    int32_t err_threshold;  // per cent of a picture that may be damaged for it to be shown
    int32_t dec_mode;       // 1: I, P and B pictures decoded
    int32_t out_order;      // 1: pictures go out in decoding order
    int32_t compress_mode;  // 0: pictures uncompressed
    int32_t video_format;   // 1: linear tiles
    int32_t quick_mode;     // 1: pictures go out as soon as they are decoded
} ss_vdec_chn_param;

typedef enum {
    SS_VB_SOURCE_COMMON = 0,
    SS_VB_SOURCE_MODULE = 1,
} ss_vb_source;

typedef struct {
    int32_t vb_source;  // ss_vb_source: where decoded pictures come from
    uint32_t max_pic_width;
    uint32_t max_pic_height;
} ss_vdec_mod_param;

typedef enum {
    SS_VDEC_DISPLAY_MODE_PREVIEW = 0,  // pictures are dropped when the next unit is full
    SS_VDEC_DISPLAY_MODE_PLAYBACK = 1,
} ss_vdec_display_mode;

typedef struct {
    uint32_t len;  // bytes at addr
    uint64_t pts;
    int32_t end_of_frame;   // 1: the send ends a picture
    int32_t end_of_stream;  // 1: no more stream: the pictures still held go out
    int32_t need_display;   // 0: decode without handing the picture on
    const uint8_t* addr;
} ss_vdec_stream;

typedef struct {
    int32_t type;                  // ss_payload_type
    uint32_t left_stream_bytes;    // in the stream buffer
    uint32_t left_stream_frames;   // pictures sent and not decoded yet
    uint32_t left_decoded_frames;  // pictures decoded and not handed on yet
    int32_t is_started;            // receiving
    uint32_t recv_stream_frames;   // sends accepted since the create
    uint32_t dec_stream_frames;    // pictures decoded since the create
    uint32_t err_stream_frames;    // sends that could not be decoded since the create
} ss_vdec_chn_status;

// Module parameters: allowed while no channel exists (SS_ERR_NOT_PERM).
SS_MPI_API(int32_t, vdec_get_mod_param, (ss_vdec_mod_param * param));
SS_MPI_API(int32_t, vdec_set_mod_param, (const ss_vdec_mod_param* param));
// Creates a channel. SS_ERR_EXIST when it exists; SS_ERR_NOT_SUPPORT for another payload type;
// SS_ERR_ILLEGAL_PARAM for a zero or too large size or buffer; SS_ERR_NOT_READY while the media
// system is down.
SS_MPI_API(int32_t, vdec_create_chn, (int32_t chn, const ss_vdec_chn_attr* attr));
// Destroys a channel with whatever it holds (SS_ERR_UNEXIST when there is none).
SS_MPI_API(int32_t, vdec_destroy_chn, (int32_t chn));
SS_MPI_API(int32_t, vdec_get_chn_attr, (int32_t chn, ss_vdec_chn_attr* attr));
SS_MPI_API(int32_t, vdec_get_chn_param, (int32_t chn, ss_vdec_chn_param* param));
// Allowed while the channel does not receive (SS_ERR_NOT_PERM); SS_ERR_ILLEGAL_PARAM for a
// display frame count above 16, an unknown pixel format or an alpha above 255.
SS_MPI_API(int32_t, vdec_set_chn_param, (int32_t chn, const ss_vdec_chn_param* param));
SS_MPI_API(int32_t, vdec_set_display_mode, (int32_t chn, int32_t mode));
SS_MPI_API(int32_t, vdec_start_recv_stream, (int32_t chn));
// Stops taking stream; what the buffer holds is still decoded.
SS_MPI_API(int32_t, vdec_stop_recv_stream, (int32_t chn));
// Hands stream to a receiving channel (SS_ERR_NOT_PERM otherwise), waiting up to milli_sec for
// room (0: not at all, -1: without limit). The bytes are copied. An empty send with
// end_of_stream 1 flushes the pictures still held.
SS_MPI_API(int32_t, vdec_send_stream,
           (int32_t chn, const ss_vdec_stream* stream, int32_t milli_sec));
SS_MPI_API(int32_t, vdec_query_status, (int32_t chn, ss_vdec_chn_status* status));

SS_MPI_END_DECLS

#endif
