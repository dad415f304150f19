/*
 * Drives the SoC's video output and HDMI transmitter through the SDK's ss_mpi and ot_mpi calls.
 * vx_vo_init picks a row of the timing table and programs the device and its layer from it;
 * vx_vo_start then reads the layer back to size the channel, so a device has to be initialised
 * before it is started. The HDMI bring-up likewise reads back device 0's sync code and takes the
 * pixel clock that vx_vo_init left in g_stVoHdmi. That one object ties the control calls, the
 * SDK's event callback and the infoframe writer together, and its lock is held across the SDK
 * calls that change the transmitter. Teardown runs in the opposite direction: vx_vo_stop for HDMI
 * and the channel, then vx_vo_uninit for layer and device.
 */
#include "vx_ss524v100_vo.h"

#include "ss_mpi_hdmi.h"
#include "vx_codec_info.h"
#include "vx_log.h"
#include "vx_path.h"
#include "vx_soc_build.h"
#include "vx_ss524v100_venc.h"

#include <string.h>

#include <mutex>

static const char* const kLogger = "core.vo";
// Goes through vx_path before it is opened, so the file really read depends on what that mapping
// returns.
static const char* const kThresholdFile = "/tmp/firmware/threshold.ini";

enum {
    VX_VO_HDMI_DEV = 0,
    VX_VO_HDMI_LAYER = 0,
    VX_VO_BT1120_LAYER = 1,
    VX_VO_DEFAULT_RECV_THRESHOLD = 5,
    VX_VO_LESS_BUF_THRESHOLD = 2,
    VX_VO_DISPLAY_BUF_LEN = 3,
    VX_VO_PICTURE_CONTROL = 50,     // luma, contrast, hue and saturation: neutral
    VX_VO_VENDOR_INFO_LENGTH = 22,  // the OUI and 19 payload bytes
    VX_VO_VENDOR_OUI_LENGTH = 3,
};

// The pictures of the display chain: 4:2:2 in the transmitter's build, 4:2:0 in the receiver's.
static const int32_t kLayerPixelFormat =
    VX_RECEIVER_BUILD ? SS_PIXEL_FORMAT_YUV_SP_420 : SS_PIXEL_FORMAT_YUV_SP_422;

// clang-format off
const vx_vo_intf_sync_entry g_astVoIntfSync[VX_VO_INTF_SYNC_ENTRIES] = {
    // enSize, interlaced, source rate, sync, output rate, size, user timing, HDMI format, kHz
    {VX_SIZE_1920X1080, 0, 60, SS_VO_OUT_1080P60, 60, 1920, 1080, 0, 0, 148500},
    {VX_SIZE_1920X1080, 0, 59, SS_VO_OUT_USER, 60, 1920, 1080, 1, 0, 148352},
    {VX_SIZE_1920X1080, 0, 50, SS_VO_OUT_1080P50, 50, 1920, 1080, 0, 1, 148500},
    {VX_SIZE_1920X1080, 0, 30, SS_VO_OUT_1080P30, 30, 1920, 1080, 0, 2, 74250},
    {VX_SIZE_1920X1080, 0, 29, SS_VO_OUT_USER, 30, 1920, 1080, 2, 2, 74176},
    {VX_SIZE_1920X1080, 0, 25, SS_VO_OUT_1080P25, 25, 1920, 1080, 0, 3, 74250},
    {VX_SIZE_1920X1080, 0, 24, SS_VO_OUT_1080P24, 24, 1920, 1080, 0, 4, 74250},
    {VX_SIZE_1920X1080, 0, 23, SS_VO_OUT_USER, 24, 1920, 1080, 3, 4, 74176},
    {VX_SIZE_1920X1080, 0, 0, SS_VO_OUT_1080P60, 60, 1920, 1080, 0, 0, 148500},
    {VX_SIZE_1920X1080, 1, 60, SS_VO_OUT_1080I60, 30, 1920, 1080, 0, 5, 74250},
    {VX_SIZE_1920X1080, 1, 59, SS_VO_OUT_USER, 30, 1920, 1080, 5, 5, 74176},
    {VX_SIZE_1920X1080, 1, 50, SS_VO_OUT_1080I50, 25, 1920, 1080, 0, 6, 74250},
    {VX_SIZE_1920X1080, 1, 30, SS_VO_OUT_1080I60, 30, 1920, 1080, 0, 5, 74250},
    {VX_SIZE_1920X1080, 1, 29, SS_VO_OUT_USER, 30, 1920, 1080, 5, 5, 74176},
    {VX_SIZE_1920X1080, 1, 25, SS_VO_OUT_1080I50, 25, 1920, 1080, 0, 6, 74250},
    {VX_SIZE_1920X1080, 1, 48, SS_VO_OUT_1080P24, 24, 1920, 1080, 0, 4, 74250},
    {VX_SIZE_1920X1080, 1, 46, SS_VO_OUT_USER, 24, 1920, 1080, 3, 4, 74176},
    {VX_SIZE_1920X1080, 1, 24, SS_VO_OUT_1080P24, 24, 1920, 1080, 0, 4, 74250},
    {VX_SIZE_1920X1080, 1, 23, SS_VO_OUT_USER, 24, 1920, 1080, 3, 4, 74176},
    {VX_SIZE_1920X1080, 1, 0, SS_VO_OUT_1080I60, 30, 1920, 1080, 0, 5, 74250},
    {VX_SIZE_1280X720, VX_VO_ANY, 60, SS_VO_OUT_720P60, 60, 1280, 720, 0, 7, 74250},
    {VX_SIZE_1280X720, VX_VO_ANY, 59, SS_VO_OUT_USER, 60, 1280, 720, 4, 7, 74176},
    {VX_SIZE_1280X720, VX_VO_ANY, 50, SS_VO_OUT_720P50, 50, 1280, 720, 0, 8, 74250},
    {VX_SIZE_1280X720, VX_VO_ANY, 30, SS_VO_OUT_720P60, 60, 1280, 720, 0, 7, 74250},
    {VX_SIZE_1280X720, VX_VO_ANY, 29, SS_VO_OUT_USER, 60, 1280, 720, 4, 7, 74176},
    {VX_SIZE_1280X720, VX_VO_ANY, 25, SS_VO_OUT_720P50, 50, 1280, 720, 0, 8, 74250},
    {VX_SIZE_1280X720, VX_VO_ANY, VX_VO_ANY, SS_VO_OUT_720P60, 60, 1280, 720, 0, 7, 74250},
    {VX_SIZE_720X576, VX_VO_ANY, VX_VO_ANY, SS_VO_OUT_576P50, 50, 720, 576, 0, 9, 27000},
    {VX_SIZE_720X480, VX_VO_ANY, VX_VO_ANY, SS_VO_OUT_480P60, 60, 720, 480, 0, 10, 27000},
    {VX_SIZE_3840X2160, 0, 30, SS_VO_OUT_3840X2160_30, 30, 3840, 2160, 0, 30, 297000},
    {VX_SIZE_3840X2160, 0, 25, SS_VO_OUT_3840X2160_25, 25, 3840, 2160, 0, 29, 297000},
    {VX_SIZE_3840X2160, 0, 24, SS_VO_OUT_3840X2160_24, 24, 3840, 2160, 0, 28, 297000},
    {VX_SIZE_3840X2160, 0, 23, SS_VO_OUT_USER, 24, 3840, 2160, 7, 30, 297000},
    {VX_SIZE_3840X2160, 0, 29, SS_VO_OUT_USER, 30, 3840, 2160, 6, 28, 297000},
};

