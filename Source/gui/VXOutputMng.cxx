#include "VXOutputMng.h"

#include "vx_board.h"
#include "vx_log.h"
#include "vx_misc.h"

#include <fcntl.h>

namespace {

const char* const kLogger = "gui.output";
const char* const kDevice = "/dev/gs2972";

// Requests of the serializer's driver.
constexpr unsigned long kInsertPayload = 0x1001;  // argument: the video mode itself
constexpr unsigned long kReadPayload = 0x1002;    // argument: the video mode itself
constexpr unsigned long kSetRate = 0x1004;        // argument: pointer to the rate record
constexpr unsigned long kSetTrigger = 0x1005;     // argument: the trigger value itself

// The rate request's record: 0, then 1 for the 3G rate.
struct Gs2972Rate {
    uint32_t u32Reserved;
    uint32_t u32Rate3G;
};
static_assert(sizeof(Gs2972Rate) == 8, "the rate record is two 32-bit words");

constexpr VX_VI_MODE_E kModeNone = 0;
constexpr VX_VI_MODE_E kMode1080P60 = 15;
constexpr VX_VI_MODE_E kMode1080P5994 = 16;
constexpr VX_VI_MODE_E kMode1080P50 = 46;
constexpr VX_VI_MODE_E kModeAtStart = 70;

// The serializer's power/reset line.
constexpr int kResetGpioGroup = 4;
constexpr int kResetGpioBit = 5;

// Whether the serializer carries the mode: 13 to 22, 34 to 57.
bool HasSdiRate(VX_VI_MODE_E enViMode)
{
    return (enViMode >= 13 && enViMode <= 22) || (enViMode >= 34 && enViMode <= 57);
}

bool Is3GMode(VX_VI_MODE_E enViMode)
{
    return enViMode == kMode1080P60 || enViMode == kMode1080P5994 || enViMode == kMode1080P50;
}

// The mode last applied, kept for the whole process.
VX_VI_MODE_E s_enLastViMode = kModeAtStart;

}  // namespace

int CVXOutputMng::Init()
{
    _Gs2972_Open();
    return 1;
}

int CVXOutputMng::CleanUp()
{
    _Gs2972_Close();
    return 1;
}

int CVXOutputMng::SetGs2972Handle(VX_VI_MODE_E enViMode)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "-------gs2972-----ext_res = %d------------\n", enViMode);
    if (m_s32Fd <= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "gs2972(fd:%d) no init!!!", m_s32Fd);
        return 0;
    }
    if (enViMode == s_enLastViMode)
        return 1;
    s_enLastViMode = enViMode;
    if (m_u8ClearLastFrame == 0 && enViMode == kModeNone) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "doesn't change gs2972");
        return 1;
    }
    VX_VI_MODE_E enApplied = enViMode == kModeNone ? kMode1080P60 : enViMode;
    // A mode the serializer cannot carry gets no payload identifier.
    if (_SetGs2972Res(enApplied) == 0)
        return 0;
    _SetGs2972Payload(enApplied);
    _GetGs2972Payload(enApplied);
    return 1;
}

void CVXOutputMng::SetGs2972Trigger(uint8_t u8Trigger)
{
    if (u8Trigger == m_u8Trigger)
        return;
    VX_LOG(kLogger, VX_LOG_DEBUG, "trigger set %d", u8Trigger);
    vx_dev_ioctl(m_s32Fd, kSetTrigger, u8Trigger);
    m_u8Trigger = u8Trigger;
}

void CVXOutputMng::SetFreezeStatus(uint8_t u8ClearLastFrame)
{
    m_u8ClearLastFrame = u8ClearLastFrame;
    VX_LOG(kLogger, VX_LOG_DEBUG, "m_u8ClearLastFrame = %d------------", u8ClearLastFrame);
}

int CVXOutputMng::Reset(int value)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "set Gs2972 Power #####GPIO:%d %d, value : %d", kResetGpioGroup,
           kResetGpioBit, value);
    // The GPIO controller takes the pin's level at the pin's own bit.
    const int s32Mask = 1 << kResetGpioBit;
    vx_gpio_set(kResetGpioGroup, s32Mask, value != 0 ? s32Mask : 0);
    return 1;
}

void CVXOutputMng::_Gs2972_Open()
{
    m_s32Fd = vx_dev_open(kDevice, O_RDWR);
}

void CVXOutputMng::_Gs2972_Close()
{
    if (m_s32Fd > 0)
        vx_dev_close(m_s32Fd);
    m_s32Fd = -1;
}

void CVXOutputMng::_SetGs2972Payload(VX_VI_MODE_E enViMode)
{
    if (m_s32Fd < 0)
        return;
    vx_dev_ioctl(m_s32Fd, kInsertPayload, static_cast<unsigned long>(enViMode));
    VX_LOG(kLogger, VX_LOG_DEBUG, "--- INSERT_PAYLOAD ext_res=%d", enViMode);
}

void CVXOutputMng::_GetGs2972Payload(VX_VI_MODE_E enViMode)
{
    vx_dev_ioctl(m_s32Fd, kReadPayload, static_cast<unsigned long>(enViMode));
}

int CVXOutputMng::_SetGs2972Res(VX_VI_MODE_E enViMode)
{
    Gs2972Rate stRate = {0, Is3GMode(enViMode) ? 1u : 0u};
    vx_dev_ioctl(m_s32Fd, kSetRate, reinterpret_cast<unsigned long>(&stRate));
    if (!HasSdiRate(enViMode)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "_SetGs2972Res failed!!!, nosupport vimode:%d", enViMode);
        return 0;
    }
    return 1;
}
