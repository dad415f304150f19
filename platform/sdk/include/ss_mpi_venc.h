#ifndef SS_MPI_VENC_H
#define SS_MPI_VENC_H

// Video encoder (venc): channels that encode the pictures of the unit bound to
// (SS_ID_VENC, 0, channel) as H.264 or H.265.
//
// A channel is created with its attributes (size, profile, rate control, GOP), may be given
// rate-control parameters, intra refresh and transform settings, and starts encoding when it is
// told to receive pictures. Each encoded frame becomes a stream of packs, one pack per NAL unit
// (parameter sets, SEI, each slice), kept in the channel's stream buffer until it is released.
// The stream buffer lies below 4 GiB, so that a pack address fits 32 bits.
//
// The channel's selectable descriptor is readable while a frame waits to be taken. Streams are
// taken in order (ss_mpi_venc_get_stream) and given back in the same order
// (ss_mpi_venc_release_stream). A frame that the stream buffer cannot hold is lost.
//
// Bit-rate changes (ss_mpi_venc_set_chn_attr on a started channel) and IDR requests take effect
// from the next picture encoded.

#include "ss_mpi_common.h"

SS_MPI_BEGIN_DECLS

#define SS_VENC_MAX_CHN 16

typedef enum {
    SS_H264_PROFILE_BASELINE = 0,
    SS_H264_PROFILE_MAIN = 1,
    SS_H264_PROFILE_HIGH = 2,
} ss_h264_profile;

typedef enum {
    SS_H265_PROFILE_MAIN = 0,
} ss_h265_profile;

typedef struct {
    int32_t type;  // ss_payload_type
    uint32_t max_pic_width;
    uint32_t max_pic_height;
    uint32_t buf_size;    // bytes of the stream buffer
    uint32_t profile;     // ss_h264_profile or ss_h265_profile
    int32_t is_by_frame;  // 1: a stream is one whole frame
    uint32_t pic_width;   // the size pictures are encoded at (pictures are scaled to it)
    uint32_t pic_height;
    int32_t rcn_ref_share_buf_en;  // codec words: reference buffer sharing
    uint32_t frame_buf_ratio;      // and frame buffer ratio (percent)
} ss_venc_attr;

typedef enum {
    SS_VENC_RC_MODE_H264_CBR = 1,
    SS_VENC_RC_MODE_H264_AVBR = 3,
    SS_VENC_RC_MODE_H264_CVBR = 5,
    SS_VENC_RC_MODE_H265_CBR = 11,
    SS_VENC_RC_MODE_H265_AVBR = 13,
    SS_VENC_RC_MODE_H265_CVBR = 15,
} ss_venc_rc_mode;

// Rates in pictures per second; bit rates in kbit/s; statistics times in seconds. The frame
// rates give the stream's time base; the encoder encodes every picture it receives.
typedef struct {
    uint32_t gop;  // pictures from one IDR frame to the next
    uint32_t stats_time;
    uint32_t src_frame_rate;
    uint32_t dst_frame_rate;
    uint32_t bit_rate;
} ss_venc_cbr;

// Adaptive variable bit rate: quality-driven, never above max_bit_rate.
typedef struct {
    uint32_t gop;
    uint32_t stats_time;
    uint32_t src_frame_rate;
    uint32_t dst_frame_rate;
    uint32_t max_bit_rate;
} ss_venc_avbr;

// Constrained variable bit rate: short-term peak max_bit_rate, long-term average between the
// long-term minimum and maximum.
typedef struct {
    uint32_t gop;
    uint32_t stats_time;
    uint32_t src_frame_rate;
    uint32_t dst_frame_rate;
    uint32_t max_bit_rate;
    uint32_t short_term_stats_time;
    uint32_t long_term_stats_time;
    uint32_t long_term_max_bit_rate;
    uint32_t long_term_min_bit_rate;
} ss_venc_cvbr;

typedef struct {
    int32_t rc_mode;  // ss_venc_rc_mode
    union {
        ss_venc_cbr h264_cbr;
        ss_venc_avbr h264_avbr;
        ss_venc_cvbr h264_cvbr;
        ss_venc_cbr h265_cbr;
        ss_venc_avbr h265_avbr;
        ss_venc_cvbr h265_cvbr;
    };
} ss_venc_rc_attr;

typedef enum {
    SS_VENC_GOP_MODE_NORMAL_P = 0,  // an IDR frame, then P frames only
} ss_venc_gop_mode;

typedef struct {
    int32_t gop_mode;  // ss_venc_gop_mode
    struct {
        int32_t ip_qp_delta;
    } normal_p;
} ss_venc_gop_attr;

