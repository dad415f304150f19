/*
 * Draws up to eight overlays on a video output and keeps their clocks ticking. A configuration
 * item goes through vx_rgn_osd_refresh, which sizes and normalises it into a record, then through
 * vx_rgn_osd_refresh_rgninfo, which stores the record and either redraws the existing region or
 * destroys and re-creates it. The public calls and the clock task meet on that path and share
 * gObjects, gRecords and gConfig. The order is init, start, refresh, stop, uninit; gRgnInit and
 * gStarted are plain flags without a lock, so callers must not run these calls against each other.
 */
#include "vx_rgn_osd.h"

#include "ss_mpi_venc.h"
#include "ss_mpi_vo.h"
#include "ss_mpi_vpss.h"
#include "vx_bmp.h"
#include "vx_font.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The table follows vx_rgn_get_handleidx: 0-7 for processing channels, 8-31 for encoder channels
// and 32 for the video output.
const uint32_t kObjectCount = 33;
const uint32_t kVoObject = 32;
const int kModVpss = 7;
const int kModVenc = 8;
const int kModVo = 15;

// A region goes up one state at a time and vx_rgn_osd_destory takes it down the same way,
// detaching before destroying. kStateNone must stay 0, because VX_RGN_OSD_INIT clears the objects
// with memset.
enum { kStateNone = 0, kStateCreated = 1, kStateAttached = 2 };

enum {
    kRgnCreate = 0,
    kRgnDestroy = 1,
    kRgnGetAttr = 2,
    kRgnSetAttr = 3,
    kRgnAttach = 4,
    kRgnDetach = 5,
    kRgnSetDisplay = 6,
    kRgnGetDisplay = 7,
};

// chnAttr holds the display attributes the SDK last accepted. pstRgnOsdInfo points into gRecords
// and owns nothing; null marks an index without an overlay. maxWidth and maxHeight cap the size of
// the region.
struct vx_rgn_obj {
    int state;
    uint32_t handle;
    uint32_t maxWidth;
    uint32_t maxHeight;
    ss_rgn_attr rgnAttr;
    ss_mpp_chn chn;
    ss_rgn_chn_attr chnAttr;
    vx_osd_record* pstRgnOsdInfo;
};

// Per-target limits. An item index below firstTypes gets an OVERLAY region and a higher one an
// OVERLAYEX region; the two counts also wrap the layer numbers.
struct ModuleSettings {
    int module;
    uint32_t objects;
    uint32_t firstTypes;
    uint32_t secondTypes;
};

bool gRgnInit = false;
bool gStarted = false;
std::mutex gRgnOsdlock;
std::mutex gRgnOsdCfglock;
ModuleSettings gSettings;
vx_rgn_obj gObjects[kObjectCount];
vx_osd_record gRecords[VX_OSD_MAXNUM];
vx_osd_config gConfig;

// The clock task.
std::thread gTask;
std::atomic<bool> gTaskRunning{false};
std::mutex gTaskLock;
std::condition_variable gTaskWake;

vx_rgn_obj* vx_rgn_get_obj_handle(int module, int dev, int chn)
{
    return &gObjects[vx_rgn_get_handleidx(module, dev, chn)];
}

// The object of overlay index i on the target module, null when it has none.
vx_rgn_obj* overlay_object(int index)
{
    vx_rgn_obj* object = vx_rgn_get_obj_handle(gSettings.module, 0, index);
    return object->pstRgnOsdInfo != nullptr ? object : nullptr;
}

