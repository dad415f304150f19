#ifndef VXNETCFGMNG_H
#define VXNETCFGMNG_H

#include "Mutex.h"
#include "Singleton.h"

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// The transmitter's Wi-Fi configuration. Until the Wi-Fi side is built, the transport mode is
// the factory file's (networkinfo "transmode") and wlan1 is ready as soon as it is there:
//   - unicast (0): Init starts the 5 GHz session manager;
//   - broadcast (1): Init starts a thread that raises what the Wi-Fi side reports once wlan1
//     has its broadcast mode (_handleSetModeResult with 1): it creates the transport manager's
//     broadcast sender on wlan1. Until that succeeds (wlan1 or the transport manager not ready
//     yet) it tries again once a second; then the thread ends.
class CVXNetCfgMng : public CVXSingleton<CVXNetCfgMng> {
public:
    int Init();
    // Stops the thread (waiting), destroys the broadcast sender it created (before the AV buffer
    // channels it reads go) and stops the 5 GHz session manager; 1 (also when not inited).
    int CleanUp();

    // The transport mode (0 unicast, 1 broadcast): 0, or -1 for a null pointer.
    int GetTransMode(int* mode);
    // Stores the transport mode (0 unicast, 1 broadcast); leaving broadcast destroys the
    // broadcast sender. 0, or -1 for another value.
    int SetTransMode(int mode);
    // In broadcast mode with 0 < mcs < 5 passes the MCS to the media transport manager's
    // broadcast sender and returns 0; otherwise logs and returns -1.
    int SetBroadcastMcs(int mcs);

    // The Wi-Fi side's set-mode result (4 bytes): non-zero creates the broadcast sender, 0 starts
    // the 5 GHz session manager. 1 when that succeeded, 0 when it did not or the result is of
    // another size ("bad param").
    int _handleSetModeResult(const void* result, uint32_t size);

private:
    friend class CVXSingleton<CVXNetCfgMng>;
    CVXNetCfgMng() = default;
    ~CVXNetCfgMng() = default;

    void ThreadProc();

    unsigned char m_u8Inited = 0;
    CMutex m_mutex;
    int m_s32TransMode = 0;
    bool m_bBroadcastSender = false;  // created by _handleSetModeResult

    std::thread m_thread;
    std::atomic<bool> m_bRunning{false};
    std::mutex m_waitMutex;
    std::condition_variable m_wake;
};

#endif