typedef struct {
    ss_venc_attr venc_attr;
    ss_venc_rc_attr rc_attr;
    ss_venc_gop_attr gop_attr;
} ss_venc_chn_attr;

// Rate-control parameters per mode. QP limits: min_qp and max_qp bound every frame.
typedef struct {
    uint32_t max_i_proportion;
    uint32_t min_i_proportion;
    uint32_t max_qp;
    uint32_t min_qp;
    uint32_t max_i_qp;
    uint32_t min_i_qp;
    int32_t max_reencode_times;
    int32_t qpmap_en;
} ss_venc_param_cbr;

typedef struct {
    int32_t chg_pos;
    uint32_t max_i_proportion;
    uint32_t min_i_proportion;
    int32_t max_reencode_times;
    int32_t qpmap_en;
    int32_t min_still_percent;
    uint32_t max_still_qp;
    uint32_t min_still_psnr;
    uint32_t max_qp;
    uint32_t min_qp;
    uint32_t max_i_qp;
    uint32_t min_i_qp;
    uint32_t min_qp_delta;
    uint32_t motion_sensitivity;
    int32_t save_bitrate_en;
} ss_venc_param_h264_avbr;

typedef struct {
    int32_t chg_pos;
    uint32_t max_i_proportion;
    uint32_t min_i_proportion;
    int32_t max_reencode_times;
    int32_t min_still_percent;
    uint32_t max_still_qp;
    uint32_t min_still_psnr;
    uint32_t max_qp;
    uint32_t min_qp;
    uint32_t max_i_qp;
    uint32_t min_i_qp;
    uint32_t min_qp_delta;
    uint32_t motion_sensitivity;
    int32_t save_bitrate_en;
    int32_t qpmap_mode;
} ss_venc_param_h265_avbr;

typedef struct {
    uint32_t max_i_proportion;
    uint32_t min_i_proportion;
    int32_t max_reencode_times;
    int32_t qpmap_en;
    uint32_t max_qp;
    uint32_t min_qp;
    uint32_t max_i_qp;
    uint32_t min_i_qp;
    uint32_t min_qp_delta;
    uint32_t max_qp_delta;
    uint32_t extra_bit_percent;
    uint32_t long_term_stats_time_unit;
    int32_t save_bitrate_en;
} ss_venc_param_cvbr;

#define SS_VENC_TEXTURE_THRESHOLDS 16

typedef struct {
    uint32_t threshold_i[SS_VENC_TEXTURE_THRESHOLDS];
    uint32_t threshold_p[SS_VENC_TEXTURE_THRESHOLDS];
    uint32_t threshold_b[SS_VENC_TEXTURE_THRESHOLDS];
    uint32_t direction;
    uint32_t row_qp_delta;
    int32_t first_frame_start_qp;  // -1: chosen by the encoder
    union {
        ss_venc_param_cbr h264_cbr;
        ss_venc_param_h264_avbr h264_avbr;
        ss_venc_param_cvbr h264_cvbr;
        ss_venc_param_cbr h265_cbr;
        ss_venc_param_h265_avbr h265_avbr;
        ss_venc_param_cvbr h265_cvbr;
    };
} ss_venc_rc_param;

typedef struct {
    int32_t refresh_en;
    int32_t refresh_mode;  // 0: by rows
    uint32_t refresh_num;
    uint32_t req_i_qp;
} ss_venc_intra_refresh;

typedef struct {
    uint32_t intra_trans_mode;  // 0 both, 1 4x4 only, 2 8x8 only
    uint32_t inter_trans_mode;
    int32_t scaling_list_valid;
} ss_venc_h264_trans;

typedef struct {
    int32_t cb_qp_offset;
    int32_t cr_qp_offset;
    int32_t scaling_list_en;
} ss_venc_h265_trans;

typedef struct {
    int32_t recv_pic_num;  // pictures to encode, -1 without limit
} ss_venc_start_param;

typedef struct {
    uint32_t left_pics;           // pictures waiting to be encoded
    uint32_t left_stream_bytes;   // bytes of the frames not yet taken
    uint32_t left_stream_frames;  // frames not yet taken
    uint32_t cur_packs;           // packs of the next frame to take (0: none)
    int32_t left_recv_pics;       // pictures still to receive (-1: no limit)
} ss_venc_chn_status;

// NAL unit types (the codecs' own numbers).
typedef enum {
    SS_H264_NALU_P_SLICE = 1,
    SS_H264_NALU_IDR_SLICE = 5,
    SS_H264_NALU_SEI = 6,
    SS_H264_NALU_SPS = 7,
    SS_H264_NALU_PPS = 8,
    SS_H264_NALU_FILLER = 12,
} ss_h264_nalu_type;

