#ifndef VX_RGN_OSD_H
#define VX_RGN_OSD_H

// The on-screen display of the receiver's outputs: up to eight overlay regions over the decoded
// picture, each showing a line of text, the date and time, or a BMP picture.
//
// The module keeps a configuration of eight items (vx_osd_config) and one region object per
// overlay. An item becomes a record with the region size computed from its text and font size;
// a record whose size, enable and type stay the same only has its picture redrawn (and its
// position and alpha set again when they changed), any other change destroys and re-creates the
// region. A task thread redraws the clock items once a second (polled every 100 ms).
//
// The overlays sit on processing group 0 channel 0 (module 7), the channel that feeds the HDMI
// output; encoder (8) and video output (15) targets are set up as the tables say and free
// beyond them. Text is drawn by vx_font.h into ARGB1555 bitmaps, pictures loaded by vx_bmp.h.
//
// Locks: gRgnOsdCfglock guards the current configuration during comparison and copy and is
// released before gRgnOsdlock, which guards the records with the region calls that follow; the
// font's own lock is taken inside it. Diagnostics go to standard output, "[function][line] ".

#include "ss_mpi_rgn.h"

#include <stdint.h>

#define VX_OSD_MAXNUM 8

#define VX_OSD_TYPE_TIME 0
#define VX_OSD_TYPE_TEXT 1
#define VX_OSD_TYPE_BMP 2

// One overlay item. For a BMP item the NUL-terminated file path is held from `outline` to the
// end of the item (vx_osd_bmp_path).
typedef struct {
    uint8_t enable;
    uint8_t index;  // filled in by the module
    uint8_t type;   // VX_OSD_TYPE_*
    uint8_t spare0;
    uint32_t alpha;  // 0-255; 0 is shown as 128
    uint32_t x;
    uint32_t y;
    uint8_t outline;
    uint8_t fontSize;  // clamped to 10..100
    uint8_t spare1[2];
    uint32_t colour;  // ARGB8888
    uint32_t outlineColour;
    char text[244];  // text: UTF-8; time: the first u32 is the date format (0 ymd, 1 dmy, 2 mdy)
} vx_osd_info;
static_assert(sizeof(vx_osd_info) == 272, "vx_osd_info is 272 bytes");

typedef struct {
    vx_osd_info info;
    uint32_t width;
    uint32_t height;
} vx_osd_record;
static_assert(sizeof(vx_osd_record) == 280, "vx_osd_record is 280 bytes");

typedef struct {
    uint32_t enable;
    vx_osd_info items[VX_OSD_MAXNUM];
} vx_osd_config;
static_assert(sizeof(vx_osd_config) == 2180, "vx_osd_config is 2180 bytes");

// The region size for a text at a font size: characters x (size + 2) rounded up to 4 wide,
// (size x 3 / 2 + 1) with bit 0 cleared high.
void vx_rgn_calc_osd_widthheight(const char* text, uint32_t size, uint32_t* width,
                                 uint32_t* height);
// Handle index of a channel: processing channel & 7; encoder ((dev << 4) | (chn & 15)) + 8
// (0 where that passes the encoder objects); video output 32; else 0.
uint32_t vx_rgn_get_handleidx(int module, int dev, int chn);
// The BMP path of a picture item, NUL-terminated within the item.
void vx_osd_bmp_path(const vx_osd_info* item, char path[256]);

// 0; -1 when already initialised.
int VX_RGN_OSD_INIT(int module);
// 0; -1 when not initialised. Stops a started display first.
int VX_RGN_OSD_UNINIT();
// Takes the configuration and, when enabled, creates its overlays; starts the clock task. 0.
int VX_RGN_OSD_START(const vx_osd_config* config);
// Destroys every overlay. 0; -1 when not started.
int VX_RGN_OSD_STOP();
// Replaces the configuration: redraws the items that changed (all of them when the display is
// enabled again), or destroys all overlays when it is disabled. 0 (also for an unchanged one);
// -1 when not started.
int VX_RGN_OSD_REFRESH_ALL(const vx_osd_config* config);
// Replaces one item (index 0-7) or, for index -1, all eight (items points to an array). 0
// (also when not started); -1 for a null item or a bad index.
int VX_RGN_OSD_REFRESH(int index, const vx_osd_info* items);
// Applies an item to its overlay. 0 or the result of the region calls; -1 for a bad argument.
int VX_RGN_OSD_Create(int index, const vx_osd_info* item);
// Destroys an overlay and clears its record. The destroy's result; -1 when there is no record.
int VX_RGN_OSD_Destory(int index);

// Region operations: 0 create, 1 destroy, 2 get attributes, 3 set attributes, 4 attach to the
// channel with display attributes, 5 detach, 6 set and 7 get display attributes. The SDK's
// result; -1 for another operation.
int VX_MPP_RGN_CTRL(uint32_t handle, int operation, void* attributes);
int VX_MPP_RGN_SetBitMap(uint32_t handle, const ss_bmp* bitmap);

#endif