int vx_rgn_get_resolution(int module, int chn, uint32_t* width, uint32_t* height)
{
    // Stays -1 for a module not handled below, which then gets the fallback size.
    int32_t s32Ret = -1;
    *width = 0;
    *height = 0;
    if (module == kModVpss) {
        ss_vpss_chn_attr attr{};
        s32Ret = ot_mpi_vpss_get_chn_attr(0, chn, &attr);
        *width = attr.width;
        *height = attr.height;
    } else if (module == kModVenc) {
        ss_venc_chn_attr attr{};
        s32Ret = ot_mpi_venc_get_chn_attr(chn, &attr);
        *width = attr.venc_attr.pic_width;
        *height = attr.venc_attr.pic_height;
    } else if (module == kModVo) {
        ss_vo_video_layer_attr attr{};
        s32Ret = ot_mpi_vo_get_video_layer_attr(0, &attr);
        *width = attr.display_rect.width;
        *height = attr.display_rect.height;
    }
    // A failed or zero reading is replaced by 1920x1080, yet the SDK's result is still returned.
    // VX_RGN_OSD_INIT ignores that result and depends on the nonzero size, which becomes the
    // overlays' limit.
    if (s32Ret != 0 || *width == 0 || *height == 0) {
        *width = 1920;
        *height = 1080;
    }
    printf("[%s][%d] ### s32Ret[0x%x], enModId[%d], nChn[%d], wh[%u,%u]\n", __func__, __LINE__,
           unsigned(s32Ret), module, chn, *width, *height);
    return s32Ret;
}

uint32_t region_type(const vx_osd_record* record)
{
    // On the processing target firstTypes is 8, so indexes 0-7 all become OVERLAY. On the video
    // output it is 0, so the single overlay becomes OVERLAYEX.
    return record->info.index < gSettings.firstTypes ? SS_RGN_OVERLAY : SS_RGN_OVERLAYEX;
}

uint32_t overlay_layer(const vx_rgn_obj* object)
{
    // On the processing target handle 5 gives 5 % 8, layer 5, so the eight overlays each have
    // their own layer.
    const vx_osd_record* record = object->pstRgnOsdInfo;
    if (region_type(record) == SS_RGN_OVERLAY)
        return gSettings.firstTypes ? object->handle % gSettings.firstTypes : 0;
    // region_type has already sent indexes below firstTypes the other way, so the subtraction
    // cannot wrap. The test avoids a modulo by zero.
    return gSettings.secondTypes
               ? (record->info.index - gSettings.firstTypes) % gSettings.secondTypes
               : 0;
}

// The date and time now in the item's format.
void format_time(const vx_osd_info* item, char* text, size_t size)
{
    uint32_t format = 0;
    // A time item's text begins with a binary number; memcpy reads it without assuming alignment.
    // Values other than 1 and 2 give the year-first form.
    memcpy(&format, item->text, sizeof format);
    time_t now = time(nullptr);
    struct tm local {};
    // The reentrant call matters: the clock task and a refreshing caller can both be here, since
    // sizing happens outside gRgnOsdlock.
    localtime_r(&now, &local);
    int year = local.tm_year + 1900, month = local.tm_mon + 1, day = local.tm_mday;
    if (format == 1)
        snprintf(text, size, "%02d-%02d-%04d %02d:%02d:%02d", day, month, year, local.tm_hour,
                 local.tm_min, local.tm_sec);
    else if (format == 2)
        snprintf(text, size, "%02d-%02d-%04d %02d:%02d:%02d", month, day, year, local.tm_hour,
                 local.tm_min, local.tm_sec);
    else
        snprintf(text, size, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, local.tm_hour,
                 local.tm_min, local.tm_sec);
}

// The item's text as drawn: at most 127 bytes.
void item_text(const vx_osd_info* item, char text[128])
{
    if (item->type == VX_OSD_TYPE_TIME) {
        format_time(item, text, 128);
        return;
    }
    // The text may fill its 244 bytes without a terminator, so the length is bounded and the
    // terminator added here. The cut counts bytes and can fall inside a UTF-8 character.
    size_t length = strnlen(item->text, 127);
    memcpy(text, item->text, length);
    text[length] = '\0';
}

uint8_t clamp_font_size(uint8_t size)
{
    return size < 10 ? 10 : size > 100 ? 100 : size;
}

int vx_rgn_setbitmap_argb1555(uint32_t handle, uint32_t width, uint32_t height, void* data)
{
    ss_bmp bitmap{SS_RGN_PIXEL_FORMAT_ARGB1555, width, height, data};
    return VX_MPP_RGN_SetBitMap(handle, &bitmap);
}

