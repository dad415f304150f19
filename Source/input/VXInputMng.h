#ifndef VXINPUTMNG_H
#define VXINPUTMNG_H

#include "Singleton.h"
#include "vx_input_info.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// The transmitter's video input manager. Until the HDMI receiver's driver is built it presents
// the input of the simulated board: its worker hands that input to the codec manager at start
// and again whenever it changes.
class CVXInputMng : public CVXSingleton<CVXInputMng> {
public:
    // board: the three-character hardware id, only logged. Starts the worker; always 1.
    int Init(const char* board);
    // Stops the worker (waiting for it); always 1.
    int CleanUp();

private:
    friend class CVXSingleton<CVXInputMng>;
    CVXInputMng() = default;
    ~CVXInputMng();

    void _run();
    // Tells the codec manager and the session manager about a new input.
    void _applyInput(const _vx_sysmnginput_info& stInfo);

    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bRunning = false;
};

#endif