// The geometry of the user timings: {hact hbb hfb, vact vbb vfb, hpw vpw, hmid bvact bvbb bvfb};
// progressive timings carry 1 1 1 1 in the half-line and second-field values.
constexpr vx_vo_user_timing kTiming1080p = {1920, 192, 88, 1080, 41, 4, 44, 5, 1, 1, 1, 1};
// Differs from kTiming1080p in the front blanking alone. The line grows to 1920 + 192 + 638 = 2750
// clocks, and 2750 x 1125 lines x 24 gives 74.25 MHz, the same clock that 2200 x 1125 x 30 needs,
// so the 24 and 30 Hz rows can share their dividers.
constexpr vx_vo_user_timing kTiming1080p24 = {1920, 192, 638, 1080, 41, 4, 44, 5, 1, 1, 1, 1};
// The totals are 1280 + 260 + 110 = 1650 clocks by 720 + 25 + 5 = 750 lines; at 60 Hz that is
// 74.25 MHz before the 1/1.001 reduction.
constexpr vx_vo_user_timing kTiming720p = {1280, 260, 110, 720, 25, 5, 40, 5, 1, 1, 1, 1};
// The vertical values are per field: 540 + 20 + 2 = 562 lines in the first and 540 + 21 + 2 = 563
// in the second, together the 1125 lines of a frame. With 2200 clocks a line and 30 frames a
// second this is 74.25 MHz again.
constexpr vx_vo_user_timing kTiming1080i = {1920, 192, 88, 540, 20, 2, 44, 5, 908, 540, 21, 2};
// The totals are 4400 clocks by 2250 lines, which at 30 Hz makes 297 MHz. The horizontal back
// blanking of 384 already contains the sync width of 88, so the sync width must not be added on
// top.
constexpr vx_vo_user_timing kTiming2160p = {3840, 384, 176, 2160, 82, 8, 88, 10, 1, 1, 1, 1};
// Stretches the 2160p line to 3840 + 384 + 1276 = 5500 clocks, so that 24 Hz also comes to 297 MHz
// (5500 x 2250 x 24).
constexpr vx_vo_user_timing kTiming2160p24 = {3840, 384, 1276, 2160, 82, 8, 88, 10, 1, 1, 1, 1};

// The 1/1.001 clock: 24 MHz x (98 + 15121865 / 2^24) = 2373.6 MHz before the dividers.
#define VX_PLL_1001(ref, post1, post2) {98, 15121865, ref, post1, post2}

const vx_vo_user_sync_entry g_astVoUserSync[VX_VO_USER_SYNC_ENTRIES] = {
    // interface, index, size at rate, interlaced, geometry, PLL, pre-divider, device divider
    // The HDMI device's timings.
    {SS_VO_INTF_HDMI, 0, 1920, 1080, 60, 0, kTiming1080p, {99, 0, 1, 2, 2}, 4, 1},
    {SS_VO_INTF_HDMI, 1, 1920, 1080, 60, 0, kTiming1080p, VX_PLL_1001(1, 2, 2), 4, 1},
    {SS_VO_INTF_HDMI, 2, 1920, 1080, 30, 0, kTiming1080p, VX_PLL_1001(1, 2, 2), 8, 1},
    {SS_VO_INTF_HDMI, 3, 1920, 1080, 24, 0, kTiming1080p24, VX_PLL_1001(1, 2, 2), 8, 1},
    {SS_VO_INTF_HDMI, 4, 1280, 720, 60, 0, kTiming720p, VX_PLL_1001(1, 2, 2), 8, 1},
    {SS_VO_INTF_HDMI, 5, 1920, 1080, 30, 1, kTiming1080i, VX_PLL_1001(1, 2, 2), 8, 1},
    {SS_VO_INTF_HDMI, 6, 3840, 2160, 30, 0, kTiming2160p, VX_PLL_1001(1, 2, 2), 2, 1},
    // As the board's clock runs it for 2160p23.98: a little faster than 24 / 1.001.
    {SS_VO_INTF_HDMI, 7, 3840, 2160, 24, 0, kTiming2160p24, {98, 15393096, 1, 2, 2}, 2, 1},
    // The BT.1120 device's timings.
    {SS_VO_INTF_BT1120, 0, 1920, 1080, 60, 0, kTiming1080p, {99, 0, 1, 4, 4}, 1, 1},
    {SS_VO_INTF_BT1120, 1, 1920, 1080, 60, 0, kTiming1080p, VX_PLL_1001(1, 4, 4), 1, 1},
    {SS_VO_INTF_BT1120, 2, 1920, 1080, 30, 0, kTiming1080p, VX_PLL_1001(2, 4, 4), 1, 1},
    {SS_VO_INTF_BT1120, 3, 1920, 1080, 24, 0, kTiming1080p24, VX_PLL_1001(2, 4, 4), 1, 1},
    {SS_VO_INTF_BT1120, 4, 1280, 720, 60, 0, kTiming720p, VX_PLL_1001(2, 4, 4), 1, 1},
    {SS_VO_INTF_BT1120, 5, 1920, 1080, 30, 1, kTiming1080i, VX_PLL_1001(2, 4, 4), 1, 1},
};
// clang-format on

