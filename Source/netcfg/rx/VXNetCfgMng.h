#ifndef VXNETCFGMNG_H
#define VXNETCFGMNG_H

#include "Mutex.h"
#include "Singleton.h"
#include "vx_tx_info.h"

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// The receiver's Wi-Fi station configuration. Until the station side is built, the box's
// network is what it finds: every 100 ms its thread reads the station addresses of br0
// (2.4 GHz, 192.168.219.x) and wlan1 (5 GHz, 192.168.218.x). It opens each control session
// once its link has an address (and again while the session is closed, at most once a second)
// and closes it when the address goes. The transport mode starts as the factory file's
// (networkinfo "transmode") and may be set.
//
// Broadcast mode (1): wlan1 is the monitor interface of the broadcast link and has no station
// session. Once the 2.4 GHz session is open and wlan1 is there, the thread raises what the
// station side reports when wlan1 is in monitor mode (_handleSetModeResult with 1): broadcast
// reception starts for the transmitter's MAC text kept from the factory file (networkinfo
// "broadcastmac", 12 hexadecimal digits; the broadcast receiver refuses any other text) and the
// transport manager's reception mode is set. A start that fails is tried again once a second.
class CVXNetCfgMng : public CVXSingleton<CVXNetCfgMng> {
public:
    // 1 when the thread runs (also when already inited), 0 when it cannot be started.
    int Init();
    // Stops the thread (waiting) and closes the sessions; 1 (also when not inited).
    int CleanUp();

    // The 2.4 GHz (GetLocalIp) or 5 GHz (GetLocalIpAddr) station address text, empty while the
    // link has none, into 16 bytes: 0, or -1 ("param error") for a null destination or another
    // length.
    int GetLocalIp(void* destination, uint32_t length);
    int GetLocalIpAddr(void* destination, uint32_t length);

    // The transport mode (0 unicast, 1 broadcast): 0, or -1 for a null pointer ("Bad param.").
    int GetTransMode(int* mode);
    int GetTransMode();
    int GetLocalTransMode();
    // Stores the mode (0 or 1) and sets the transport manager's reception mode: 0, or -1 for
    // another value ("Bad param.").
    int SetTransMode(int mode);

    // The link figures of the status screens' debug line. Until the station side of the Wi-Fi
    // library is built the station measures nothing: the channel is the first of the factory
    // channel list of the transport mode's 5 GHz network, the station's signal strengths, load
    // and MCS read 0; in broadcast mode the 5 GHz signal and the loss rate are the broadcast
    // receiver's.
    // The channel: 0, or -1 ("param error") for a null pointer.
    int GetChannel(uint32_t* channel);
    // The 2.4 GHz signal (dBm): 0, or -1 ("Get rssi error." when none was read, "bad param").
    int GetRssi(int* rssi);
    // The 5 GHz signal (dBm): 0, or -1 ("bad param") for a null pointer.
    int GetRssi2(signed char* rssi);
    // The channel load (percent); 0.
    int GetChanLoad(unsigned char* load);
    // In broadcast mode the broadcast receiver's loss rate (a fraction); nothing is written in
    // unicast mode. 0, or -1 ("bad param") for a null pointer.
    int GetLostRate(double* rate);
    // The 5 GHz receive MCS index; 0.
    int GetRxMcs(uint32_t* mcs);

    // The automatic channel change: off until the 2.4 GHz session brings its option (0).
    int GetChangeChnStatus();
    // Asks for a channel change when the option is on and the link is weak; always 0.
    int AutoChangeChannel();

    // The transmitter's transport information in broadcast mode: starts broadcast reception
    // for the record's MAC text (at most 15 characters taken) and keeps the text for later
    // starts. 0 (also when the start failed: the thread tries again with the kept text), or -1
    // ("bad param.") for a null record.
    int HandleBrocastSta(const _vx_network_5G_info* info);

    // The station side's set-mode result (4 bytes, the mode now applied): a non-zero mode starts
    // broadcast reception with the kept MAC text and then sets the transport manager's
    // reception mode to it. 1 when reception was started (or the mode is 0), 0 when it could not
    // be or the result is of another size ("bad param").
    int _handleSetModeResult(const void* result, uint32_t size);

private:
    friend class CVXSingleton<CVXNetCfgMng>;
    CVXNetCfgMng() = default;
    ~CVXNetCfgMng() = default;

    void ThreadProc();
    // One pass: reads the addresses and opens or closes the sessions by them.
    void followAddresses(bool retry);
    // One pass in broadcast mode: starts reception when it may and has not yet.
    void followBroadcast(bool retry);

    CMutex m_mutex;  // guards the addresses and the modes
    unsigned char m_u8Inited = 0;
    char m_szLocalIp[16] = {};      // br0
    char m_szLocalIpAddr[16] = {};  // wlan1
    int m_s32TransMode = 0;
    int m_s32ChangeChnStatus = 0;
    char m_szBroadcastMac[16] = {};  // the transmitter's MAC text
    bool m_bBroadcastStarted = false;

    std::thread m_thread;
    std::atomic<bool> m_bRunning{false};
    std::mutex m_waitMutex;
    std::condition_variable m_wake;
};

#endif