int draw_text(vx_rgn_obj* object)
{
    const vx_osd_record* record = object->pstRgnOsdInfo;
    const vx_osd_info* item = &record->info;
    // The bitmap takes the size stored in the record, which is also the size the region was
    // created with.
    vx_font_bitmap* bitmap =
        vx_font_create_bitmap(int(record->width), int(record->height), VX_FONT_BITMAP_ARGB1555);
    if (bitmap == nullptr)
        return -1;
    char text[128];
    // A time item is formatted anew on each draw, which is what moves the clock on. With a
    // four-digit year the three formats are 19 characters long, so the size stays the same and the
    // region is kept.
    item_text(item, text);
    VX_FONT_DRAW_UTF8_LINE(text, bitmap, item->fontSize, item->colour, item->outline,
                           item->outlineColour);
    int s32Ret =
        vx_rgn_setbitmap_argb1555(object->handle, record->width, record->height, bitmap->data);
    // Freed whether or not the bitmap was accepted; the result is looked at afterwards.
    vx_font_destory_bitmap(bitmap);
    if (s32Ret != 0 && item->type == VX_OSD_TYPE_TIME)
        printf("[%s][%d] VX_MPP_RGN_SetBitMap_ fail! Handle: %d, s32Ret: 0x%x.\n", __func__,
               __LINE__, object->handle, unsigned(s32Ret));
    return s32Ret;
}

int draw_picture(vx_rgn_obj* object)
{
    // Pictures are written straight into the canvas memory the SDK hands out, then submitted with
    // the update call. A failed load returns before the update, so a half-written canvas is not
    // submitted.
    ss_rgn_canvas_info info{};
    int s32Ret = ot_mpi_rgn_get_canvas_info(object->handle, &info);
    if (s32Ret != 0) {
        printf("[%s][%d] ot_mpi_rgn_get_canvas_info failed! s32Ret: 0x%x.\n", __func__, __LINE__,
               unsigned(s32Ret));
        return s32Ret;
    }
    char path[256];
    vx_osd_bmp_path(&object->pstRgnOsdInfo->info, path);
    vx_rgn_canvas canvas{0, 0, 0, info.virt_addr};
    s32Ret = VX_RGN_UpdateCanvas(path, &canvas, 0, 0, info.size.width, info.size.height,
                                 info.stride, object->rgnAttr.overlay.pixel_format);
    if (s32Ret != 0) {
        printf("[%s][%d] SAMPLE_RGN_UpdateCanvas failed! s32Ret: 0x%x.\n", __func__, __LINE__,
               unsigned(s32Ret));
        return s32Ret;
    }
    s32Ret = ot_mpi_rgn_update_canvas(object->handle);
    if (s32Ret != 0)
        printf("[%s][%d] ot_mpi_rgn_update_canvas failed! s32Ret: 0x%x.\n", __func__, __LINE__,
               unsigned(s32Ret));
    return s32Ret;
}

int vx_rgn_osd_create(vx_rgn_obj* object);