#undef VX_PLL_1001

// Interface sync code -> HDMI video format.
static const struct {
    int32_t enIntfSync;
    int32_t enHdmiFormat;
} kHdmiFormats[] = {
    {SS_VO_OUT_1080P60, SS_HDMI_VIDEO_FORMAT_1080P_60},
    {SS_VO_OUT_1080P50, SS_HDMI_VIDEO_FORMAT_1080P_50},
    {SS_VO_OUT_1080P30, SS_HDMI_VIDEO_FORMAT_1080P_30},
    {SS_VO_OUT_1080P25, SS_HDMI_VIDEO_FORMAT_1080P_25},
    {SS_VO_OUT_1080P24, SS_HDMI_VIDEO_FORMAT_1080P_24},
    {SS_VO_OUT_1080I60, SS_HDMI_VIDEO_FORMAT_1080i_60},
    {SS_VO_OUT_1080I50, SS_HDMI_VIDEO_FORMAT_1080i_50},
    {SS_VO_OUT_720P60, SS_HDMI_VIDEO_FORMAT_720P_60},
    {SS_VO_OUT_720P50, SS_HDMI_VIDEO_FORMAT_720P_50},
    {SS_VO_OUT_576P50, SS_HDMI_VIDEO_FORMAT_576P_50},
    {SS_VO_OUT_480P60, SS_HDMI_VIDEO_FORMAT_480P_60},
    {SS_VO_OUT_PAL, SS_HDMI_VIDEO_FORMAT_PAL},
    {SS_VO_OUT_NTSC, SS_HDMI_VIDEO_FORMAT_NTSC},
    {SS_VO_OUT_3840X2160_24, SS_HDMI_VIDEO_FORMAT_3840X2160P_24},
    {SS_VO_OUT_3840X2160_25, SS_HDMI_VIDEO_FORMAT_3840X2160P_25},
    {SS_VO_OUT_3840X2160_30, SS_HDMI_VIDEO_FORMAT_3840X2160P_30},
};

// The OUIs (least significant byte first) whose vendor payload the sinks read.
static const uint8_t kPayloadOuis[][VX_VO_VENDOR_OUI_LENGTH] = {
    {0x46, 0x00, 0x08},
    {0xF0, 0xF9, 0x5C},
    {0x85, 0x00, 0x00},
    {0x03, 0x0C, 0x00},
};

namespace {

// The HDMI side of the output, all of it under the lock.
struct VoHdmiState {
    // Not recursive: vx_vo_hdmi_start and vx_vo_hdmi_stop expect the caller to hold it and must
    // not take it themselves. The event callback takes it too, so an event raised during a
    // bring-up or a teardown waits until that has finished.
    std::mutex lock;
    // Stored by vx_vo_init for the HDMI interface and handed to the transmitter when the timing is
    // a user-defined one. A start without that init before it would pass on the 0 set here.
    uint32_t u32PixClk = 0;            // kHz, of device 0's timing
    uint32_t u32HdmiFormat = 0;        // of device 0's timing entry; logged only
    // Set before the attempt and not cleared again, so a failed first bring-up does not repeat
    // itself on later starts that do not ask for HDMI.
    uint8_t u8BroughtUpOnce = 0;       // the first start of the process has been made
    // Becomes true after the last bring-up step has succeeded, so true means that stop,
    // unregister, close and deinit are all due. Pulling out the sink does not change it.
    bool bUp = false;                  // brought up and not taken down since
    // Can be 0 while bUp is true: a first start without HDMI brings the transmitter up but leaves
    // this alone. It decides whether vx_vo_set_vendor_info writes anything.
    uint8_t u8Running = 0;             // started with HDMI and not stopped since
    // Kept here and not on the stack because the SDK holds a pointer to it after vx_vo_hdmi_start
    // has returned.
    int32_t s32HdmiId = SS_HDMI_ID_0;  // the callback's argument
    ss_hdmi_callback_func stCallback{};
};

VoHdmiState g_stVoHdmi;

}  // namespace

// The returned row describes the output, which need not equal the source. 720p at 30 goes out as
// 720p60 with u32VoFrame 60; interlaced 1080 at 60 goes out as 1080i60 with u32VoFrame 30, since
// that field counts frames and not fields. 2160p at 60 has no row and falls back to entry 0, a
// 1920x1080 picture at 60.
const vx_vo_intf_sync_entry* _vx_get_vo_intf_syncInfo(uint32_t enSize, uint32_t u32Frame,
                                                      uint32_t u32Interlaced)
{
    const vx_vo_intf_sync_entry* pstFound = nullptr;
    // The first match wins, so a row with VX_VO_ANY has to stay behind the specific rows of its
    // size. Were the 720p catch-all moved up, 720p at 50 would go out at 60.
    for (const vx_vo_intf_sync_entry& stEntry : g_astVoIntfSync) {
        // The wildcard is tested before the cast because VX_VO_ANY is -1 and would turn into
        // 0xFFFFFFFF, which matches no real rate or interlace flag.
        if (stEntry.enSize == enSize &&
            (stEntry.s32Interlaced == VX_VO_ANY ||
             uint32_t(stEntry.s32Interlaced) == u32Interlaced) &&
            (stEntry.s32SrcFrameRate == VX_VO_ANY ||
             uint32_t(stEntry.s32SrcFrameRate) == u32Frame)) {
            pstFound = &stEntry;
            break;
        }
    }
    // The fallback keeps the result non-null, and vx_vo_init relies on that by using the pointer
    // without a check.
    if (pstFound == nullptr) {
        VX_LOG(kLogger, VX_LOG_WARN, "trans ePicsize not find use default");
        pstFound = &g_astVoIntfSync[0];
    }
    VX_LOG(kLogger, VX_LOG_TRACE,
           "trans ePicsize[%d]Frame[%u]Interlaced[%d], ->,intf_sync[%d] u32VoFrame:%u", enSize,
           u32Frame, u32Interlaced, pstFound->enIntfSync, pstFound->u32VoFrame);
    return pstFound;
}

