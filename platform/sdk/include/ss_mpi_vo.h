#ifndef SS_MPI_VO_H
#define SS_MPI_VO_H

// Video output (vo): output devices, the video layer of each device and the channels of a layer.
//
// A device drives one interface (HDMI or BT.1120) with one timing: a standard one named by its
// sync code, or a user-defined one (SS_VO_OUT_USER) whose timing, output clock and frame rate
// are set before the device is enabled. Video layer n sits on device n and covers its display
// rectangle of the device's picture. A channel of a layer shows its pictures in the channel's
// rectangle of the layer's image; the layer is composed of its enabled channels in priority
// order (higher priority on top) over the device's background colour.
//
// Order: device (public attributes [, user timing, frame rate], enable), layer (attributes,
// enable), channel (attributes, enable). Release runs backwards: a layer with an enabled
// channel and a device with an enabled layer cannot be disabled (SS_ERR_NOT_PERM).
//
// Pictures reach a channel along a binding to (SS_ID_VO, layer, channel) or through
// ss_mpi_vo_send_frame. A channel keeps up to SS_VO_CHN_QUEUE_DEPTH waiting pictures (the oldest
// is dropped for a new one) and begins to show them once its receive threshold of pictures has
// arrived; from then on it shows the next waiting picture at every refresh of its device (one
// per frame period) and keeps the picture on screen while none waits. The receive threshold
// holds back the first pictures only: a queue it leaves stands, unless the layer is in
// less-buffer mode.

#include "ss_mpi_common.h"

SS_MPI_BEGIN_DECLS

#define SS_VO_MAX_DEV 2    // 0: HDMI, 1: BT.1120
#define SS_VO_MAX_LAYER 2  // layer n on device n
#define SS_VO_MAX_CHN 4    // channels per layer
#define SS_VO_CHN_QUEUE_DEPTH 8
#define SS_VO_MAX_RECV_THRESHOLD SS_VO_CHN_QUEUE_DEPTH

// Interfaces of a device.
typedef enum {
    SS_VO_INTF_BT1120 = 8,
    SS_VO_INTF_HDMI = 16,
} ss_vo_intf_type;

// Interface sync codes: the standard timings (CEA-861 totals) and the user-defined one.
typedef enum {
    SS_VO_OUT_PAL = 0,   // 720x576 interlaced, 25 frames
    SS_VO_OUT_NTSC = 1,  // 720x480 interlaced, 30 frames
    SS_VO_OUT_480P60 = 5,
    SS_VO_OUT_576P50 = 6,
    SS_VO_OUT_720P50 = 9,
    SS_VO_OUT_720P60 = 10,
    SS_VO_OUT_1080P24 = 17,
    SS_VO_OUT_1080P25 = 18,
    SS_VO_OUT_1080P30 = 19,
    SS_VO_OUT_1080I50 = 20,  // 25 frames of two fields
    SS_VO_OUT_1080I60 = 21,  // 30 frames of two fields
    SS_VO_OUT_1080P50 = 22,
    SS_VO_OUT_1080P60 = 23,
    SS_VO_OUT_3840X2160_24 = 30,
    SS_VO_OUT_3840X2160_25 = 31,
    SS_VO_OUT_3840X2160_30 = 32,
    SS_VO_OUT_USER = 48,  // timing from sync_info, clock from ss_mpi_vo_set_user_intf_sync_info
} ss_vo_intf_sync;

// A user-defined timing, in pixels and lines. Back blanking includes the sync pulse. For an
// interlaced timing the vertical values are those of the first field, the b* values those of
// the second, and hmid is the position of the half-line; a progressive timing has 1 in all four.
typedef struct {
    int32_t synm;   // sync mode: 0 timing signals, 1 embedded sync
    int32_t iop;    // 1 progressive, 0 interlaced
    uint8_t intfb;  // interface bit width code: 1 for 16 bits
    uint16_t vact;
    uint16_t vbb;
    uint16_t vfb;
    uint16_t hact;
    uint16_t hbb;
    uint16_t hfb;
    uint16_t hmid;
    uint16_t bvact;
    uint16_t bvbb;
    uint16_t bvfb;
    uint16_t hpw;  // horizontal sync pulse width
    uint16_t vpw;  // vertical sync pulse width
    int32_t idv;   // data-valid polarity inverted
    int32_t ihs;   // horizontal sync polarity inverted
    int32_t ivs;   // vertical sync polarity inverted
} ss_vo_sync_info;

typedef struct {
    uint32_t bg_color;          // 0xRRGGBB around and under the layer
    int32_t intf_type;          // ss_vo_intf_type
    int32_t intf_sync;          // ss_vo_intf_sync
    ss_vo_sync_info sync_info;  // read for SS_VO_OUT_USER only
} ss_vo_pub_attr;