// Attaches a created region, or moves an attached one whose position or alpha changed, then
// draws its picture.
int vx_rgn_osd_refreshattr(vx_rgn_obj* object)
{
    if (object->state == kStateNone) {
        vx_rgn_osd_create(object);
        return -1;
    }
    const vx_osd_info* item = &object->pstRgnOsdInfo->info;
    // Cleared first because the whole structure is compared with memcmp below; a field left unset
    // could pass for a change.
    ss_rgn_chn_attr display{};
    // A disabled item still has an attached region; it is merely hidden.
    display.is_show = item->enable;
    display.type = object->rgnAttr.type;
    display.overlay_chn.point.x = int32_t(item->x);
    display.overlay_chn.point.y = int32_t(item->y);
    display.overlay_chn.fg_alpha = item->alpha;
    display.overlay_chn.bg_alpha = 0;
    display.overlay_chn.layer = overlay_layer(object);
    if (display.type != SS_RGN_OVERLAY && display.type != SS_RGN_OVERLAYEX)
        printf("[%s][%d] VX_RGN_SetOSD_INFO fail! Handle: %d, stRegion.hi_rgn_type: %d error.\n",
               __func__, __LINE__, object->handle, display.type);
    int s32Ret = 0;
    if (object->state == kStateCreated) {
        s32Ret = VX_MPP_RGN_CTRL(object->handle, kRgnAttach, &display);
        if (s32Ret != 0) {
            printf("[%s][%d] HI_MPI_RGN_AttachToChn fail! Handle: %d, s32Ret: 0x%x.\n", __func__,
                   __LINE__, object->handle, unsigned(s32Ret));
            return s32Ret;
        }
        object->chnAttr = display;
        object->state = kStateAttached;
    } else if (memcmp(&display, &object->chnAttr, sizeof display) != 0) {
        s32Ret = VX_MPP_RGN_CTRL(object->handle, kRgnSetDisplay, &display);
        if (s32Ret != 0) {
            printf("[%s][%d] HI_MPI_RGN_SetDisplayAttr fail! Handle: %d, s32Ret: 0x%x.\n", __func__,
                   __LINE__, object->handle, unsigned(s32Ret));
            return s32Ret;
        }
        // Remembered after the SDK has accepted it, so a failed change still differs at the next
        // refresh and is tried again.
        object->chnAttr = display;
    }
    switch (item->type) {
        case VX_OSD_TYPE_TEXT:
        case VX_OSD_TYPE_TIME:
            return draw_text(object);
        case VX_OSD_TYPE_BMP:
            return draw_picture(object);
        default:
            return 0;
    }
}

int vx_rgn_osd_destory(vx_rgn_obj* object)
{
    int s32Ret = 0;
    // The state drops after each successful step. When a step fails, a later call resumes at that
    // step, and an object in kStateNone returns 0 with nothing done.
    if (object->state == kStateAttached) {
        s32Ret = VX_MPP_RGN_CTRL(object->handle, kRgnDetach, nullptr);
        if (s32Ret != 0) {
            printf("[%s][%d] HI_MPI_RGN_DETACH fail! Handle: %d, s32Ret: 0x%x.\n", __func__,
                   __LINE__, object->handle, unsigned(s32Ret));
            return s32Ret;
        }
        object->state = kStateCreated;
    }
    if (object->state == kStateCreated) {
        s32Ret = VX_MPP_RGN_CTRL(object->handle, kRgnDestroy, nullptr);
        if (s32Ret != 0) {
            printf("[%s][%d] HI_MPI_RGN_Destory fail! Handle: %d, s32Ret: 0x%x.\n", __func__,
                   __LINE__, object->handle, unsigned(s32Ret));
            return s32Ret;
        }
        object->state = kStateNone;
    }
    return s32Ret;
}

int vx_rgn_osd_create(vx_rgn_obj* object)
{
    if (object == nullptr || object->pstRgnOsdInfo == nullptr) {
        printf("[%s][%d] pRgnObj == NULL || pRgnObj->pstRgnOsdInfo == NULL\n", __func__, __LINE__);
        return -1;
    }
    if (object->state != kStateNone)
        vx_rgn_osd_destory(object);
    const vx_osd_record* record = object->pstRgnOsdInfo;
    // VX_MPP_RGN_CTRL reads the channel from the object, so it has to be filled in before the
    // attach that vx_rgn_osd_refreshattr performs.
    object->chn = ss_mpp_chn{gSettings.module, 0, 0};
    object->rgnAttr = ss_rgn_attr{};
    object->rgnAttr.type = int32_t(region_type(record));
    object->rgnAttr.overlay.pixel_format = SS_RGN_PIXEL_FORMAT_ARGB1555;
    object->rgnAttr.overlay.bg_color = 0;
    object->rgnAttr.overlay.size = ss_size{record->width, record->height};
    object->rgnAttr.overlay.canvas_num = 2;
    int s32Ret = VX_MPP_RGN_CTRL(object->handle, kRgnCreate, &object->rgnAttr);
    if (s32Ret != 0) {
        printf("[%s][%d] HI_MPI_RGN_Create fail! Handle: %d, s32Ret: 0x%x.\n", __func__, __LINE__,
               object->handle, unsigned(s32Ret));
        object->state = kStateNone;
        return s32Ret;
    }
    // Must be set before the refresh, which attaches in this state and would call back here in
    // kStateNone. If the refresh fails the region stays, and the next refresh carries on from
    // there.
    object->state = kStateCreated;
    s32Ret = vx_rgn_osd_refreshattr(object);
    if (s32Ret != 0)
        printf("[%s][%d] vx_rgn_osd_refreshattr! Handle: %d, s32Ret: 0x%x.\n", __func__, __LINE__,
               object->handle, unsigned(s32Ret));
    return s32Ret;
}