// The interface is part of the key because the two devices reach the same pixel clock through
// different dividers: index 1 needs post-dividers 2 and 2 with a pre-divider of 4 on HDMI, but 4
// and 4 with a pre-divider of 1 on BT.1120.
const vx_vo_user_sync_entry* _vx_get_vo_hdmi_user_syncInfo(int enIntfType, uint32_t u32Index)
{
    for (const vx_vo_user_sync_entry& stEntry : g_astVoUserSync)
        if (stEntry.enIntfType == enIntfType && stEntry.u32Index == u32Index)
            return &stEntry;
    return nullptr;
}

// A code missing from the table is logged and answered with the 1080p60 format, so the caller
// cannot tell it from a real 1080p60 and carries on with the bring-up.
int32_t vx_vo_hdmi_format_of(int32_t enIntfSync)
{
    // The user-defined code stands for several timings, so no table row could name its format. The
    // customer-defined format returned here is also what makes vx_vo_hdmi_start fill in the pixel
    // clock.
    if (enIntfSync == SS_VO_OUT_USER) {
        VX_LOG(kLogger, VX_LOG_TRACE, "============user sync support!!! [%d]", enIntfSync);
        return SS_HDMI_VIDEO_FORMAT_VESA_CUSTOMER_DEFINE;
    }
    for (const auto& stFormat : kHdmiFormats)
        if (stFormat.enIntfSync == enIntfSync)
            return stFormat.enHdmiFormat;
    VX_LOG(kLogger, VX_LOG_ERROR, "not support!!! [%d]", enIntfSync);
    return SS_HDMI_VIDEO_FORMAT_1080P_60;
}

// The public attributes of a user-defined timing, its output clock and frame rate.
static int vx_vo_init_user_hdmi(int s32VoDev, int enIntfType, const vx_vo_intf_sync_entry* pstSync,
                                ss_vo_pub_attr* pstPubAttr)
{
    // BT.1120 has rows for indices 0 to 5. The 2160p sources at 29 and 23 name indices 6 and 7,
    // which exist for HDMI alone, so on the BT.1120 device they end in the error below and
    // vx_vo_init fails.
    const vx_vo_user_sync_entry* pstUser =
        _vx_get_vo_hdmi_user_syncInfo(enIntfType, pstSync->u32UserSyncIndex);
    if (pstUser == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "get_vo_user_syncInfo eVXUserIntf[%d] error!!!!!",
               pstSync->u32UserSyncIndex);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "!!!!  vx_vo_init_user_hdmi !");
    const vx_vo_user_timing& stTiming = pstUser->stTiming;
    ss_vo_sync_info& stSync = pstPubAttr->sync_info;
    stSync.synm = 0;
    // The flag is 1 for progressive and 0 for interlaced, the reverse of u8Interlaced. The rows
    // with index 5 are the interlaced ones.
    stSync.iop = pstUser->u8Interlaced ? 0 : 1;
    stSync.intfb = 1;
    stSync.vact = stTiming.u16Vact;
    stSync.vbb = stTiming.u16Vbb;
    stSync.vfb = stTiming.u16Vfb;
    stSync.hact = stTiming.u16Hact;
    stSync.hbb = stTiming.u16Hbb;
    stSync.hfb = stTiming.u16Hfb;
    stSync.hmid = stTiming.u16Hmid;
    stSync.bvact = stTiming.u16Bvact;
    stSync.bvbb = stTiming.u16Bvbb;
    stSync.bvfb = stTiming.u16Bvfb;
    stSync.hpw = stTiming.u16Hpw;
    stSync.vpw = stTiming.u16Vpw;
    stSync.idv = 0;
    stSync.ihs = 0;
    stSync.ivs = 0;
    // The caller has already put the interface type, the sync code and the background into the
    // structure; this call sends them together with the geometry filled in above.
    int32_t s32Ret = ss_mpi_vo_set_pub_attr(s32VoDev, pstPubAttr);
    // All failures in this function come before vx_vo_init enables the device, so there is nothing
    // to switch off on the way out.
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vo_set_pub_attr failed with %#x!", s32Ret);
        return -1;
    }
    ss_vo_user_intf_sync_info stUserInfo = {};
    stUserInfo.clk_source = SS_VO_CLK_SRC_PLL;
    stUserInfo.pll = pstUser->stPll;
    // For BT.1120 index 2 the PLL gives 2373.6 / (2 x 4 x 4) = 74.18 MHz by itself, so its
    // pre-divider is 1.
    stUserInfo.pre_div = pstUser->u32PreDiv;
    stUserInfo.dev_div = pstUser->u32DevDiv;
    stUserInfo.clk_reverse_en = 1;
    s32Ret = ss_mpi_vo_set_user_intf_sync_info(s32VoDev, &stUserInfo);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Set user interface sync info failed with %x.", s32Ret);
        return -1;
    }
    // This is the nominal whole rate, for example 60 for a 59 source; the 1/1.001 part comes from
    // the clock set just before.
    s32Ret = ss_mpi_vo_set_dev_frame_rate(s32VoDev, pstUser->u32FrameRate);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Set dev frame rate failed with %x.", s32Ret);
        return -1;
    }
    return 0;
}

// Less-buffer mode of a layer; failures are only logged.
static void vx_vo_set_less_buf(int32_t s32VoLayer, uint8_t u8LowLatency)
{
    // Starts zeroed because a failed read is only logged and the structure is still written back
    // afterwards.
    ss_vo_less_buf_attr stLessBuf = {};
    int32_t s32Ret = ss_mpi_vo_get_less_buf_attr(s32VoLayer, &stLessBuf);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vo_get_less_buf_attr failed with %#x!", s32Ret);
    // Exactly 1 switches the mode on; any other value switches it off and leaves the threshold as
    // it was read.
    if (u8LowLatency == 1) {
        stLessBuf.enable = 1;
        stLessBuf.vtth = VX_VO_LESS_BUF_THRESHOLD;
    } else {
        stLessBuf.enable = 0;
    }
    s32Ret = ss_mpi_vo_set_less_buf_attr(s32VoLayer, &stLessBuf);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vo_set_less_buf_attr failed with %#x!", s32Ret);
}

