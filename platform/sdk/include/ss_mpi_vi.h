#ifndef SS_MPI_VI_H
#define SS_MPI_VI_H

// Video input (vi): capture devices and their channels.
//
// A device is given its interface attributes and enabled; a channel of it is bound to it, given
// its attributes and enabled. An enabled channel delivers the pictures of the device's input at
// the input's own rate to whatever is bound to (SS_ID_VI, device, channel).

#include "ss_mpi_common.h"

SS_MPI_BEGIN_DECLS

#define SS_VI_MAX_DEV 4
#define SS_VI_MAX_CHN 2  // channels per device

typedef enum {
    SS_VI_VB_SOURCE_COMMON = 0,  // capture buffers come from the common pools
    SS_VI_VB_SOURCE_PRIVATE = 1,
} ss_vi_vb_source;

typedef struct {
    int32_t vb_source;  // ss_vi_vb_source
} ss_vi_mod_param;

typedef enum {
    SS_VI_INTF_MODE_BT656 = 0,
    SS_VI_INTF_MODE_BT1120 = 1,  // the interface the board's input chips drive
} ss_vi_intf_mode;

// Device attributes: 23 words.
typedef struct {
    int32_t intf_mode;           // ss_vi_intf_mode
    int32_t work_mode;           // 0: one stream on the bus
    uint32_t component_mask[2];  // bus bits of luma and of chroma
    int32_t clock_edge;          // 0: rising edge
    int32_t data_seq;            // order of the components on the bus
    int32_t sync_cfg[4];         // external sync signals: unused with embedded sync
    int32_t data_type;           // 1: YUV
    uint32_t timing_blank[12];   // blanking of external sync: unused with embedded sync
} ss_vi_dev_attr;

typedef enum {
    SS_VI_SCAN_INTERLACED = 0,
    SS_VI_SCAN_PROGRESSIVE = 1,
} ss_vi_scan_mode;

typedef enum {
    SS_VI_CAPTURE_TOP = 0,
    SS_VI_CAPTURE_BOTTOM = 1,
    SS_VI_CAPTURE_BOTH = 2,
} ss_vi_capture_sel;

typedef struct {
    ss_rect capture_rect;
    ss_size dst_size;
    int32_t capture_sel;   // ss_vi_capture_sel
    int32_t scan_mode;     // ss_vi_scan_mode
    int32_t pixel_format;  // ss_pixel_format
    int32_t mirror_en;
    int32_t flip_en;
    ss_frame_rate_ctrl frame_rate;
} ss_vi_chn_attr;

SS_MPI_API(int32_t, vi_get_mod_param, (ss_vi_mod_param * param));
// Allowed only while no device is enabled (SS_ERR_NOT_PERM).
SS_MPI_API(int32_t, vi_set_mod_param, (const ss_vi_mod_param* param));
// Allowed only while the device is disabled (SS_ERR_NOT_PERM).
SS_MPI_API(int32_t, vi_set_dev_attr, (int32_t dev, const ss_vi_dev_attr* attr));
// Needs the device attributes (SS_ERR_NOT_CONFIG).
SS_MPI_API(int32_t, vi_enable_dev, (int32_t dev));
// Stops the device and the capture of its channels (which stay attached and must be disabled
// before they are enabled again); disabling a disabled device succeeds.
SS_MPI_API(int32_t, vi_disable_dev, (int32_t dev));
// Attaches a channel to its device (SS_ERR_EXIST when attached).
SS_MPI_API(int32_t, vi_bind_chn, (int32_t dev, int32_t chn));
// Detaches a channel; it must be disabled (SS_ERR_NOT_PERM) and attached (SS_ERR_UNEXIST).
SS_MPI_API(int32_t, vi_unbind_chn, (int32_t dev, int32_t chn));
// Sets the attributes of an attached channel (SS_ERR_UNEXIST when not attached).
SS_MPI_API(int32_t, vi_set_chn_attr, (int32_t dev, int32_t chn, const ss_vi_chn_attr* attr));
SS_MPI_API(int32_t, vi_get_chn_attr, (int32_t dev, int32_t chn, ss_vi_chn_attr* attr));
// Starts capture on a channel: needs an enabled device and the channel attributes, and the
// media system up (SS_ERR_NOT_READY). Enabling an enabled channel succeeds.
SS_MPI_API(int32_t, vi_enable_chn, (int32_t dev, int32_t chn));
// Stops capture; disabling a disabled channel succeeds.
SS_MPI_API(int32_t, vi_disable_chn, (int32_t dev, int32_t chn));

SS_MPI_END_DECLS

#endif