typedef enum {
    SS_VO_CLK_SRC_PLL = 0,
    SS_VO_CLK_SRC_LCDMCLK = 1,
} ss_vo_clk_src;

// The output clock of a user-defined timing: reference (24 MHz) x (fb_div + frac / 2^24) /
// ref_div / post_div1 / post_div2 / pre_div / dev_div.
typedef struct {
    uint32_t fb_div;
    uint32_t frac;  // 24 bits
    uint32_t ref_div;
    uint32_t post_div1;
    uint32_t post_div2;
} ss_vo_pll;

typedef struct {
    int32_t clk_source;  // ss_vo_clk_src
    ss_vo_pll pll;
    uint32_t pre_div;
    uint32_t dev_div;
    int32_t clk_reverse_en;
} ss_vo_user_intf_sync_info;

// Colour-space conversion and picture controls (luma, contrast, hue, saturation: 0 to 100).
typedef enum {
    SS_VO_CSC_MATRIX_IDENTITY = 0,  // the default
    SS_VO_CSC_MATRIX_BT601LIMIT_TO_BT709LIMIT = 2,
    SS_VO_CSC_MATRIX_BT709LIMIT_TO_BT709LIMIT = 6,
    SS_VO_CSC_MATRIX_BUTT = 16,
} ss_vo_csc_matrix;

typedef struct {
    int32_t csc_matrix;  // ss_vo_csc_matrix
    uint32_t luma;
    uint32_t contrast;
    uint32_t hue;
    uint32_t saturation;
    int32_t ex_csc_en;  // extended range of the controls
} ss_vo_csc;

typedef struct {
    ss_vo_csc csc;
} ss_vo_hdmi_param;

// Less-buffer mode of a layer: with enable, a channel that has begun to show and has had more
// than vtth pictures waiting at 30 refreshes in a row drops the oldest down to vtth (counted as
// "cut" in the figures); a queue that a burst lengthened for less than that keeps its pictures.
typedef struct {
    int32_t enable;
    uint32_t vtth;
} ss_vo_less_buf_attr;

typedef struct {
    ss_rect display_rect;  // on the device's picture
    ss_size img_size;      // of the layer's image, which the display rectangle shows
    uint32_t display_frame_rate;
    int32_t pixel_format;  // ss_pixel_format
    int32_t double_frame_en;
    int32_t cluster_mode_en;
    int32_t dst_dynamic_range;
    uint32_t display_buf_len;  // pictures the layer buffers for display
    int32_t low_delay_en;
    int32_t compress_mode;
} ss_vo_video_layer_attr;

typedef struct {
    uint32_t priority;  // higher on top
    ss_rect rect;       // on the layer's image
    int32_t deflicker_en;
} ss_vo_chn_attr;

// ---- devices ----

// The public attributes; allowed while the device is disabled (SS_ERR_NOT_PERM). An unknown
// interface or sync code, or a user timing with a zero active size, is SS_ERR_ILLEGAL_PARAM.
SS_MPI_API(int32_t, vo_set_pub_attr, (int32_t dev, const ss_vo_pub_attr* attr));
// The attributes last set (SS_ERR_NOT_CONFIG before).
SS_MPI_API(int32_t, vo_get_pub_attr, (int32_t dev, ss_vo_pub_attr* attr));
// The output clock of a user-defined timing; allowed while the device is disabled.
SS_MPI_API(int32_t, vo_set_user_intf_sync_info,
           (int32_t dev, const ss_vo_user_intf_sync_info* info));
// The frame rate of a user-defined timing (1 to 240); allowed while the device is disabled.
SS_MPI_API(int32_t, vo_set_dev_frame_rate, (int32_t dev, uint32_t frame_rate));
// Starts the device: needs the media system up (SS_ERR_NOT_READY), the public attributes and,
// for a user timing, its clock and frame rate (SS_ERR_NOT_CONFIG); SS_ERR_NOT_PERM when enabled.
SS_MPI_API(int32_t, vo_enable, (int32_t dev));
// Stops a device whose layer is disabled; disabling a disabled device succeeds.
SS_MPI_API(int32_t, vo_disable, (int32_t dev));
// The picture controls of an HDMI device's output (SS_ERR_NOT_SUPPORT for another interface).
SS_MPI_API(int32_t, vo_get_hdmi_param, (int32_t dev, ss_vo_hdmi_param* param));
SS_MPI_API(int32_t, vo_set_hdmi_param, (int32_t dev, const ss_vo_hdmi_param* param));

// ---- video layers ----