// BT.709 conversion with neutral picture controls.
static void vx_vo_neutral_csc(ss_vo_csc* pstCsc)
{
    // Sets just these fields and leaves the rest of the structure as the caller read it. The layer
    // and the HDMI output both go through here, so the two get the same conversion.
    pstCsc->csc_matrix = SS_VO_CSC_MATRIX_BT709LIMIT_TO_BT709LIMIT;
    pstCsc->luma = VX_VO_PICTURE_CONTROL;
    pstCsc->contrast = VX_VO_PICTURE_CONTROL;
    pstCsc->hue = VX_VO_PICTURE_CONTROL;
    pstCsc->saturation = VX_VO_PICTURE_CONTROL;
    pstCsc->ex_csc_en = 0;
}

// Colour-space conversion of a layer; failures are only logged.
static void vx_vo_set_layer_csc(int32_t s32VoLayer)
{
    // Read, change, write back: the fields that vx_vo_neutral_csc does not set keep the driver's
    // values, or start from zero when the read fails.
    ss_vo_csc stCsc = {};
    int32_t s32Ret = ss_mpi_vo_get_layer_csc(s32VoLayer, &stCsc);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vo_get_layer_csc failed with %#x!", s32Ret);
    vx_vo_neutral_csc(&stCsc);
    s32Ret = ss_mpi_vo_set_layer_csc(s32VoLayer, &stCsc);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vo_set_layer_csc failed with %#x!", s32Ret);
}

int vx_vo_init(int s32VoDev, int enIntfType, uint32_t enSize, uint32_t u32SrcFrame,
               uint32_t u32Interlaced, uint8_t u8LowLatency)
{
    // Layers are numbered like their devices, so the device number serves as the layer number in
    // the layer calls below.
    const int32_t s32VoLayer = s32VoDev;
    const vx_vo_intf_sync_entry* pstSync =
        _vx_get_vo_intf_syncInfo(enSize, u32SrcFrame, u32Interlaced);
    VX_LOG(kLogger, VX_LOG_TRACE,
           "enSnsSize:%d, sframe:%d, videoInterlaced:%d, stVoPubAttr.intf_sync:%d", enSize,
           u32SrcFrame, u32Interlaced, pstSync->enIntfSync);
    // Restricted to HDMI so that initialising the BT.1120 device does not overwrite the pixel
    // clock the transmitter needs. The lock covers just this block and is free again before the
    // device is programmed.
    if (enIntfType == SS_VO_INTF_HDMI) {
        std::lock_guard<std::mutex> guard(g_stVoHdmi.lock);
        g_stVoHdmi.u32PixClk = pstSync->u32PixClk;
        g_stVoHdmi.u32HdmiFormat = pstSync->u32HdmiFormat;
        VX_LOG(kLogger, VX_LOG_TRACE, "### clk[%u], fomart[%d] !", g_stVoHdmi.u32PixClk,
               g_stVoHdmi.u32HdmiFormat);
    }

    ss_vo_pub_attr stVoPubAttr = {};
    stVoPubAttr.bg_color = 0;
    stVoPubAttr.intf_type = enIntfType;
    stVoPubAttr.intf_sync = pstSync->enIntfSync;
    // A user-defined timing needs geometry, clock and rate as well, so the helper makes the
    // attribute call itself; the standard codes need just the call in the other branch.
    if (pstSync->enIntfSync == SS_VO_OUT_USER) {
        if (vx_vo_init_user_hdmi(s32VoDev, enIntfType, pstSync, &stVoPubAttr) != 0)
            return -1;
    } else {
        int32_t s32Ret = ss_mpi_vo_set_pub_attr(s32VoDev, &stVoPubAttr);
        if (s32Ret != 0) {
            VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vo_set_pub_attr failed with %#x!", s32Ret);
            return -1;
        }
    }

    vx_vo_set_less_buf(s32VoLayer, u8LowLatency);

    int32_t s32Ret = ss_mpi_vo_enable(s32VoDev);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vo_enable failed with %#x!", s32Ret);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "#### ss_mpi_vo_enable dev[%d] ok.####", s32VoDev);

    vx_vo_set_layer_csc(s32VoLayer);

    ss_vo_video_layer_attr stLayerAttr = {};
    // Display rectangle and image size both come from the timing row, so the layer covers the
    // whole output picture. A source that fell back to entry 0 gets a 1920x1080 layer, whatever
    // its own size.
    stLayerAttr.display_rect = ss_rect{0, 0, pstSync->u32Width, pstSync->u32Height};
    stLayerAttr.img_size = ss_size{pstSync->u32Width, pstSync->u32Height};
    stLayerAttr.display_frame_rate = pstSync->u32VoFrame;
    stLayerAttr.pixel_format = kLayerPixelFormat;
    stLayerAttr.double_frame_en = 0;
    stLayerAttr.cluster_mode_en = 0;
    stLayerAttr.dst_dynamic_range = 0;
    stLayerAttr.display_buf_len = VX_VO_DISPLAY_BUF_LEN;
    // Uses the same test for 1 as vx_vo_set_less_buf, so the layer's low-delay flag and the
    // less-buffer mode are switched together.
    stLayerAttr.low_delay_en = u8LowLatency == 1 ? 1 : 0;
    stLayerAttr.compress_mode = 0;
    s32Ret = ot_mpi_vo_set_video_layer_attr(s32VoLayer, &stLayerAttr);
    // The device is on from here, so this failure and the next one disable it before returning;
    // the earlier failures had nothing to undo.
    if (s32Ret != 0) {
        ss_mpi_vo_disable(s32VoDev);
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vo_set_video_layer_attr failed with %#x!", s32Ret);
        return -1;
    }
    s32Ret = ot_mpi_vo_enable_video_layer(s32VoLayer);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vo_enable_video_layer failed with %#x!", s32Ret);
        ss_mpi_vo_disable(s32VoDev);
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_vo_init success.");
    return 0;
}

