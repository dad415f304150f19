/*
 * Keeps the on-screen text in step with a status held for each of two screens. Callers set a
 * status and the figures to show; a worker thread polls screen 0, turns its status into a caption,
 * or into a line of live figures for the debug status, and hands the text to the codec manager as
 * region data. Some captions are timed and move on to another status by themselves. Init must come
 * first, because it loads the parameters the captions depend on before it starts the thread, and
 * CleanUp ends that thread.
 */
#include "VXGuiMng.h"

#include "TimeMs.h"
#include "VXCodecMng.h"
#include "VXNetCfgMng.h"
#include "vx_exec.h"
#include "vx_log.h"
#include "vx_misc.h"
#include "vx_param.h"
#include "vx_param_env.h"
#include "vx_param_items.h"

#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <type_traits>

namespace {

const char* const kLogger = "sys.guimng";

const char* const kBlank = "     ";
// The dot patterns of the animated captions, one per pass.
const char* const dots[4] = {"     ", ".    ", ". .  ", ". . ."};

const char* const kRxVersion = "v1.0.0.0";

// The kinds of hand-over (not used by the OSD).
enum { kKindCaption = 17, kKindClear = 18, kKindRedraw = 25, kKindRedrawAgain = 26 };

// These times are compared once per pass, so a caption ends at the first pass at or after its
// limit, not exactly on it.
const uint64_t kFailShownMs = 10000;
const uint64_t kSuccessShownMs = 2000;
const uint64_t kVideoCheckMs = 1000;
const useconds_t kPassStepUs = 100000;  // the pass period is slept in steps, to stop quickly
const int kPassSteps = 10;              // 1 s
const int kAnimationSteps = 2;          // 200 ms more after an animated caption

// Decides both whether dots are appended to the caption and whether the thread waits the extra
// steps after drawing it.
bool animated(int status)
{
    return status == VX_OSD_STATUS_NO_SOURCE || status == VX_OSD_STATUS_LINKING ||
           status == VX_OSD_STATUS_PAIRING || status == VX_OSD_STATUS_UNSUPPORTED;
}

// Must agree with the timed cases in GuiStatusProc: a status handled there but missing here would
// be measured from an old start time.
bool timed(int status)
{
    return status == VX_OSD_STATUS_VIDEO || status == VX_OSD_STATUS_PAIRING_FAIL ||
           status == VX_OSD_STATUS_PAIRING_TIMEOUT || status == VX_OSD_STATUS_PAIRING_SUCCESS;
}

// A logo type outside 0 to 2 gets the caption without a name.
const char* linkingCaption(uint8_t logoType)
{
    switch (logoType) {
        case 0:
            return "TAVO Linking";
        case 1:
            return "VEXMOR Linking ";
        case 2:
            return "FALCOT KIRN Linking ";
        default:
            return "Linking";
    }
}

// The caption of a status without its own text; null for a status that has none.
const char* caption(int status, uint8_t logoType)
{
    switch (status) {
        case VX_OSD_STATUS_CLEAR:
        case VX_OSD_STATUS_VIDEO:
        case VX_OSD_STATUS_BLANK:
            return kBlank;
        case VX_OSD_STATUS_NO_SOURCE:
            return "Please check video source";
        case VX_OSD_STATUS_LINKING:
            return linkingCaption(logoType);
        case VX_OSD_STATUS_PAIRING:
            return "Pairing ";
        case VX_OSD_STATUS_PAIRING_FAIL:
            return "Pairing Fail";
        case VX_OSD_STATUS_PAIRING_TIMEOUT:
            return "Pairing Timeout";
        case VX_OSD_STATUS_UPGRADING:
            return "Upgrading ......";
        case VX_OSD_STATUS_UPGRADING_LOGO:
            return "Upgrading Logo ......";
        case VX_OSD_STATUS_PAIRING_SUCCESS:
            return "Pairing Successed";
        case VX_OSD_STATUS_UNSUPPORTED:
            return "Input video source is not supported";
        default:
            return nullptr;
    }
}

// Has to pass before m_stGui or m_stRgnInfo is indexed with the number.
bool badScreen(int screen)
{
    if (screen == 0 || screen == 1)
        return false;
    VX_LOG(kLogger, VX_LOG_ERROR, "param error!");
    return true;
}

// Copies a NUL-terminated text, cut to size - 1 bytes.
void copyText(char* destination, size_t size, const std::string& source)
{
    // The size must be at least 1, since size - 1 would wrap round for 0. With a size of 8, a text
    // of 10 characters keeps its first 7 and the NUL.
    const size_t length = std::min(source.size(), size - 1);
    memcpy(destination, source.data(), length);
    destination[length] = '\0';
}

// Takes the size from the array itself; a plain pointer does not match and needs the size given.
template <size_t N>
void copyText(char (&destination)[N], const std::string& source)
{
    copyText(destination, N, source);
}

// A caller's text, read up to its NUL or the size of the field it goes to.
std::string callerText(const void* data, size_t size)
{
    // The data needs no NUL if it fills the field: strnlen stops at the size, and copyText then
    // drops the last character to make room for its own.
    const char* text = static_cast<const char*>(data);
    return std::string(text, strnlen(text, size));
}

// The version caption "RX:%s TX:%s", cut to the field.
template <size_t N>
void setVersion(char (&caption)[N], const std::string& rx, const std::string& tx)
{
    copyText(caption, "RX:" + rx + " TX:" + tx);
}

}  // namespace

