#ifndef VX_SS524V100_VO_H
#define VX_SS524V100_VO_H

// Video output and the SoC's HDMI transmitter.
//
// Device 0 drives the HDMI output (interface type SS_VO_INTF_HDMI), device 1 the BT.1120 output
// (SS_VO_INTF_BT1120) that feeds the SDI serializer. Each device has the video layer of its own
// number, which shows channel 0. A device is initialised for the picture coming out of the
// decoder chain (vx_vo_init), its channel started (vx_vo_start) and stopped (vx_vo_stop), and
// device 0 released by vx_vo_uninit (device 1 goes with the media system).
//
// The interface timing comes from a table searched by picture size index, source frame rate and
// interlace. The 1/1.001 rates run on user-defined timings, whose geometry and output clock come
// from a second table; the HDMI transmitter is then told the entry's pixel clock.
//
// HDMI follows device 0. It is brought up once per start: with the channel start that asks for
// HDMI, and on the very first start of the process whatever it asks for, never a second time
// before it was taken down. It is taken down with a stop that asks for HDMI; while up it is
// restarted when a sink is plugged in and stopped when the sink is pulled out (the SDK's event
// thread). The HDMI state (up, running) is read and changed under one lock, which the decoder
// control path, the SDK's event thread and the session timer (vx_vo_set_vendor_info) all take.
//
// Each call logs every failing SDK call with its code ("core.vo").

#include "ss_mpi_vo.h"
#include "vx_input_info.h"

#include <stddef.h>
#include <stdint.h>

// Initialises a device and its layer for the picture of enSize (VX_SIZE_*) at the source frame
// rate: public attributes and timing, less-buffer mode with threshold 2 when u8LowLatency is 1,
// device enabled, colour conversion, layer for the timing's size and rate, layer enabled. 0, or
// -1 (a device enabled here is disabled again).
int vx_vo_init(int s32VoDev, int enIntfType, uint32_t enSize, uint32_t u32SrcFrame,
               uint32_t u32Interlaced, uint8_t u8LowLatency);
// Starts a channel over the whole layer with the receive threshold of
// "/tmp/firmware/threshold.ini" (5 without one) and, with u8WithHdmi, the HDMI output. 0, or -1
// (the channel is disabled again when HDMI cannot be brought up).
int vx_vo_start(int s32VoDev, int s32VoChn, uint8_t u8WithHdmi);
// Takes HDMI down (with u8WithHdmi, when it is up) and disables the channel. 0, or -1 when the
// channel cannot be disabled.
int vx_vo_stop(int s32VoDev, int s32VoChn, uint8_t u8WithHdmi);
// Disables layer 0 and device 0; failures are only logged. 0.
int vx_vo_uninit(void);
// Pauses (u8Value 1) or resumes (any other value) a channel of the device's layer; the SDK's
// result.
int vx_vo_set_output(int s32VoDev, int s32VoChn, uint8_t u8Value);
// Clears the buffer of device 0 channel 0, the picture on screen included, and in the
// receiver's build then that of device 1 channel 0 (not tried when the first fails): 0 or -1.
int vx_vo_clearlastframe(void);
// The same, the picture on screen stays: 0 or -1.
int vx_vo_clear_but_retain_last_frame(void);
// Sets the device to HDMI 1080p60, enables and disables it (a boot logo goes); failures are only
// logged. 0.
int vx_vo_disable_bootlogo(int s32VoDev);
// Writes the HDMI vendor-specific infoframe from the record while HDMI runs: the record's OUI,
// and for the OUIs whose payload the sinks read, its first 19 payload bytes. 0 when HDMI does
// not run or on success, the SDK's code when the write fails, -1 without a record.
int vx_vo_set_vendor_info(const _vx_vendor_specific_infoframe* pstVendorInfo);

// ---- the timing tables (internal; exposed for their tests) ----

#define VX_VO_ANY (-1)  // an interlace or frame rate that matches every value

// An entry of the interface timing table.
typedef struct {
    uint32_t enSize;          // VX_SIZE_*
    int32_t s32Interlaced;    // of the source: 0, 1 or VX_VO_ANY
    int32_t s32SrcFrameRate;  // of the source, or VX_VO_ANY
    int32_t enIntfSync;       // ss_vo_intf_sync
    uint32_t u32VoFrame;      // output frame rate
    uint32_t u32Width;        // output picture
    uint32_t u32Height;
    uint32_t u32UserSyncIndex;  // into the user timings, when enIntfSync is SS_VO_OUT_USER
    uint32_t u32HdmiFormat;     // stored and logged only
    uint32_t u32PixClk;         // kHz
} vx_vo_intf_sync_entry;

// The geometry of a user-defined timing: active, back (sync and back porch) and front blanking,
// sync widths; for an interlaced one the half-line and the second field (1 1 1 1 progressive).
typedef struct {
    uint16_t u16Hact, u16Hbb, u16Hfb;
    uint16_t u16Vact, u16Vbb, u16Vfb;  // per field when interlaced
    uint16_t u16Hpw, u16Vpw;
    uint16_t u16Hmid, u16Bvact, u16Bvbb, u16Bvfb;
} vx_vo_user_timing;

// A row of the user timing table: a timing for one interface with its output clock.
typedef struct {
    int32_t enIntfType;  // SS_VO_INTF_HDMI or SS_VO_INTF_BT1120
    uint32_t u32Index;   // the index the interface timing entries name
    uint32_t u32Width, u32Height, u32FrameRate;
    uint8_t u8Interlaced;
    vx_vo_user_timing stTiming;
    ss_vo_pll stPll;
    uint32_t u32PreDiv;
    uint32_t u32DevDiv;
} vx_vo_user_sync_entry;

#define VX_VO_INTF_SYNC_ENTRIES 34
#define VX_VO_USER_SYNC_ENTRIES 14

extern const vx_vo_intf_sync_entry g_astVoIntfSync[VX_VO_INTF_SYNC_ENTRIES];
extern const vx_vo_user_sync_entry g_astVoUserSync[VX_VO_USER_SYNC_ENTRIES];

// The first entry that matches, or entry 0 (1080p60) when none does.
const vx_vo_intf_sync_entry* _vx_get_vo_intf_syncInfo(uint32_t enSize, uint32_t u32Frame,
                                                      uint32_t u32Interlaced);
// The user timing of an interface by its index; null when there is none.
const vx_vo_user_sync_entry* _vx_get_vo_hdmi_user_syncInfo(int enIntfType, uint32_t u32Index);
// The HDMI video format (ss_hdmi_video_format) of an interface sync code; 0 for an unknown one.
int32_t vx_vo_hdmi_format_of(int32_t enIntfSync);

#endif