// The receive threshold of the output channels: the board's setting, else 5.
static uint32_t vx_vo_read_threshold(void)
{
    // Read anew on each vx_vo_start, so an edited file takes effect with the next start and needs
    // no restart of the process.
    uint32_t u32Threshold = 0;
    vx_venc_read_param_file(vx_path(kThresholdFile).c_str(), &u32Threshold,
                            VX_VO_DEFAULT_RECV_THRESHOLD);
    return u32Threshold;
}

// Declared ahead because vx_vo_hdmi_start registers it, while its body needs the hot-plug
// functions that come later.
static void vx_vo_hdmi_event_cb(int32_t event, void* pPrivateData);

// Opens the HDMI transmitter for device 0's timing and starts it (HDMI lock held). 0, or -1
// with HDMI closed and left again.
static int vx_vo_hdmi_start(void)
{
    ss_vo_pub_attr stPubAttr = {};
    // The sync code is taken from the device and not from g_stVoHdmi, so the transmitter follows
    // whatever vx_vo_init last programmed into device 0.
    int32_t s32Ret = ot_mpi_vo_get_pub_attr(VX_VO_HDMI_DEV, &stPubAttr);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vo_get_pub_attr with %#x!", s32Ret);
        return -1;
    }
    int32_t enVideoFormat = vx_vo_hdmi_format_of(stPubAttr.intf_sync);

    s32Ret = ot_mpi_hdmi_init();
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_hdmi_init failure:%#x", s32Ret);
        return -1;
    }
    // The id and the callback structure are complete before they are registered below, so an event
    // cannot meet half-filled data.
    g_stVoHdmi.s32HdmiId = SS_HDMI_ID_0;
    g_stVoHdmi.stCallback.hdmi_event_callback = vx_vo_hdmi_event_cb;
    g_stVoHdmi.stCallback.private_data = &g_stVoHdmi.s32HdmiId;
    s32Ret = ot_mpi_hdmi_open(SS_HDMI_ID_0);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_hdmi_open failure:%#x", s32Ret);
        ot_mpi_hdmi_deinit();
        return -1;
    }

    // Colour settings are not worth failing a bring-up for: errors in this block are logged and
    // the sequence goes on.
    ss_vo_hdmi_param stHdmiParam = {};
    s32Ret = ot_mpi_vo_get_hdmi_param(VX_VO_HDMI_DEV, &stHdmiParam);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vo_get_hdmi_param failed with %#x!", s32Ret);
    vx_vo_neutral_csc(&stHdmiParam.csc);
    s32Ret = ot_mpi_vo_set_hdmi_param(VX_VO_HDMI_DEV, &stHdmiParam);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vo_set_hdmi_param failed with %#x!", s32Ret);

    // An event may arrive from here on, but it waits for the lock. Once it gets it, bUp tells
    // whether the bring-up succeeded and the event counts, or failed and the event is dropped.
    s32Ret = ss_mpi_hdmi_register_callback(SS_HDMI_ID_0, &g_stVoHdmi.stCallback);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_hdmi_register_callback failure:%#x", s32Ret);
    // Muted while the attributes change and unmuted before the start. A failed mute is tolerated,
    // but a failed unmute ends the bring-up, because the output would stay muted.
    s32Ret = ot_mpi_hdmi_set_av_mute(SS_HDMI_ID_0, 1);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_hdmi_set_av_mute failure:%#x", s32Ret);

    // Declared before the first goto on purpose: C++ does not allow a jump past an initialised
    // local into its scope, so a new one between here and close_hdmi would not compile.
    ss_hdmi_attr stAttr = {};
    // The current attributes are the base for the changes below, so here, unlike the colour
    // settings, a failed read is fatal.
    s32Ret = ot_mpi_hdmi_get_attr(SS_HDMI_ID_0, &stAttr);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_hdmi_get_attr failure:%#x", s32Ret);
        goto close_hdmi;
    }
    stAttr.hdmi_en = 1;
    stAttr.video_format = enVideoFormat;
    stAttr.deep_color_mode = SS_HDMI_DEEP_COLOR_24BIT;
    stAttr.audio_en = 1;
    stAttr.sample_rate = SS_HDMI_SAMPLE_RATE_48K;
    stAttr.bit_depth = SS_HDMI_BIT_DEPTH_16;
    stAttr.auth_mode_en = 1;
    stAttr.deep_color_adapt_en = 1;
    // The predefined formats keep the pixel clock that was read. For 1080p from a 59 source the
    // sync code is the user-defined one, and 148352 kHz is passed.
    if (enVideoFormat == SS_HDMI_VIDEO_FORMAT_VESA_CUSTOMER_DEFINE)
        stAttr.pix_clk = g_stVoHdmi.u32PixClk;
    s32Ret = ot_mpi_hdmi_set_attr(SS_HDMI_ID_0, &stAttr);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_hdmi_set_attr failure:%#x", s32Ret);
        goto close_hdmi;
    }
    s32Ret = ot_mpi_hdmi_set_av_mute(SS_HDMI_ID_0, 0);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_hdmi_set_av_mute failure:%#x", s32Ret);
        goto close_hdmi;
    }
    s32Ret = ot_mpi_hdmi_start(SS_HDMI_ID_0);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_hdmi_start failure:%#x", s32Ret);
        goto close_hdmi;
    }
    g_stVoHdmi.bUp = true;
    return 0;

// Undoes open and init in reverse order. bUp is still false here, because both callers start a
// bring-up only while it is false.
close_hdmi:
    ot_mpi_hdmi_close(SS_HDMI_ID_0);
    ot_mpi_hdmi_deinit();
    return -1;
}

// Stops and closes the HDMI transmitter and leaves the module (HDMI lock held); every step runs
// whatever the one before gave.
static void vx_vo_hdmi_stop(void)
{
    int32_t s32Ret = ot_mpi_hdmi_stop(SS_HDMI_ID_0);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_hdmi_stop failure:%#x", s32Ret);
    // Hands over the same structure that was registered, another reason for keeping it in the
    // global state.
    s32Ret = ss_mpi_hdmi_unregister_callback(SS_HDMI_ID_0, &g_stVoHdmi.stCallback);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_hdmi_unregister_callback failure:%#x", s32Ret);
    s32Ret = ot_mpi_hdmi_close(SS_HDMI_ID_0);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_hdmi_close failure:%#x", s32Ret);
    s32Ret = ot_mpi_hdmi_deinit();
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_hdmi_deinit failure:%#x", s32Ret);
    // Cleared even when a step above failed, so the next start with HDMI runs the full bring-up
    // again and does not take the transmitter for ready.
    g_stVoHdmi.bUp = false;
}

