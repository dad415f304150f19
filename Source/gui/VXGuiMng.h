#ifndef VXGUIMNG_H
#define VXGUIMNG_H

#include "Singleton.h"

// What one status screen shows.
enum VX_OSD_STATUS_E {
    VX_OSD_STATUS_CLEAR = 0,
    VX_OSD_STATUS_NO_SOURCE = 1,
    VX_OSD_STATUS_LINKING = 2,
    VX_OSD_STATUS_VIDEO = 4,
    VX_OSD_STATUS_PAIRING = 5,
    VX_OSD_STATUS_PAIRING_FAIL = 6,
    VX_OSD_STATUS_PAIRING_TIMEOUT = 7,
    VX_OSD_STATUS_UPGRADING = 8,
    VX_OSD_STATUS_UPGRADING_LOGO = 9,
    VX_OSD_STATUS_DEBUG = 10,
    VX_OSD_STATUS_PAIRING_SUCCESS = 13,
    VX_OSD_STATUS_NONE = 14,
    VX_OSD_STATUS_UNSUPPORTED = 15,
    VX_OSD_STATUS_BLANK = 16,
};

// The values other managers hand to a screen (GuiSetInfo).
enum OsdInfoType {
    OSD_INFO_LOSS = 0,
    OSD_INFO_ITEM1 = 1,
    OSD_INFO_DROPPED_FRAMES = 2,
    OSD_INFO_ITEM3 = 3,
    OSD_INFO_CHANNEL = 4,
    OSD_INFO_RSSI_24G = 5,
    OSD_INFO_MCS = 6,
    OSD_INFO_ITEM7 = 7,
    OSD_INFO_TX_VERSION = 8,
    OSD_INFO_VIDEO_PRESENT = 9,
};

// The receiver's status screens.
class CVXGuiMng : public CVXSingleton<CVXGuiMng> {
public:
    // 1 (also when already inited).
    int Init();
    // 1 (also when not inited).
    int CleanUp();
    // The initialised flag.
    int GuiGetInitStatus();
    // 0, or -1 ("param error!") for a screen other than 0 or 1.
    int GuiSetStatus(int screen, VX_OSD_STATUS_E status);
    // 0, or -1 for a bad screen or null data.
    int GuiSetInfo(int screen, OsdInfoType item, void* data);

private:
    friend class CVXSingleton<CVXGuiMng>;
    CVXGuiMng() = default;
    ~CVXGuiMng() = default;

    unsigned char m_u8Inited = 0;
};

#endif