// Stores a record and redraws its overlay, re-creating the region when its size, enable or
// type changed. Under gRgnOsdlock.
int vx_rgn_osd_refresh_rgninfo(vx_rgn_obj* object, const vx_osd_record* record)
{
    std::lock_guard<std::mutex> guard(gRgnOsdlock);
    vx_osd_record* stored = object->pstRgnOsdInfo;
    // Compared before the stored record is overwritten. Position, alpha, text and colours are left
    // out, as vx_rgn_osd_refreshattr can apply them to a live region. An object in kStateNone
    // takes the create path, which retries a creation that failed earlier.
    bool sameRegion = stored->width == record->width && stored->height == record->height &&
                      stored->info.enable == record->info.enable &&
                      stored->info.type == record->info.type && object->state != kStateNone;
    *stored = *record;
    if (sameRegion)
        return vx_rgn_osd_refreshattr(object);
    vx_rgn_osd_destory(object);
    return vx_rgn_osd_create(object);
}

int vx_rgn_osd_refresh(int index, const vx_osd_info* item)
{
    if (item == nullptr) {
        printf("[%s][%d] pstOSDInfo == NULL\n", __func__, __LINE__);
        return -1;
    }
    if (index < 0 || index >= VX_OSD_MAXNUM) {
        printf("[%s][%d] nIndex < 0 || nIndex >= VX_OSD_MAXNUM\n", __func__, __LINE__);
        return -1;
    }
    vx_rgn_obj* object = overlay_object(index);
    if (object == nullptr)
        return 0;
    vx_osd_record record{};
    record.info = *item;
    vx_osd_info* info = &record.info;
    if (info->type == VX_OSD_TYPE_TIME || info->type == VX_OSD_TYPE_TEXT) {
        // Clamped in this branch alone: in a BMP item the fontSize byte is part of the file path,
        // and changing it would alter the file name.
        info->fontSize = clamp_font_size(info->fontSize);
        char text[128];
        item_text(info, text);
        vx_rgn_calc_osd_widthheight(text, info->fontSize, &record.width, &record.height);
    } else {
        // The picture's own size is not read here, so its region takes the full limit.
        record.width = object->maxWidth;
        record.height = object->maxHeight;
    }
    if (record.width > object->maxWidth)
        record.width = object->maxWidth;
    if (record.height > object->maxHeight)
        record.height = object->maxHeight;
    // The caller's index is overwritten because region_type and overlay_layer choose by it.
    info->index = uint8_t(index);
    // The record is changed, not gConfig, so later comparisons are made with what the caller
    // passed. Repeating this step on a stored record changes nothing, which the clock task relies
    // on.
    if (info->alpha == 0)
        info->alpha = 128;
    return vx_rgn_osd_refresh_rgninfo(object, &record);
}

uint32_t overlay_count()
{
    return gSettings.objects < VX_OSD_MAXNUM ? gSettings.objects : VX_OSD_MAXNUM;
}

