#ifndef VXNETCOMM5GMNG_H
#define VXNETCOMM5GMNG_H

#include "Mutex.h"
#include "Singleton.h"
#include "vx_tx_info.h"

// The receiver's client of the 5 GHz control session. Until the session protocol is built,
// opening it does what a login and a stream answer do: it takes the stream granted by the
// box-root setting (GrantedStream.h), hands the stream type to the transport and codec managers
// and creates the 5 GHz unicast receiver from the transmitter 192.168.218.10 on port 40005
// (second local port 57180); closing it destroys the receiver.
class CVXNetComm5GMng : public CVXSingleton<CVXNetComm5GMng> {
public:
    // 1 when the stream is set up (also when already inited), 0 when the receiver could not be
    // created (the session stays closed, to be opened again).
    int Init();
    // 1 (also when not inited).
    int CleanUp();

    // Copies the transmitter information under the manager's lock: 0, or -1 for a null pointer
    // ("Bad param.").
    int GetTXInfo(_vx_tx_info* info);

private:
    friend class CVXSingleton<CVXNetComm5GMng>;
    CVXNetComm5GMng() = default;
    ~CVXNetComm5GMng() = default;

    // Serialises Init and CleanUp, which call other managers; never taken by those calls.
    CMutex m_sessionMutex;
    // Guards the transmitter information (and what the session stores), held only to copy it:
    // other managers call in while holding their own locks.
    CMutex m_mutex;
    unsigned char m_u8Inited = 0;
    _vx_tx_info m_stTxInfo = {};
};

#endif