typedef enum {
    SS_H265_NALU_P_SLICE = 1,
    SS_H265_NALU_IDR_SLICE = 19,
    SS_H265_NALU_VPS = 32,
    SS_H265_NALU_SPS = 33,
    SS_H265_NALU_PPS = 34,
    SS_H265_NALU_SEI = 39,
    SS_H265_NALU_FILLER = 38,
} ss_h265_nalu_type;

typedef union {
    int32_t h264_type;  // ss_h264_nalu_type
    int32_t h265_type;  // ss_h265_nalu_type
} ss_venc_data_type;

// One NAL unit, start code included, in the channel's stream buffer. Its payload is the
// len - offset bytes at addr + offset.
typedef struct {
    uint64_t phys_addr;
    uint8_t* addr;
    uint32_t len;
    uint64_t pts;  // microseconds of the SDK's PTS clock at capture
    int32_t is_frame_end;
    ss_venc_data_type data_type;
    uint32_t offset;
} ss_venc_pack;

// The caller points pack at room for pack_cnt packs; ss_mpi_venc_get_stream sets pack_cnt to the
// frame's packs.
typedef struct {
    ss_venc_pack* pack;
    uint32_t pack_cnt;
    uint32_t seq;  // number of the frame since the channel was created, from 0
} ss_venc_stream;

// Creates a channel (SS_ERR_EXIST when it exists; SS_ERR_ILLEGAL_PARAM or SS_ERR_NOT_SUPPORT for
// attributes it cannot take).
SS_MPI_API(int32_t, venc_create_chn, (int32_t chn, const ss_venc_chn_attr* attr));
// Destroys a channel that does not receive pictures (SS_ERR_NOT_PERM while it does).
SS_MPI_API(int32_t, venc_destroy_chn, (int32_t chn));
// Starts or stops receiving (and encoding) pictures.
SS_MPI_API(int32_t, venc_start_chn, (int32_t chn, const ss_venc_start_param* param));
SS_MPI_API(int32_t, venc_stop_chn, (int32_t chn));
// The attributes last set. A set on a created channel may change only the rate control's bit
// rates (SS_ERR_NOT_PERM otherwise).
SS_MPI_API(int32_t, venc_get_chn_attr, (int32_t chn, ss_venc_chn_attr* attr));
SS_MPI_API(int32_t, venc_set_chn_attr, (int32_t chn, const ss_venc_chn_attr* attr));
// Rate-control parameters: the encoder's defaults for the mode until set; QP limits take effect
// when the channel starts receiving.
SS_MPI_API(int32_t, venc_get_rc_param, (int32_t chn, ss_venc_rc_param* param));
SS_MPI_API(int32_t, venc_set_rc_param, (int32_t chn, const ss_venc_rc_param* param));
SS_MPI_API(int32_t, venc_get_intra_refresh, (int32_t chn, ss_venc_intra_refresh* refresh));
SS_MPI_API(int32_t, venc_set_intra_refresh, (int32_t chn, const ss_venc_intra_refresh* refresh));
// Transform settings of an H.264 or an H.265 channel (SS_ERR_NOT_SUPPORT for the other codec).
SS_MPI_API(int32_t, venc_get_h264_trans, (int32_t chn, ss_venc_h264_trans* trans));
SS_MPI_API(int32_t, venc_set_h264_trans, (int32_t chn, const ss_venc_h264_trans* trans));
SS_MPI_API(int32_t, venc_get_h265_trans, (int32_t chn, ss_venc_h265_trans* trans));
SS_MPI_API(int32_t, venc_set_h265_trans, (int32_t chn, const ss_venc_h265_trans* trans));
// The channel's selectable descriptor (negative on failure); it lives as long as the channel.
SS_MPI_API(int32_t, venc_get_fd, (int32_t chn));
SS_MPI_API(int32_t, venc_query_status, (int32_t chn, ss_venc_chn_status* status));
// Takes the next frame, waiting up to timeout_ms (-1: no limit); SS_ERR_BUF_EMPTY when none
// came, SS_ERR_ILLEGAL_PARAM when stream->pack_cnt is below the frame's packs (the frame stays).
SS_MPI_API(int32_t, venc_get_stream, (int32_t chn, ss_venc_stream* stream, int32_t timeout_ms));
// Gives back the oldest frame taken (SS_ERR_ILLEGAL_PARAM when the stream is not that frame).
SS_MPI_API(int32_t, venc_release_stream, (int32_t chn, const ss_venc_stream* stream));
// Makes the next picture encoded an IDR frame (instant is accepted and has the same effect).
SS_MPI_API(int32_t, venc_request_idr, (int32_t chn, int32_t instant));

SS_MPI_END_DECLS

#endif
