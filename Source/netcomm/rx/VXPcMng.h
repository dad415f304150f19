#ifndef VXPCMNG_H
#define VXPCMNG_H

#include "Singleton.h"

// The receiver's PC-tool link manager.
class CVXPcMng : public CVXSingleton<CVXPcMng> {
public:
    // 1 (also when already inited).
    int Init();
    // 1 (also when not inited).
    int CleanUp();

private:
    friend class CVXSingleton<CVXPcMng>;
    CVXPcMng() = default;
    ~CVXPcMng() = default;

    unsigned char m_u8Inited = 0;
};

#endif
