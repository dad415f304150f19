#ifndef VXGUIMNG_H
#define VXGUIMNG_H

// The receiver's status screens: the text shown over the video.
//
// Other managers only set a screen's status (GuiSetStatus) and a few values (GuiSetInfo); the
// thread "GuiStatusProc" turns screen 0's status into a caption once a second (one pass,
// GuiStatusProc), animates the captions that wait for something with dots, lets the timed
// messages expire and hands the text to the decoder-side OSD through the codec manager.
//
// Timed statuses: pairing failed or timed out show 10 s, then linking; pairing succeeded shows
// 2 s, then video; video is tested every second against the video-present flag and becomes
// "Please check video source" without it (and back). The debug line stays until a status 0.
// Status 3 keeps the screen as it is; 11 and 12 send the screen's current text again.
//
// Threads: the setters run on the session, Wi-Fi, MCU and codec managers' threads, the pass on
// the status thread. Statuses, counters and values are atomics, each written whole; a pass may
// see a change one pass late. The texts of information items 7 and 8 are guarded by a lock.

#include "Singleton.h"
#include "Thread.h"
#include "vx_codec_info.h"

#include <stdint.h>

#include <atomic>
#include <mutex>

// What one status screen shows.
enum VX_OSD_STATUS_E {
    VX_OSD_STATUS_CLEAR = 0,
    VX_OSD_STATUS_NO_SOURCE = 1,
    VX_OSD_STATUS_LINKING = 2,
    VX_OSD_STATUS_KEEP = 3,
    VX_OSD_STATUS_VIDEO = 4,
    VX_OSD_STATUS_PAIRING = 5,
    VX_OSD_STATUS_PAIRING_FAIL = 6,
    VX_OSD_STATUS_PAIRING_TIMEOUT = 7,
    VX_OSD_STATUS_UPGRADING = 8,
    VX_OSD_STATUS_UPGRADING_LOGO = 9,
    VX_OSD_STATUS_DEBUG = 10,
    VX_OSD_STATUS_REDRAW = 11,
    VX_OSD_STATUS_REDRAW_AGAIN = 12,
    VX_OSD_STATUS_PAIRING_SUCCESS = 13,
    VX_OSD_STATUS_NONE = 14,  // nothing shown yet
    VX_OSD_STATUS_UNSUPPORTED = 15,
    VX_OSD_STATUS_BLANK = 16,
};

// The values other managers hand to a screen (GuiSetInfo).
enum OsdInfoType {
    OSD_INFO_LOSS = 0,            // float
    OSD_INFO_ITEM1 = 1,           // int
    OSD_INFO_DROPPED_FRAMES = 2,  // int
    OSD_INFO_ITEM3 = 3,           // int
    OSD_INFO_CHANNEL = 4,         // unsigned
    OSD_INFO_RSSI_24G = 5,        // int, dBm
    OSD_INFO_MCS = 6,             // unsigned
    OSD_INFO_ITEM7 = 7,           // text
    OSD_INFO_TX_VERSION = 8,      // text
    OSD_INFO_VIDEO_PRESENT = 9,   // int
};

class CVXGuiMng : public CVXSingleton<CVXGuiMng>, public CThread {
public:
    // One output screen.
    struct GuiManager {
        std::atomic<uint32_t> u32Channel{0};
        std::atomic<int32_t> s32Rssi{0};  // 2.4 GHz, dBm
        std::atomic<int8_t> s8Rssi2{0};   // 5 GHz, dBm
        std::atomic<uint32_t> u32Mcs{0};
        std::atomic<float> f32Loss{0};
        std::atomic<int32_t> s32Item1{0};
        std::atomic<int32_t> s32DropFrame{0};
        char szItem7[32] = {};
        char szVersion[32] = {};  // "RX:<receiver> TX:<transmitter>"
        char szLocalIp[16] = {};
        char szRxVersion[32] = {};
        std::atomic<int32_t> s32VideoPresent{0};
        std::atomic<int32_t> s32Item3{0};
        std::atomic<int32_t> enStatus{VX_OSD_STATUS_LINKING};
        std::atomic<int32_t> enLastStatus{VX_OSD_STATUS_NONE};
        std::atomic<uint64_t> u64Time{0};  // ms, when the current timed status was shown
        std::atomic<uint8_t> u8Shown{0};   // something is on the screen
        std::atomic<uint8_t> u8Dots{0};
        std::atomic<uint8_t> u8LogoType{255};  // 255 before the user parameters are read
    };

    // 1 (also when already inited): reads the logo type, resets both screens to linking and
    // starts the status thread.
    int Init();
    // Stops the thread (waiting); 1 (also when not inited).
    int CleanUp();
    // The initialised flag.
    int GuiGetInitStatus();
    // 0, or -1 ("param error!") for a screen other than 0 or 1. While the screen shows the
    // debug line only status 0 is taken (and 0 returned for the others).
    int GuiSetStatus(int screen, VX_OSD_STATUS_E status);
    // 0, or -1 ("param error!") for a null pointer or a screen other than 0 or 1.
    int GuiGetStatus(int screen, VX_OSD_STATUS_E* status);
    // Copies the item's value from data: 0; -1 for a bad screen or null data; an unknown item
    // logs "error type!" and returns 0.
    int GuiSetInfo(int screen, OsdInfoType item, void* data);

    // Makes the user parameters' logo type 1 and the boot environment's "pclogo" and "logo"
    // with it: 0, or -1 when the parameters cannot be read or written.
    int GuiLogotypeSync();
    // The screens' values as at power-on, the logo type from the user parameters.
    void GuiparamInit();
    // The logo type the boot environment's "logo" names (0 for an unknown or missing one).
    int GuiChecklogo();
    // Hands length bytes of text (cut to the screen's 1023) to the OSD as the screen's text:
    // 0, or the OSD's failure (-1), also -1 for a bad screen or null text. kind is not used.
    int GuiSendData(int screen, int kind, const void* data, int length);
    // One pass of the status thread over a screen: 0, or -1 when the OSD refused the text.
    int GuiStatusProc(int screen);

private:
    friend class CVXSingleton<CVXGuiMng>;
    CVXGuiMng();
    ~CVXGuiMng() override = default;

    void ThreadProc() override;
    static void ReSet(GuiManager* manager);
    // The debug line of a screen, read from the Wi-Fi configuration manager.
    void debugLine(GuiManager& manager, char* text, size_t size);

    std::atomic<uint8_t> m_u8Inited{0};
    GuiManager m_stGui[2];
    _VX_RGN_INFO_S m_stRgnInfo[2] = {};
    std::mutex m_textLock;  // the text fields of the screens
};

#endif
