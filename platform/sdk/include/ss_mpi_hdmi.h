#ifndef SS_MPI_HDMI_H
#define SS_MPI_HDMI_H

// The SoC's HDMI transmitter (hdmi), which sends the picture of video output device 0.
//
// Order: init the module, open the transmitter, set its attributes, start it; release runs
// backwards (stop, close, deinit). Closing a started transmitter stops it; leaving the module
// closes it. A callback registered on an open transmitter hears its events (a sink plugged in or
// pulled out) on the SDK's own event thread; closing the transmitter drops the callback.
//
// Infoframes set on an open transmitter are kept per type (and sent with the picture while it
// runs); reading one gives what was set last, or an empty one of that type.

#include "ss_mpi_common.h"

SS_MPI_BEGIN_DECLS

typedef enum {
    SS_HDMI_ID_0 = 0,
    SS_HDMI_ID_BUTT = 1,
} ss_hdmi_id;

// Video formats of the transmitter.
typedef enum {
    SS_HDMI_VIDEO_FORMAT_1080P_60 = 0,
    SS_HDMI_VIDEO_FORMAT_1080P_50 = 1,
    SS_HDMI_VIDEO_FORMAT_1080P_30 = 2,
    SS_HDMI_VIDEO_FORMAT_1080P_25 = 3,
    SS_HDMI_VIDEO_FORMAT_1080P_24 = 4,
    SS_HDMI_VIDEO_FORMAT_1080i_60 = 5,
    SS_HDMI_VIDEO_FORMAT_1080i_50 = 6,
    SS_HDMI_VIDEO_FORMAT_720P_60 = 7,
    SS_HDMI_VIDEO_FORMAT_720P_50 = 8,
    SS_HDMI_VIDEO_FORMAT_576P_50 = 9,
    SS_HDMI_VIDEO_FORMAT_480P_60 = 10,
    SS_HDMI_VIDEO_FORMAT_PAL = 11,
    SS_HDMI_VIDEO_FORMAT_NTSC = 12,
    SS_HDMI_VIDEO_FORMAT_3840X2160P_24 = 28,
    SS_HDMI_VIDEO_FORMAT_3840X2160P_25 = 29,
    SS_HDMI_VIDEO_FORMAT_3840X2160P_30 = 30,
    SS_HDMI_VIDEO_FORMAT_VESA_CUSTOMER_DEFINE = 41,  // a user timing: pix_clk gives its clock
    SS_HDMI_VIDEO_FORMAT_BUTT = 42,
} ss_hdmi_video_format;

typedef enum {
    SS_HDMI_DEEP_COLOR_24BIT = 0,
    SS_HDMI_DEEP_COLOR_30BIT = 1,
    SS_HDMI_DEEP_COLOR_36BIT = 2,
} ss_hdmi_deep_color;

typedef enum {
    SS_HDMI_SAMPLE_RATE_32K = 7,
    SS_HDMI_SAMPLE_RATE_44K = 8,
    SS_HDMI_SAMPLE_RATE_48K = 9,
} ss_hdmi_sample_rate;

typedef enum {
    SS_HDMI_BIT_DEPTH_16 = 2,
    SS_HDMI_BIT_DEPTH_24 = 5,
} ss_hdmi_bit_depth;

typedef struct {
    int32_t hdmi_en;
    int32_t video_format;     // ss_hdmi_video_format
    int32_t deep_color_mode;  // ss_hdmi_deep_color
    int32_t audio_en;
    int32_t sample_rate;          // ss_hdmi_sample_rate
    int32_t bit_depth;            // ss_hdmi_bit_depth
    int32_t auth_mode_en;         // 1: keep the output up whatever the sink reports
    int32_t deep_color_adapt_en;  // 1: lower the deep-colour mode to what the sink takes
    uint32_t pix_clk;             // kHz, for SS_HDMI_VIDEO_FORMAT_VESA_CUSTOMER_DEFINE
} ss_hdmi_attr;

// What the sink's EDID offers.
typedef struct {
    int32_t is_connected;
    int32_t support_hdmi;         // 0: a DVI sink
    int32_t native_video_format;  // ss_hdmi_video_format
} ss_hdmi_sink_capability;

typedef enum {
    SS_HDMI_EVENT_HOTPLUG = 0x10,
    SS_HDMI_EVENT_NO_PLUG = 0x11,
    SS_HDMI_EVENT_EDID_FAIL = 0x12,
} ss_hdmi_event_type;

typedef void (*ss_hdmi_callback)(int32_t event, void* private_data);

