#ifndef VXMEDIATRANSMNG_H
#define VXMEDIATRANSMNG_H

#include "Singleton.h"

class CVXMediaTransMng : public CVXSingleton<CVXMediaTransMng> {
public:
    int Init();
    int CleanUp();

private:
    friend class CVXSingleton<CVXMediaTransMng>;
    CVXMediaTransMng() = default;
    ~CVXMediaTransMng() = default;

    unsigned char m_u8Inited = 0;
};

#endif
