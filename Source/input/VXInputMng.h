#ifndef VXINPUTMNG_H
#define VXINPUTMNG_H

#include "Singleton.h"
#include "vx_input_info.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// The transmitter's video input manager. Until the HDMI receiver's driver is built it presents
// the input of the simulated board: its worker hands that input to the codec manager, and its
// video mode to the session manager, at start and again whenever it changes.
class CVXInputMng : public CVXSingleton<CVXInputMng> {
public:
    // board: the three-character hardware id, only logged. Starts the worker; always 1.
    int Init(const char* board);
    // Stops the worker (waiting for it); always 1.
    int CleanUp();

private:
    friend class CVXSingleton<CVXInputMng>;
    friend class CVXInputMngPeer;  // the tests' view of the video mode mappings
    CVXInputMng() = default;
    ~CVXInputMng();

    void _run();
    // Tells the codec manager and the session manager about a new input.
    void _applyInput(const _vx_sysmnginput_info& stInfo);

    // The video mode mappings (VXInputMngViMode.cxx), pure functions of their arguments over
    // one table of modes; every comparison is an exact equality. A null pointer logs
    // "bad parameter!!!" and gives -1.
    //
    // HDMI timing (rate in 1/100 Hz, field rate when interlaced) to mode: 0, or -1 with the
    // "not set" line and the mode 70 when no mode names the timing.
    static int ViInfo2ViMode(const vx_inputinfo* pstInfo, uint8_t* pu8ViMode);
    // SDI description (rate and scan codes) to mode: the same contract.
    static int SDIInfo2ViMode(const vx_inputinfo* pstInfo, uint8_t* pu8ViMode);
    // Mode to the encoder's input: writes width, height, whole rate (field rate when
    // interlaced) and the interlaced flag, nothing else; 0, or -1 for a mode without one.
    static int ViMode2ViInfo(uint32_t u32ViMode, vx_inputinfo* pstInfo);
    // Mode to its one canonical SDI description (width and height only for the computer
    // sizes): 0, or -1 with the "not set" line and the mode 70 for a mode without one.
    static int ViMode2SDIInfo(vx_inputinfo* pstInfo, uint8_t* pu8ViMode);
    // The mode's name for logging, "Undefined" for a mode without one; constant text.
    static const char* _getViModeStr(uint8_t u8ViMode);

    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bRunning = false;
};

#endif