CVXGuiMng::CVXGuiMng() : CThread(0, 0, 0, "GuiStatusProc") {}

int CVXGuiMng::Init()
{
    if (m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already inited");
        return 1;
    }
    // The order matters: the sync may rewrite the stored logo type, and GuiparamInit then reads
    // the value that linkingCaption will use.
    GuiLogotypeSync();
    GuiparamInit();
    for (GuiManager& manager : m_stGui) {
        manager.enStatus = VX_OSD_STATUS_LINKING;
        ReSet(&manager);
    }
    m_u8Inited = 1;
    // Started last, so the first pass finds the status, the logo type and the texts already set.
    CreateThread(0);
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXGuiMng Init OK");
    return 1;
}

int CVXGuiMng::CleanUp()
{
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "not inited");
        return 1;
    }
    // Cleared before the thread is ended, so a second CleanUp returns at the check above.
    m_u8Inited = 0;
    DestroyThread(1, 1);
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXGuiMng CleanUp OK");
    return 1;
}

int CVXGuiMng::GuiGetInitStatus()
{
    return m_u8Inited;
}

int CVXGuiMng::GuiSetStatus(int screen, VX_OSD_STATUS_E status)
{
    if (badScreen(screen))
        return -1;
    std::atomic<int32_t>& current = m_stGui[screen].enStatus;
    int32_t seen = current.load();
    // A failed exchange reloads seen, so the debug check is repeated against whatever another
    // thread has just set. A plain store could overwrite a debug status set in between. A refused
    // change returns 0 like an accepted one.
    do {
        if (seen == VX_OSD_STATUS_DEBUG && status != VX_OSD_STATUS_CLEAR)
            return 0;  // the debug line stays until it is cleared
    } while (!current.compare_exchange_weak(seen, int32_t(status)));
    return 0;
}

int CVXGuiMng::GuiGetStatus(int screen, VX_OSD_STATUS_E* status)
{
    if (status == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "param error!");
        return -1;
    }
    if (badScreen(screen))
        return -1;
    *status = VX_OSD_STATUS_E(m_stGui[screen].enStatus.load());
    return 0;
}

int CVXGuiMng::GuiSetInfo(int screen, OsdInfoType item, void* data)
{
    if (badScreen(screen))
        return -1;
    if (data == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "param error! cmd:%d", int(item));
        return -1;
    }
    GuiManager& manager = m_stGui[screen];
    // Reads as many bytes as the field's value type has, so data must point to a value of that
    // type. Going through memcpy means the pointer need not be aligned; the field is then assigned
    // in one go.
    auto copy = [data](auto& field) {
        typename std::remove_reference<decltype(field)>::type::value_type value;
        memcpy(&value, data, sizeof(value));
        field = value;
    };
    switch (item) {
        case OSD_INFO_LOSS:
            copy(manager.f32Loss);
            break;
        case OSD_INFO_ITEM1:
            copy(manager.s32Item1);
            break;
        case OSD_INFO_DROPPED_FRAMES:
            copy(manager.s32DropFrame);
            break;
        case OSD_INFO_ITEM3:
            copy(manager.s32Item3);
            break;
        case OSD_INFO_CHANNEL:
            copy(manager.u32Channel);
            break;
        case OSD_INFO_RSSI_24G:
            copy(manager.s32Rssi);
            break;
        case OSD_INFO_MCS:
            copy(manager.u32Mcs);
            break;
        case OSD_INFO_ITEM7: {
            // Text fields are written under m_textLock throughout this class, while the numbers
            // are assigned without it.
            std::lock_guard<std::mutex> lock(m_textLock);
            copyText(manager.szItem7, callerText(data, sizeof(manager.szItem7)));
            break;
        }
        case OSD_INFO_TX_VERSION: {
            std::lock_guard<std::mutex> lock(m_textLock);
            const std::string tx = callerText(data, sizeof(manager.szVersion));
            if (tx != manager.szRxVersion)
                setVersion(manager.szVersion, manager.szRxVersion, tx);
            break;
        }
        case OSD_INFO_VIDEO_PRESENT:
            copy(manager.s32VideoPresent);
            break;
        default:
            VX_LOG(kLogger, VX_LOG_ERROR, "error type!");
            break;
    }
    return 0;
}

