#ifndef VXMEDIATRANSMNG_H
#define VXMEDIATRANSMNG_H

#include "Singleton.h"

class CVXMediaTransMng : public CVXSingleton<CVXMediaTransMng> {
public:
    int Init();
    int CleanUp();

    // Drops what the broadcast sender holds queued: 1, or 0 when there is no sender to clear.
    int BroacastSenderClear();

private:
    friend class CVXSingleton<CVXMediaTransMng>;
    CVXMediaTransMng() = default;
    ~CVXMediaTransMng() = default;

    unsigned char m_u8Inited = 0;
};

#endif
