#ifndef SS_MPI_RGN_H
#define SS_MPI_RGN_H

// Overlay regions (rgn): pictures laid over the pictures of a channel.
//
// A region (handle 0 to SS_RGN_MAX_HANDLE - 1) is created with its type, pixel format (only
// SS_RGN_PIXEL_FORMAT_ARGB1555) and size; it holds one picture of that size, transparent at
// first. The picture is replaced by a bitmap (ss_mpi_rgn_set_bitmap: at the top-left corner, no
// larger than the region) or drawn into the region's canvas (ss_mpi_rgn_get_canvas_info) and
// then shown (ss_mpi_rgn_update_canvas). A region is attached to one channel with its display
// attributes: shown or not, position on the channel's picture, foreground alpha (pixels with
// alpha bit set) and background alpha (the others), layer (higher on top).
//
// What the simulation shows: the regions attached to a video output channel, or to a
// processing channel bound to one, are composed onto that output device's picture at their
// position (the channel's picture taken at the device's size), after the video layer.
// Destroying an attached region detaches it first.

#include "ss_mpi_common.h"

SS_MPI_BEGIN_DECLS

#define SS_RGN_MAX_HANDLE 128
#define SS_RGN_PIXEL_FORMAT_ARGB1555 8

typedef enum {
    SS_RGN_OVERLAY = 0,    // over the pictures of a processing or encoder channel
    SS_RGN_OVERLAYEX = 2,  // the same, drawn by the processing hardware
} ss_rgn_type;

typedef struct {
    int32_t pixel_format;
    uint32_t bg_color;  // ARGB1555 of the transparent picture a region starts with
    ss_size size;
    uint32_t canvas_num;
} ss_rgn_overlay_attr;

typedef struct {
    int32_t type;  // ss_rgn_type
    ss_rgn_overlay_attr overlay;
} ss_rgn_attr;

typedef struct {
    int32_t x;
    int32_t y;
} ss_point;

typedef struct {
    ss_point point;
    uint32_t fg_alpha;  // 0-255
    uint32_t bg_alpha;  // 0-255
    uint32_t layer;
} ss_rgn_overlay_chn_attr;

typedef struct {
    int32_t is_show;
    int32_t type;  // ss_rgn_type, as the region's
    ss_rgn_overlay_chn_attr overlay_chn;
} ss_rgn_chn_attr;

// A bitmap: width x height pixels of the pixel format, rows without padding.
typedef struct {
    int32_t pixel_format;
    uint32_t width;
    uint32_t height;
    void* data;
} ss_bmp;

// The region's canvas: memory of size.height rows `stride` bytes apart.
typedef struct {
    uint64_t phys_addr;
    uint8_t* virt_addr;
    ss_size size;
    uint32_t stride;
    int32_t pixel_format;
} ss_rgn_canvas_info;

// Creates a region (SS_ERR_EXIST, SS_ERR_ILLEGAL_PARAM for a bad handle, type or size,
// SS_ERR_NOT_SUPPORT for another pixel format).
SS_MPI_API(int32_t, rgn_create, (uint32_t handle, const ss_rgn_attr* attr));
// Destroys a region, detaching it first (SS_ERR_UNEXIST).
SS_MPI_API(int32_t, rgn_destroy, (uint32_t handle));
SS_MPI_API(int32_t, rgn_get_attr, (uint32_t handle, ss_rgn_attr* attr));
// Changes a detached region's attributes (SS_ERR_NOT_PERM while attached); the picture becomes
// transparent.
SS_MPI_API(int32_t, rgn_set_attr, (uint32_t handle, const ss_rgn_attr* attr));
// Attaches the region to a channel (SS_ERR_EXIST when it is attached already).
SS_MPI_API(int32_t, rgn_attach_to_chn,
           (uint32_t handle, const ss_mpp_chn* chn, const ss_rgn_chn_attr* attr));
SS_MPI_API(int32_t, rgn_detach_from_chn, (uint32_t handle, const ss_mpp_chn* chn));
// The display attributes on the channel it is attached to (SS_ERR_UNEXIST otherwise).
SS_MPI_API(int32_t, rgn_set_display_attr,
           (uint32_t handle, const ss_mpp_chn* chn, const ss_rgn_chn_attr* attr));
SS_MPI_API(int32_t, rgn_get_display_attr,
           (uint32_t handle, const ss_mpp_chn* chn, ss_rgn_chn_attr* attr));
// Replaces the picture by a bitmap (SS_ERR_ILLEGAL_PARAM when larger than the region or of
// another pixel format).
SS_MPI_API(int32_t, rgn_set_bitmap, (uint32_t handle, const ss_bmp* bitmap));
// The canvas to draw the next picture into; ss_mpi_rgn_update_canvas shows it.
SS_MPI_API(int32_t, rgn_get_canvas_info, (uint32_t handle, ss_rgn_canvas_info* info));
SS_MPI_API(int32_t, rgn_update_canvas, (uint32_t handle));

SS_MPI_END_DECLS

#endif