int CVXGuiMng::GuiLogotypeSync()
{
    vx_param_userinfo_t user = {};
    if (vx_param_get(VX_PARAM_GROUP_DEVICE, EM_USER_PARAM_INFO, &user, sizeof(user)) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_param_get EM_USER_PARAM_INFO error!");
        return -1;
    }
    // Nothing is written when the type is already 1, so later starts leave the parameters and the
    // boot environment alone.
    if (user.logotype == 1)
        return 0;
    user.logotype = 1;
    // The whole record goes back with one field changed, which is why it was read first. If this
    // write fails, the environment is not changed either.
    if (vx_param_set(VX_PARAM_GROUP_DEVICE, EM_USER_PARAM_INFO, &user, sizeof(user)) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_param_set EM_USER_PARAM_INFO error!");
        return -1;
    }
    const std::string logo = std::to_string(user.logotype);
    vx_exec_argv({"fw_setenv", "pclogo", logo});
    vx_exec_argv({"fw_setenv", "logo", logo});
    return 0;
}

void CVXGuiMng::GuiparamInit()
{
    vx_param_userinfo_t user = {};
    if (vx_param_get(VX_PARAM_GROUP_DEVICE, EM_USER_PARAM_INFO, &user, sizeof(user)) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "vx_param_get EM_USER_PARAM_INFO error!");
        return;
    }
    // Both screens get the logo type, but the figures and texts below are set for screen 0 only.
    // If the read above failed, none of them is touched.
    for (GuiManager& manager : m_stGui)
        manager.u8LogoType = uint8_t(user.logotype);
    GuiManager& manager = m_stGui[0];
    manager.u32Channel = 36;
    // Starting values, shown in the debug line until a reading succeeds or a caller supplies one.
    manager.s32Rssi = -100;
    manager.s8Rssi2 = -100;
    manager.u32Mcs = 0;
    manager.f32Loss = 0;
    manager.s32Item1 = 0;
    manager.s32DropFrame = 0;
    manager.s32VideoPresent = 0;
    manager.s32Item3 = 0;
    char country[VX_PARAM_ENV_TEXT];
    // Looked up before the lock is taken, so the lock is held only while the texts are copied.
    vx_param_env_country(country);
    std::lock_guard<std::mutex> lock(m_textLock);
    copyText(manager.szItem7, vx_param_env_is_ru(country) ? "QRT_" : "VXN_");
    copyText(manager.szRxVersion, kRxVersion);
    setVersion(manager.szVersion, kRxVersion, kRxVersion);
}

// An unreadable variable and an unknown name both log an error and return 0, the same number as
// the first name, so a caller cannot tell them apart by the result.
int CVXGuiMng::GuiChecklogo()
{
    char logo[32] = {};
    if (vx_env_param_get("logo=", logo, sizeof(logo)) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "get vx_env_param_get error");
        return 0;
    }
    if (strcmp(logo, "tavo") == 0)
        return 0;
    if (strcmp(logo, "vexmor") == 0)
        return 1;
    if (strcmp(logo, "russian") == 0)
        return 2;
    VX_LOG(kLogger, VX_LOG_ERROR, "--- error: no logo.rcc for qt");
    return 0;
}

// The length may include the terminating NUL, as the calls in GuiStatusProc do with strlen + 1.
// The text stays in m_stRgnInfo afterwards, and the redraw statuses depend on that.
int CVXGuiMng::GuiSendData(int screen, int, const void* data, int length)
{
    if (badScreen(screen))
        return -1;
    if (data == nullptr || length < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "param error!");
        return -1;
    }
    _VX_RGN_INFO_S& info = m_stRgnInfo[screen];
    info.valid = 1;
    const size_t size = std::min(size_t(length), sizeof(info.text) - 1);
    // memmove also copes with a caller that passes the region's own text back in.
    memmove(info.text, data, size);
    info.text[size] = '\0';
    return CVXCodecMng::instance()->SetRgnData(&info);
}