void vx_rgn_osd_taskproc()
{
    // Zero differs from the current time, so the first enabled round redraws without waiting for a
    // new second.
    time_t lastSecond = 0;
    // The task holds gTaskLock except inside wait_for, so vx_rgn_osd_task_stop waits for a round
    // in progress to finish.
    std::unique_lock<std::mutex> wait(gTaskLock);
    while (gTaskRunning) {
        gTaskWake.wait_for(wait, std::chrono::milliseconds(100));
        if (!gTaskRunning)
            break;
        time_t second = time(nullptr);
        bool enabled;
        {
            std::lock_guard<std::mutex> guard(gRgnOsdCfglock);
            enabled = gConfig.enable != 0;
        }
        // A disabled display leaves lastSecond alone, so its clocks are redrawn at the next poll
        // after it is enabled.
        if (!enabled || second == lastSecond)
            continue;
        for (uint32_t i = 0; i < overlay_count(); i++) {
            vx_rgn_obj* object = overlay_object(int(i));
            if (object == nullptr)
                continue;
            vx_osd_info item;
            {
                // The item is copied and the lock dropped, because vx_rgn_osd_refresh takes
                // gRgnOsdlock again and a std::mutex cannot be locked twice by one thread.
                std::lock_guard<std::mutex> guard(gRgnOsdlock);
                item = object->pstRgnOsdInfo->info;
            }
            // The enable test also screens out cleared records, whose zero type equals
            // VX_OSD_TYPE_TIME.
            if (item.enable && item.type == VX_OSD_TYPE_TIME)
                vx_rgn_osd_refresh(int(i), &item);
        }
        lastSecond = second;
    }
    printf("[%s][%d] exit osd_taskproc !\n", __func__, __LINE__);
}

int vx_rgn_osd_task_start()
{
    // The exchange lets one caller through; a second start gets -1 and leaves the running thread
    // alone.
    if (gTaskRunning.exchange(true))
        return -1;
    try {
        gTask = std::thread(vx_rgn_osd_taskproc);
    } catch (...) {
        // std::thread throws when no thread can be created; the flag is put back so that a later
        // start can succeed.
        gTaskRunning = false;
        return -1;
    }
    return 0;
}

void vx_rgn_osd_task_stop()
{
    {
        // Clearing the flag under the lock means the task cannot test it, miss the notification
        // and then sleep. The caller must hold neither gRgnOsdlock nor gRgnOsdCfglock, since the
        // task may need them before it can be joined.
        std::lock_guard<std::mutex> guard(gTaskLock);
        gTaskRunning = false;
    }
    gTaskWake.notify_all();
    if (gTask.joinable())
        gTask.join();
}

}  // namespace

void vx_rgn_calc_osd_widthheight(const char* text, uint32_t size, uint32_t* width, uint32_t* height)
{
    uint32_t characters = 0;
    const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
    while (*at) {
        // The leading one bits of the first byte give the length of a UTF-8 character: 0xE4 has
        // three, so three bytes count as one character. Plain ASCII and bytes with seven or eight
        // leading ones count as one byte.
        int ones = 0;
        while (ones < 8 && (*at & (0x80u >> ones)))
            ones++;
        int length = (ones == 0 || ones > 6) ? 1 : ones;
        characters++;
        // Testing for the terminator keeps a character cut off at the end from carrying the scan
        // past the string. For 19 characters at size 40 the width is 19 x 42 = 798, rounded up to
        // 800, and the height is 60; empty text gives width 0.
        for (int i = 0; i < length && *at; i++)
            at++;
    }
    *width = (characters * (size + 2) + 3) / 4 * 4;
    *height = ((size * 3 / 2) + 1) & ~1u;
}

uint32_t vx_rgn_get_handleidx(int module, int dev, int chn)
{
    // Results stay within 0-32, so they can index gObjects directly. Encoder device 0 channel 3
    // gives 11, device 1 channel 7 gives 31, and device 1 channel 8 would reach 32 and gives 0.
    if (module == kModVpss)
        return uint32_t(chn) & 7u;
    if (module == kModVenc) {
        // Beyond the table (devices above 0 with high channels) reads as "no object".
        uint32_t index = ((uint32_t(dev) << 4) | (uint32_t(chn) & 15u)) + 8u;
        return index < kVoObject ? index : 0;
    }
    if (module == kModVo)
        return kVoObject;
    return 0;
}

void vx_osd_bmp_path(const vx_osd_info* item, char path[256])
{
    // outline lies at byte 16 of the 272-byte item, so 256 bytes are copied, exactly the size of
    // path. The last byte is forced to NUL, leaving at most 255 characters.
    const size_t offset = offsetof(vx_osd_info, outline);
    memcpy(path, reinterpret_cast<const char*>(item) + offset, sizeof(vx_osd_info) - offset);
    path[sizeof(vx_osd_info) - offset - 1] = '\0';
}