// Allowed while the layer is disabled and its device enabled (SS_ERR_NOT_PERM); the display
// rectangle must lie on the device's picture, sizes non-zero, the format known
// (SS_ERR_ILLEGAL_PARAM).
SS_MPI_API(int32_t, vo_set_video_layer_attr, (int32_t layer, const ss_vo_video_layer_attr* attr));
// The attributes last set (SS_ERR_NOT_CONFIG before).
SS_MPI_API(int32_t, vo_get_video_layer_attr, (int32_t layer, ss_vo_video_layer_attr* attr));
// Needs the attributes (SS_ERR_NOT_CONFIG) and the device enabled (SS_ERR_NOT_PERM); enabling an
// enabled layer succeeds.
SS_MPI_API(int32_t, vo_enable_video_layer, (int32_t layer));
// Disables a layer whose channels are disabled; disabling a disabled layer succeeds.
SS_MPI_API(int32_t, vo_disable_video_layer, (int32_t layer));
// Less-buffer mode (vtth 1 to 4096 when enabled); readable and settable at any time.
SS_MPI_API(int32_t, vo_get_less_buf_attr, (int32_t layer, ss_vo_less_buf_attr* attr));
SS_MPI_API(int32_t, vo_set_less_buf_attr, (int32_t layer, const ss_vo_less_buf_attr* attr));
// Colour-space conversion of the layer (matrix below SS_VO_CSC_MATRIX_BUTT, controls 0-100).
SS_MPI_API(int32_t, vo_get_layer_csc, (int32_t layer, ss_vo_csc* csc));
SS_MPI_API(int32_t, vo_set_layer_csc, (int32_t layer, const ss_vo_csc* csc));

// ---- channels ----

// Needs the layer enabled (SS_ERR_NOT_PERM); the rectangle must lie on the layer's image
// (SS_ERR_ILLEGAL_PARAM).
SS_MPI_API(int32_t, vo_set_chn_attr, (int32_t layer, int32_t chn, const ss_vo_chn_attr* attr));
SS_MPI_API(int32_t, vo_get_chn_attr, (int32_t layer, int32_t chn, ss_vo_chn_attr* attr));
// Pictures that must have arrived before the channel begins to show them: 1 to
// SS_VO_MAX_RECV_THRESHOLD (SS_ERR_ILLEGAL_PARAM); the default is 1.
SS_MPI_API(int32_t, vo_set_chn_recv_threshold, (int32_t layer, int32_t chn, uint32_t threshold));
// Needs the channel attributes (SS_ERR_NOT_CONFIG) and the layer enabled (SS_ERR_NOT_PERM);
// enabling an enabled channel succeeds.
SS_MPI_API(int32_t, vo_enable_chn, (int32_t layer, int32_t chn));
// Drops the channel's pictures, the one on screen too; disabling a disabled channel succeeds.
SS_MPI_API(int32_t, vo_disable_chn, (int32_t layer, int32_t chn));
// Pause holds the picture on screen (pictures still arrive and wait); resume goes on. Both need
// the channel enabled (SS_ERR_NOT_PERM).
SS_MPI_API(int32_t, vo_pause_chn, (int32_t layer, int32_t chn));
SS_MPI_API(int32_t, vo_resume_chn, (int32_t layer, int32_t chn));
// Drops the waiting pictures, and with clear_all (1) the picture on screen too; the channel
// then waits for its receive threshold again. Needs the channel enabled (SS_ERR_NOT_PERM).
SS_MPI_API(int32_t, vo_clear_chn_buf, (int32_t layer, int32_t chn, int32_t clear_all));
// Hands a picture to an enabled channel (SS_ERR_NOT_PERM); the picture is copied at once, so the
// caller may release its block at once and the time-out (milliseconds) is never waited out. Its
// planes must lie in pool blocks and its format be known (SS_ERR_ILLEGAL_PARAM).
SS_MPI_API(int32_t, vo_send_frame,
           (int32_t layer, int32_t chn, const ss_video_frame_info* frame, int32_t timeout_ms));
// Lends a copy of the picture that an enabled channel (SS_ERR_NOT_PERM) shows now, in a block of
// the common pools, with the time reference and PTS it was sent with (mod_id SS_ID_VO):
// SS_ERR_BUF_EMPTY when the channel shows none (the time-out is not waited out), SS_ERR_NO_BUF
// when no block is free. Each picture lent goes back with ss_mpi_vo_release_chn_frame.
SS_MPI_API(int32_t, vo_get_chn_frame,
           (int32_t layer, int32_t chn, ss_video_frame_info* frame, int32_t timeout_ms));
// Gives back a picture of ss_mpi_vo_get_chn_frame (SS_ERR_ILLEGAL_PARAM for another one).
SS_MPI_API(int32_t, vo_release_chn_frame,
           (int32_t layer, int32_t chn, const ss_video_frame_info* frame));

typedef struct {
    uint32_t chn_buf_used;  // pictures waiting to be shown
} ss_vo_queue_status;

// The channel's queue: needs the channel enabled (SS_ERR_NOT_PERM).
SS_MPI_API(int32_t, vo_query_chn_status, (int32_t layer, int32_t chn, ss_vo_queue_status* status));

SS_MPI_END_DECLS

#endif