typedef struct {
    ss_hdmi_callback hdmi_event_callback;
    void* private_data;
} ss_hdmi_callback_func;

typedef enum {
    SS_INFOFRAME_TYPE_AVI = 0,
    SS_INFOFRAME_TYPE_AUDIO = 1,
    SS_INFOFRAME_TYPE_VENDORSPEC = 2,
    SS_INFOFRAME_TYPE_BUTT = 3,
} ss_hdmi_infoframe_type;

#define SS_HDMI_VENDOR_USER_DATA_MAX_LEN 27

// A vendor-specific infoframe: length bytes of payload, the IEEE OUI first (least significant
// byte first), then the vendor's data.
typedef struct {
    uint8_t length;  // 3 to SS_HDMI_VENDOR_USER_DATA_MAX_LEN
    uint8_t payload[SS_HDMI_VENDOR_USER_DATA_MAX_LEN];
} ss_hdmi_vendorspec_infoframe;

// The AVI and audio infoframes as the payload bytes of the frame (length 13 and 10).
typedef struct {
    uint8_t length;
    uint8_t payload[SS_HDMI_VENDOR_USER_DATA_MAX_LEN];
} ss_hdmi_raw_infoframe;

typedef struct {
    int32_t infoframe_type;  // ss_hdmi_infoframe_type
    union {
        ss_hdmi_raw_infoframe avi_infoframe;
        ss_hdmi_raw_infoframe audio_infoframe;
        ss_hdmi_vendorspec_infoframe vendor_spec_infoframe;
    } infoframe_unit;
} ss_hdmi_infoframe;

// Brings the module up (SS_ERR_EXIST when it is up) and down (succeeds when down).
SS_MPI_API(int32_t, hdmi_init, (void));
SS_MPI_API(int32_t, hdmi_deinit, (void));
// Opens a transmitter: the module must be up (SS_ERR_NOT_READY); SS_ERR_EXIST when open;
// SS_ERR_INVALID_DEV for an id other than SS_HDMI_ID_0.
SS_MPI_API(int32_t, hdmi_open, (int32_t hdmi));
// Closes an open transmitter (SS_ERR_UNEXIST when it is not open).
SS_MPI_API(int32_t, hdmi_close, (int32_t hdmi));
// The calls below need the transmitter open (SS_ERR_UNEXIST).
// Starts the output; needs the attributes (SS_ERR_NOT_CONFIG); starting a started one succeeds.
SS_MPI_API(int32_t, hdmi_start, (int32_t hdmi));
// Stops the output; stopping a stopped one succeeds.
SS_MPI_API(int32_t, hdmi_stop, (int32_t hdmi));
// The attributes last set, or the module's defaults (1080p60, HDMI and audio on).
SS_MPI_API(int32_t, hdmi_get_attr, (int32_t hdmi, ss_hdmi_attr* attr));
// An unknown video format, or the user-defined one without a pixel clock, is
// SS_ERR_ILLEGAL_PARAM.
SS_MPI_API(int32_t, hdmi_set_attr, (int32_t hdmi, const ss_hdmi_attr* attr));
// Mutes or unmutes sound and picture.
SS_MPI_API(int32_t, hdmi_set_av_mute, (int32_t hdmi, int32_t mute_en));
// One callback at a time (SS_ERR_EXIST when one is registered); unregistering takes the one
// registered (SS_ERR_UNEXIST for another one or none).
SS_MPI_API(int32_t, hdmi_register_callback, (int32_t hdmi, const ss_hdmi_callback_func* func));
SS_MPI_API(int32_t, hdmi_unregister_callback, (int32_t hdmi, const ss_hdmi_callback_func* func));
// The sink's capabilities; SS_ERR_NOT_READY while no sink is plugged in.
SS_MPI_API(int32_t, hdmi_get_sink_capability, (int32_t hdmi, ss_hdmi_sink_capability* cap));
// Reads the infoframe of the given type (SS_ERR_ILLEGAL_PARAM for an unknown one).
SS_MPI_API(int32_t, hdmi_get_infoframe,
           (int32_t hdmi, ss_hdmi_infoframe_type type, ss_hdmi_infoframe* infoframe));
// Sets the infoframe of the type given in infoframe->infoframe_type; an unknown type or a
// length beyond the frame is SS_ERR_ILLEGAL_PARAM.
SS_MPI_API(int32_t, hdmi_set_infoframe, (int32_t hdmi, const ss_hdmi_infoframe* infoframe));

SS_MPI_END_DECLS

#endif