int VX_MPP_RGN_CTRL(uint32_t handle, int operation, void* attributes)
{
    // The index is bounded for the table lookup, while the SDK receives the handle as given.
    // attributes must point to an ss_rgn_attr for create, get and set, and to an ss_rgn_chn_attr
    // for attach and the display operations; destroy and detach ignore it.
    const ss_mpp_chn& chn = gObjects[handle < kObjectCount ? handle : 0].chn;
    switch (operation) {
        case kRgnCreate:
            return ot_mpi_rgn_create(handle, static_cast<const ss_rgn_attr*>(attributes));
        case kRgnDestroy:
            return ot_mpi_rgn_destroy(handle);
        case kRgnGetAttr:
            return ot_mpi_rgn_get_attr(handle, static_cast<ss_rgn_attr*>(attributes));
        case kRgnSetAttr:
            return ot_mpi_rgn_set_attr(handle, static_cast<const ss_rgn_attr*>(attributes));
        case kRgnAttach:
            return ot_mpi_rgn_attach_to_chn(handle, &chn,
                                            static_cast<const ss_rgn_chn_attr*>(attributes));
        case kRgnDetach:
            return ot_mpi_rgn_detach_from_chn(handle, &chn);
        case kRgnSetDisplay:
            return ot_mpi_rgn_set_display_attr(handle, &chn,
                                               static_cast<const ss_rgn_chn_attr*>(attributes));
        case kRgnGetDisplay:
            return ot_mpi_rgn_get_display_attr(handle, &chn,
                                               static_cast<ss_rgn_chn_attr*>(attributes));
        default:
            printf("error!!, handle:%d, id:%d error\n", handle, operation);
            return -1;
    }
}

int VX_MPP_RGN_SetBitMap(uint32_t handle, const ss_bmp* bitmap)
{
    return ot_mpi_rgn_set_bitmap(handle, bitmap);
}

int VX_RGN_OSD_INIT(int module)
{
    if (gRgnInit)
        return -1;
    VX_FONT_INIT();
    if (module == kModVenc)
        gSettings = ModuleSettings{kModVenc, 16, 8, 8};
    else if (module == kModVo)
        gSettings = ModuleSettings{kModVo, 1, 0, 1};
    else
        gSettings = ModuleSettings{kModVpss, 8, 8, 0};
    // Clears the states as well, so no region or clock task may be alive here; VX_RGN_OSD_UNINIT
    // sees to that by stopping first.
    memset(gObjects, 0, sizeof gObjects);
    memset(gRecords, 0, sizeof gRecords);
    memset(&gConfig, 0, sizeof gConfig);
    uint32_t width, height;
    vx_rgn_get_resolution(kModVpss, 0, &width, &height);
    // Records are tied to the processing objects and, below, to the video output. Encoder objects
    // keep a null record, which overlay_object reports as no overlay.
    for (uint32_t i = 0; i < VX_OSD_MAXNUM; i++) {
        vx_rgn_obj* object = vx_rgn_get_obj_handle(kModVpss, 0, int(i));
        object->handle = i;
        object->maxWidth = width;
        object->maxHeight = height;
        object->pstRgnOsdInfo = &gRecords[i];
    }
    vx_rgn_get_resolution(kModVo, 0, &width, &height);
    vx_rgn_obj* vo = &gObjects[kVoObject];
    vo->handle = kVoObject;
    vo->maxWidth = width;
    vo->maxHeight = height;
    vo->pstRgnOsdInfo = &gRecords[0];
    gRgnInit = true;
    gStarted = false;
    return 0;
}

int VX_RGN_OSD_UNINIT()
{
    if (!gRgnInit)
        return -1;
    // The clock task draws text, so it has to be joined before the font module is shut down.
    if (gStarted)
        VX_RGN_OSD_STOP();
    gRgnInit = false;
    VX_FONT_UNINIT();
    printf("[%s][%d] VX_RGN_OSD_UNINIT Exit\n", __func__, __LINE__);
    return 0;
}