// A sink was plugged in: the transmitter goes out again with the attributes it has.
static void vx_vo_hdmi_hotplug_proc(int32_t s32HdmiId)
{
    ss_hdmi_sink_capability stSinkCap = {};
    int32_t s32Ret = ot_mpi_hdmi_get_sink_capability(s32HdmiId, &stSinkCap);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_hdmi_get_sink_capability failed! %#x!\n", s32Ret);
    ss_hdmi_attr stAttr = {};
    s32Ret = ot_mpi_hdmi_get_attr(s32HdmiId, &stAttr);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_hdmi_get_attr failed! %#x!\n", s32Ret);
    VX_LOG(kLogger, VX_LOG_DEBUG, "###, skip set attr");
    // Issued whatever the two reads above returned; they do not decide whether the output
    // restarts.
    s32Ret = ot_mpi_hdmi_start(s32HdmiId);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_hdmi_start failure:%#x", s32Ret);
}

// The sink was pulled out: the transmitter stops.
static void vx_vo_hdmi_unplug_proc(int32_t s32HdmiId)
{
    // bUp stays true, so a later plug event can start the output again and vx_vo_stop still closes
    // the transmitter.
    int32_t s32Ret = ot_mpi_hdmi_stop(s32HdmiId);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_hdmi_stop failure:%#x", s32Ret);
}

// On the SDK's event thread. An event that comes while HDMI is being taken down, or after,
// finds it down and changes nothing.
static void vx_vo_hdmi_event_cb(int32_t event, void* pPrivateData)
{
    std::lock_guard<std::mutex> guard(g_stVoHdmi.lock);
    if (!g_stVoHdmi.bUp)
        return;
    // The argument is the HDMI id the bring-up stored, read under the lock it was written in.
    int32_t s32HdmiId =
        pPrivateData != nullptr ? *static_cast<const int32_t*>(pPrivateData) : SS_HDMI_ID_0;
    switch (event) {
        case SS_HDMI_EVENT_HOTPLUG:
            vx_vo_hdmi_hotplug_proc(s32HdmiId);
            break;
        case SS_HDMI_EVENT_NO_PLUG:
            vx_vo_hdmi_unplug_proc(s32HdmiId);
            break;
        default:
            break;
    }
}

// Works on the layer that vx_vo_init configured, whose size it reads back first. The channel is
// enabled before HDMI is required, so a failed HDMI bring-up has to take the channel down again.
int vx_vo_start(int s32VoDev, int s32VoChn, uint8_t u8WithHdmi)
{
    const int32_t s32VoLayer = s32VoDev;
    ss_vo_video_layer_attr stLayerAttr = {};
    int32_t s32Ret = ss_mpi_vo_get_video_layer_attr(s32VoLayer, &stLayerAttr);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vo_get_video_layer_attr:failed with %#x!", s32Ret);
        return -1;
    }
    ss_vo_chn_attr stChnAttr = {};
    stChnAttr.priority = 0;
    stChnAttr.rect = ss_rect{0, 0, stLayerAttr.display_rect.width, stLayerAttr.display_rect.height};
    stChnAttr.deflicker_en = 0;
    s32Ret = ss_mpi_vo_set_chn_attr(s32VoLayer, s32VoChn, &stChnAttr);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vo_set_chn_attr:failed with %#x!", s32Ret);
        return -1;
    }
    // Not fatal: when this fails the channel runs with the threshold it already had.
    s32Ret = ss_mpi_vo_set_chn_recv_threshold(s32VoLayer, s32VoChn, vx_vo_read_threshold());
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vo_set_chn_recv_threshold:failed with %#x!", s32Ret);

    // Held to the end of the function, so a stop or a plug event cannot come between enabling the
    // channel and settling the HDMI state.
    std::lock_guard<std::mutex> guard(g_stVoHdmi.lock);
    // Uses device 0's timing even when another device is being started. The result is ignored
    // here: if it failed and this start wants HDMI, the check of bUp below tries once more, and if
    // it succeeded, that check prevents a second bring-up.
    if (g_stVoHdmi.u8BroughtUpOnce == 0) {
        g_stVoHdmi.u8BroughtUpOnce = 1;
        vx_vo_hdmi_start();  // HDMI comes up with the first start, whatever it asks for
    }
    s32Ret = ot_mpi_vo_enable_chn(s32VoLayer, s32VoChn);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vo_enable_chn with %#x!", s32Ret);
        return -1;
    }
    if (u8WithHdmi) {
        if (!g_stVoHdmi.bUp && vx_vo_hdmi_start() != 0) {
            ss_mpi_vo_disable_chn(s32VoLayer, s32VoChn);
            return -1;
        }
        // Opens the way for vendor infoframes, also when HDMI was already up from an earlier
        // start.
        g_stVoHdmi.u8Running = 1;
    }
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_vo_start success.");
    return 0;
}

int vx_vo_stop(int s32VoDev, int s32VoChn, uint8_t u8WithHdmi)
{
    std::lock_guard<std::mutex> guard(g_stVoHdmi.lock);
    // The bUp test makes a repeated stop skip the HDMI steps, so the transmitter is not closed
    // twice.
    if (u8WithHdmi && g_stVoHdmi.bUp)
        vx_vo_hdmi_stop();
    int32_t s32Ret = ot_mpi_vo_disable_chn(s32VoDev, s32VoChn);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ot_mpi_vo_disable_chn failed!");
        return -1;
    }
    g_stVoHdmi.u8Running = 0;
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_vo_stop success!");
    return 0;
}

// Layer before device, the reverse of vx_vo_init. Channels and HDMI state are not touched here, so
// vx_vo_stop belongs before this call.
int vx_vo_uninit(void)
{
    int32_t s32Ret = ss_mpi_vo_disable_video_layer(VX_VO_HDMI_LAYER);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vo_disable_video_layer failed with %#x!", s32Ret);
    s32Ret = ss_mpi_vo_disable(VX_VO_HDMI_DEV);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vo_disable failed with %#x!", s32Ret);
    VX_LOG(kLogger, VX_LOG_TRACE, "vx_vo_uninit end!");
    return 0;
}

