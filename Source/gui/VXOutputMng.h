#ifndef VXOUTPUTMNG_H
#define VXOUTPUTMNG_H

// The receiver's SDI output: a GS2972 serializer behind the SoC's BT.1120 output, driven through
// its driver's device "/dev/gs2972" (vx_board.h).
//
// The codec manager hands over the video mode of the decoded stream (SetGs2972Handle); the
// manager sets the serializer's rate and inserts the mode as payload identifier, once per new
// mode: the mode last applied is kept for the whole process (70 at start, so that the first
// mode is applied). Mode 0 (no input) keeps the serializer as it is while the last frame is to
// stay on screen (SetFreezeStatus 0), and sets it up as 1080p60 otherwise. The HDR trigger of
// the transmitter's keep-alive goes to the driver when it changes (SetGs2972Trigger).
//
// Called from the codec manager's and the session manager's threads; the members are single
// words and no lock is taken. The driver's results are not examined.

#include "Singleton.h"
#include "vx_input_info.h"

#include <stdint.h>

class CVXOutputMng : public CVXSingleton<CVXOutputMng> {
public:
    // Opens the serializer's device (a failed open leaves it closed, silently). 1.
    int Init();
    // Closes the device. 1.
    int CleanUp();
    // Applies a new video mode: 1, or 0 when the device is not open or the mode has no SDI
    // rate (then only the rate request {0, 0} is sent).
    int SetGs2972Handle(VX_VI_MODE_E enViMode);
    // Sends a changed HDR trigger value to the driver.
    void SetGs2972Trigger(uint8_t u8Trigger);
    // 0: the last frame stays on the output when the input goes away.
    void SetFreezeStatus(uint8_t u8ClearLastFrame);
    // Drives the serializer's power/reset line (GPIO group 4, bit 5) to value. 1.
    int Reset(int value);

private:
    friend class CVXSingleton<CVXOutputMng>;
    CVXOutputMng() = default;
    ~CVXOutputMng() = default;

    void _Gs2972_Open();
    void _Gs2972_Close();
    void _SetGs2972Payload(VX_VI_MODE_E enViMode);
    void _GetGs2972Payload(VX_VI_MODE_E enViMode);
    // Sends the mode's rate; 1, or 0 for a mode without one (logged).
    int _SetGs2972Res(VX_VI_MODE_E enViMode);

    uint8_t m_u8ClearLastFrame = 2;
    int m_s32Fd = -1;
    uint8_t m_u8Trigger = 0;
};

#endif