int VX_RGN_OSD_START(const vx_osd_config* config)
{
    // A refused start prints the two flags, changes nothing and returns 0.
    if (!gRgnInit || gStarted || config == nullptr) {
        printf("VX_RGN_OSD_START failed, gRgnInit[%d] start[%d]\n", gRgnInit, gStarted);
        return 0;
    }
    {
        std::lock_guard<std::mutex> guard(gRgnOsdCfglock);
        gConfig = *config;
    }
    if (config->enable) {
        for (uint32_t i = 0; i < overlay_count(); i++)
            VX_RGN_OSD_Create(int(i), &config->items[i]);
    }
    // The clock task runs while started, so that a display enabled later ticks too.
    vx_rgn_osd_task_start();
    gStarted = true;
    printf("[%s][%d] VX_RGN_OSD_START \n", __func__, __LINE__);
    return 0;
}

int VX_RGN_OSD_STOP()
{
    if (!gStarted)
        return -1;
    // The task goes first; otherwise a redraw could create a region again after it was destroyed.
    vx_rgn_osd_task_stop();
    for (int i = 0; i < VX_OSD_MAXNUM; i++)
        VX_RGN_OSD_Destory(i);
    gStarted = false;
    return 0;
}

int VX_RGN_OSD_REFRESH_ALL(const vx_osd_config* config)
{
    if (!gStarted || config == nullptr)
        return -1;
    vx_osd_config old;
    {
        std::lock_guard<std::mutex> guard(gRgnOsdCfglock);
        if (memcmp(config, &gConfig, sizeof *config) == 0)
            return 0;
        // The old configuration is kept so that the items can be compared after the lock is
        // released, with no region call made under it.
        old = gConfig;
        gConfig = *config;
    }
    for (uint32_t i = 0; i < overlay_count(); i++) {
        if (!config->enable)
            VX_RGN_OSD_Destory(int(i));
        else if (!old.enable || memcmp(&config->items[i], &old.items[i], sizeof(vx_osd_info)))
            vx_rgn_osd_refresh(int(i), &config->items[i]);
    }
    return 0;
}

int VX_RGN_OSD_REFRESH(int index, const vx_osd_info* items)
{
    if (!gStarted)
        return 0;
    if (items == nullptr || index < -1 || index >= VX_OSD_MAXNUM)
        return -1;
    // For index -1 items is read as an array of eight. For index 3 both bounds are 3 and items[0]
    // is compared with configuration item 3.
    int first = index < 0 ? 0 : index;
    int last = index < 0 ? VX_OSD_MAXNUM - 1 : index;
    bool changed[VX_OSD_MAXNUM] = {};
    {
        std::lock_guard<std::mutex> guard(gRgnOsdCfglock);
        for (int i = first; i <= last; i++) {
            const vx_osd_info* item = &items[i - first];
            if (memcmp(item, &gConfig.items[i], sizeof *item) != 0) {
                gConfig.items[i] = *item;
                // Changes are noted under the lock and drawn after it is released, keeping
                // gRgnOsdCfglock and gRgnOsdlock from being held together.
                changed[i] = true;
            }
        }
    }
    for (int i = first; i <= last; i++)
        if (changed[i])
            vx_rgn_osd_refresh(i, &items[i - first]);
    return 0;
}

int VX_RGN_OSD_Create(int index, const vx_osd_info* item)
{
    return vx_rgn_osd_refresh(index, item);
}

int VX_RGN_OSD_Destory(int index)
{
    if (index < 0 || index >= VX_OSD_MAXNUM)
        return -1;
    std::lock_guard<std::mutex> guard(gRgnOsdlock);
    vx_rgn_obj* object = overlay_object(index);
    if (object == nullptr)
        return -1;
    int s32Ret = vx_rgn_osd_destory(object);
    // Cleared even when the destroy failed. The zero enable keeps the clock task away, and the
    // object's state still tells the next refresh what is left to remove.
    memset(object->pstRgnOsdInfo, 0, sizeof(vx_osd_record));
    return s32Ret;
}
