#ifndef VXNETCFGMNG_H
#define VXNETCFGMNG_H

#include "Mutex.h"
#include "Singleton.h"

class CVXNetCfgMng : public CVXSingleton<CVXNetCfgMng> {
public:
    int Init();
    int CleanUp();

    // The transport mode (0 unicast, 1 broadcast): 0, or -1 for a null pointer.
    int GetTransMode(int* mode);
    // Stores the transport mode (0 unicast, 1 broadcast); 0, or -1 for another value.
    int SetTransMode(int mode);
    // In broadcast mode with 0 < mcs < 5 passes the MCS to the media transport manager's
    // broadcast sender and returns 0; otherwise logs and returns -1.
    int SetBroadcastMcs(int mcs);

private:
    friend class CVXSingleton<CVXNetCfgMng>;
    CVXNetCfgMng() = default;
    ~CVXNetCfgMng() = default;

    unsigned char m_u8Inited = 0;
    CMutex m_mutex;
    int m_s32TransMode = 0;
};

#endif
