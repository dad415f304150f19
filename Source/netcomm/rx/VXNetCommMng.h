#ifndef VXNETCOMMMNG_H
#define VXNETCOMMMNG_H

#include "Mutex.h"
#include "Singleton.h"
#include "vx_tx_info.h"

// The receiver's client of the 2.4 GHz control session. Until the session protocol is built it
// is opened and closed with the station's 2.4 GHz address, and opening it does what a login and
// a stream answer do: it keeps the transmitter information of the stream granted by the
// box-root setting (GrantedStream.h) and hands its stream type to the transport and codec
// managers (in broadcast mode the broadcast receiver takes it when it is started), and creates
// the 2.4 GHz unicast receiver from the transmitter 192.168.219.10 on port 40006, the path of
// the media feedback (I-frame requests, loss reports) in broadcast mode; closing it destroys the
// receiver.
class CVXNetCommMng : public CVXSingleton<CVXNetCommMng> {
public:
    // 1 when the session is open (also when already inited), 0 when its receiver could not be
    // created (the session stays closed, to be opened again).
    int Init();
    // 1 (also when not inited).
    int CleanUp();

    // Copies the transmitter information under the manager's lock: 0, or -1 for a null pointer
    // ("Bad param."). The connect status is cleared when the session closes.
    int GetTXInfo(_vx_tx_info* info);
    // Stores the camera record-trigger status the session passes on; returns it.
    uint8_t SetTriggerStatus(uint8_t u8Status);

private:
    friend class CVXSingleton<CVXNetCommMng>;
    CVXNetCommMng() = default;
    ~CVXNetCommMng() = default;

    // Serialises Init and CleanUp, which call other managers; never taken by those calls.
    CMutex m_sessionMutex;
    // Guards the transmitter information (and what the session stores), held only to copy it:
    // other managers call in while holding their own locks.
    CMutex m_mutex;
    unsigned char m_u8Inited = 0;
    _vx_tx_info m_stTxInfo = {};
    uint8_t m_u8TriggerStatus = 0;
};

#endif