// With no last status, the next pass treats the current status as new and draws it at once,
// whatever time it had left. The dots start again from the first pattern.
void CVXGuiMng::ReSet(GuiManager* manager)
{
    manager->enLastStatus = VX_OSD_STATUS_NONE;
    manager->u8Shown = 0;
    manager->u8Dots = 0;
    manager->u64Time = 0;
}

// The readings start from the stored values, so one that fails leaves the last known figure on the
// line. Channel and signal readings are stored back only when their call returned 0.
void CVXGuiMng::debugLine(GuiManager& manager, char* text, size_t size)
{
    CVXNetCfgMng* netcfg = CVXNetCfgMng::instance();
    uint32_t channel = manager.u32Channel;
    if (netcfg->GetChannel(&channel) == 0)
        manager.u32Channel = channel;
    int mode = 0;
    netcfg->GetTransMode(&mode);
    // Applied after the channel has been stored, so only the printed number changes and
    // manager.u32Channel keeps 100.
    if (mode == 0 && channel == 100)
        channel = 104;
    int rssi = manager.s32Rssi;
    if (netcfg->GetRssi(&rssi) == 0)
        manager.s32Rssi = rssi;
    signed char rssi2 = manager.s8Rssi2;
    if (netcfg->GetRssi2(&rssi2) == 0)
        manager.s8Rssi2 = rssi2;
    // Asked outside the text lock: another manager's call.
    char ip[sizeof(manager.szLocalIp)] = {};
    netcfg->GetLocalIp(ip, sizeof(ip));
    // The text is terminated here whatever the call wrote. The line below prints this local copy
    // and so needs no lock.
    ip[sizeof(ip) - 1] = '\0';
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        memcpy(manager.szLocalIp, ip, sizeof(ip));
    }
    unsigned char load = 0;
    netcfg->GetChanLoad(&load);
    if (mode == 1) {
        double rate = 0;
        netcfg->GetLostRate(&rate);
        snprintf(
            text, size,
            "ch:%d 2.4G_rssi:%d 5G_rssi2:%d 5G_mcs:%d dropFrame:%d, %.2f \n ip:%s chanload: %d",
            int(channel), rssi, int(rssi2), int(manager.u32Mcs), int(manager.s32DropFrame), rate,
            ip, int(load));
    } else {
        // In this mode the loss comes from the stored fraction and is printed as a percentage:
        // 0.25 appears as 25.00. In mode 1 the rate from GetLostRate is printed unscaled.
        uint32_t mcs = manager.u32Mcs;
        netcfg->GetRxMcs(&mcs);
        manager.u32Mcs = mcs;
        snprintf(
            text, size,
            "ch:%d 2.4G_rssi:%d 5G_rssi2:%d 5G_mcs:%d dropFrame:%d, %.2f \n ip: %s chanload: %d",
            int(channel), rssi, int(rssi2), int(mcs), int(manager.s32DropFrame),
            double(manager.f32Loss) * 100, ip, int(load));
    }
}