int vx_vo_set_output(int s32VoDev, int s32VoChn, uint8_t u8Value)
{
    const int32_t s32VoLayer = s32VoDev;
    int32_t s32Ret = u8Value == 1 ? ss_mpi_vo_pause_chn(s32VoLayer, s32VoChn)
                                  : ss_mpi_vo_resume_chn(s32VoLayer, s32VoChn);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "hi_mpi_vo_pause/resume_chn failed with %#x!", s32Ret);
    else
        VX_LOG(kLogger, VX_LOG_ERROR, "hi_mpi_vo_pause/resume_chn success!!!");
    // Passes on the SDK's own code, so callers should compare with 0 and not with -1.
    return s32Ret;
}

// Clears the buffer of channel 0 of a layer; 0 or -1.
static int vx_vo_clear_chn_buf(int32_t s32VoLayer, int32_t s32ClearAll)
{
    // The last argument decides about the picture on screen: 1 removes it with the queued ones, 0
    // leaves it standing.
    int32_t s32Ret = ss_mpi_vo_clear_chn_buf(s32VoLayer, 0, s32ClearAll);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vo_clear_chn_buf failed with %#x!", s32Ret);
        return -1;
    }
    return 0;
}

int vx_vo_clearlastframe(void)
{
    if (vx_vo_clear_chn_buf(VX_VO_HDMI_LAYER, 1) != 0)
        return -1;
#if VX_RECEIVER_BUILD
    // The receiver blanks its BT.1120 output (the SDI serializer's) as well.
    return vx_vo_clear_chn_buf(VX_VO_BT1120_LAYER, 1);
#else
    return 0;
#endif
}

int vx_vo_clear_but_retain_last_frame(void)
{
    // Covers the HDMI layer alone in both builds; the BT.1120 layer that vx_vo_clearlastframe also
    // clears in the receiver is left as it is.
    return vx_vo_clear_chn_buf(VX_VO_HDMI_LAYER, 0);
}

// Leaves the device disabled and set to 1080p60, so it belongs before vx_vo_init; on a device
// already initialised it would replace the timing and switch the output off. Each step runs even
// if the one before failed.
int vx_vo_disable_bootlogo(int s32VoDev)
{
    ss_vo_pub_attr stPubAttr = {};
    int32_t s32Ret = ss_mpi_vo_get_pub_attr(s32VoDev, &stPubAttr);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vo_get_pub_attr failed with %#x!", s32Ret);
    stPubAttr.intf_type = SS_VO_INTF_HDMI;
    stPubAttr.intf_sync = SS_VO_OUT_1080P60;
    s32Ret = ss_mpi_vo_set_pub_attr(s32VoDev, &stPubAttr);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vo_set_pub_attr failed with %#x!", s32Ret);
    s32Ret = ss_mpi_vo_enable(s32VoDev);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vo_enable failed with %#x!", s32Ret);
    s32Ret = ss_mpi_vo_disable(s32VoDev);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_vo_disable failed with %#x!", s32Ret);
    return 0;
}

// Compares three bytes in stored order, so the argument must point to at least three. 03 0C 00
// matches the last entry, while the same OUI written as 00 0C 03 does not.
static bool vx_vo_oui_has_payload(const uint8_t* pu8Oui)
{
    for (const auto& au8Oui : kPayloadOuis)
        if (memcmp(au8Oui, pu8Oui, VX_VO_VENDOR_OUI_LENGTH) == 0)
            return true;
    return false;
}

int vx_vo_set_vendor_info(const _vx_vendor_specific_infoframe* pstVendorInfo)
{
    if (pstVendorInfo == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter");
        return -1;
    }
    std::lock_guard<std::mutex> guard(g_stVoHdmi.lock);
    // Nothing is queued: a record that arrives while HDMI is not running is dropped and reported
    // as success, so the caller has to send it again after the start.
    if (g_stVoHdmi.u8Running == 0)
        return 0;
    // Reading the current frame keeps the fields not set below. If the read fails they start from
    // zero, and the type and length are written in either case.
    ss_hdmi_infoframe stInfoFrame = {};
    int32_t s32Ret =
        ss_mpi_hdmi_get_infoframe(SS_HDMI_ID_0, SS_INFOFRAME_TYPE_VENDORSPEC, &stInfoFrame);
    if (s32Ret != 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_hdmi_get_infoframe failure:%#x", s32Ret);
    stInfoFrame.infoframe_type = SS_INFOFRAME_TYPE_VENDORSPEC;
    ss_hdmi_vendorspec_infoframe& stVendor = stInfoFrame.infoframe_unit.vendor_spec_infoframe;
    stVendor.length = VX_VO_VENDOR_INFO_LENGTH;
    // The OUI fills bytes 0 to 2 and the payload bytes 3 to 21, 22 - 3 = 19 bytes, so the record
    // must supply at least 19 payload bytes when its OUI is in the table.
    memcpy(stVendor.payload, pstVendorInfo->au8Oui, VX_VO_VENDOR_OUI_LENGTH);
    // Behind the OUI: the record's payload for the OUIs the sinks read, else nothing of the
    // infoframe sent before (which may belong to another OUI).
    const size_t uPayloadLength = VX_VO_VENDOR_INFO_LENGTH - VX_VO_VENDOR_OUI_LENGTH;
    if (vx_vo_oui_has_payload(pstVendorInfo->au8Oui))
        memcpy(stVendor.payload + VX_VO_VENDOR_OUI_LENGTH, pstVendorInfo->au8Payload,
               uPayloadLength);
    else
        memset(stVendor.payload + VX_VO_VENDOR_OUI_LENGTH, 0, uPayloadLength);
    s32Ret = ss_mpi_hdmi_set_infoframe(SS_HDMI_ID_0, &stInfoFrame);
    if (s32Ret != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "ss_mpi_hdmi_set_infoframe failure:%#x", s32Ret);
        return s32Ret;
    }
    return 0;
}