// One pass for one screen: first let a timed status expire, then choose the text, then send it.
// Returns 0 also when there was nothing to draw, and -1 for a bad screen or a failed send.
int CVXGuiMng::GuiStatusProc(int screen)
{
    if (badScreen(screen))
        return -1;
    GuiManager& manager = m_stGui[screen];
    const uint64_t now = uint64_t(GetMonoTimeMs());
    // Read once, so the whole pass works on one value even if a caller sets another status
    // meanwhile.
    int32_t status = manager.enStatus;
    // A timed status moves on once its time is over; it moves only when no caller has set
    // another status meanwhile.
    auto expire = [&manager, &status](int32_t next) {
        // On success expected still equals status, and the pass goes on with next. On failure it
        // holds the caller's newer status, which is then drawn in this same pass.
        int32_t expected = status;
        manager.enStatus.compare_exchange_strong(expected, next);
        status = expected == status ? next : expected;
    };
    // Only an unchanged status can expire; a new one goes straight to drawing, and its time starts
    // there.
    if (status == manager.enLastStatus) {
        const uint64_t shown = now - manager.u64Time;
        switch (status) {
            case VX_OSD_STATUS_PAIRING_FAIL:
            case VX_OSD_STATUS_PAIRING_TIMEOUT:
                if (shown < kFailShownMs)
                    return 0;
                expire(VX_OSD_STATUS_LINKING);
                break;
            case VX_OSD_STATUS_PAIRING_SUCCESS:
                if (shown < kSuccessShownMs)
                    return 0;
                expire(VX_OSD_STATUS_VIDEO);
                break;
            case VX_OSD_STATUS_VIDEO:
                if (shown < kVideoCheckMs)
                    return 0;
                // With video present the status stays and its second starts over, so the blank
                // caption is sent again about once a second. Without it, the caption asking for a
                // source follows. A pairing success thus shows for 2 s, then counts as video, and
                // is checked 1 s later.
                expire(manager.s32VideoPresent ? VX_OSD_STATUS_VIDEO : VX_OSD_STATUS_NO_SOURCE);
                break;
            default:
                break;  // drawn again: the animation steps, the debug line is read again
        }
    }

    _VX_RGN_INFO_S& info = m_stRgnInfo[screen];
    char text[sizeof(info.text)];
    int kind = kKindCaption;
    if (status == VX_OSD_STATUS_DEBUG) {
        debugLine(manager, text, sizeof(text));
    } else if (status == VX_OSD_STATUS_KEEP) {
        manager.enLastStatus = status;  // the screen stays as it is
        return 0;
    } else if (status == VX_OSD_STATUS_REDRAW || status == VX_OSD_STATUS_REDRAW_AGAIN) {
        kind = status == VX_OSD_STATUS_REDRAW ? kKindRedraw : kKindRedrawAgain;
        // Works because GuiSendData left the last text in the region record.
        memcpy(text, info.text, sizeof(text));  // the current text, sent again
        text[sizeof(text) - 1] = '\0';
    } else if (const char* shownText = caption(status, manager.u8LogoType)) {
        copyText(text, shownText);
    } else {
        VX_LOG(kLogger, VX_LOG_DEBUG, "--- reminder status(%d) error", int(status));
        return 0;
    }

    // The blank text is sent once, and only if something is shown. When sending fails, u8Shown
    // stays set, so the next pass tries again.
    if (status == VX_OSD_STATUS_CLEAR) {
        if (manager.u8Shown) {
            if (GuiSendData(screen, kKindClear, kBlank, int(strlen(kBlank)) + 1) != 0) {
                VX_LOG(kLogger, VX_LOG_ERROR, "vx_send_to_qt error!");
                return -1;
            }
            manager.u8Shown = 0;
        }
        manager.enLastStatus = status;
        return 0;
    }
    // The time restarts with each drawing, not only when the status changes; this is what makes
    // the video check repeat.
    if (timed(status))
        manager.u64Time = now;
    manager.enLastStatus = status;
    if (animated(status)) {
        // The joined string is complete before it is copied, so text can be both source and
        // target. The patterns are all five characters long, which keeps the caption's length
        // constant while the dots move. The counter wraps from 255 to 0 without a jump, as 256 is
        // a multiple of 4.
        copyText(text, std::string(text) + " " + dots[manager.u8Dots % 4]);
        manager.u8Dots = uint8_t(manager.u8Dots + 1);
    }
    if (GuiSendData(screen, kind, text, int(strlen(text)) + 1) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "--- vx_send_to_qt error");
        // Forgets the status recorded above; otherwise a failed pairing caption, for example,
        // would not be tried again until its 10 s had passed.
        ReSet(&manager);
        return -1;
    }
    manager.u8Shown = 1;
    return 0;
}

// Only screen 0 is drawn by this thread; the status of screen 1 is stored but not polled here.
void CVXGuiMng::ThreadProc()
{
    // Linux allows 15 characters for a thread name; this one has 13.
    prctl(PR_SET_NAME, "GuiStatusProc", 0, 0, 0);
    while (m_bRunning) {
        GuiStatusProc(0);
        // Uses the status just drawn, so an animated caption gets 12 steps, about 1.2 s per dot
        // pattern, and the others get 10.
        const int steps = kPassSteps + (animated(m_stGui[0].enLastStatus) ? kAnimationSteps : 0);
        // The flag is tested before each step, so a stop request waits for about one step of 100
        // ms at most, not for the whole period.
        for (int step = 0; step < steps && m_bRunning; ++step)
            usleep(kPassStepUs);
    }
    ReSet(&m_stGui[0]);
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXGuiMng ThreadProc exit");
}
