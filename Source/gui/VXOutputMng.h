#ifndef VXOUTPUTMNG_H
#define VXOUTPUTMNG_H

#include "Singleton.h"

// The receiver's SDI output control.
class CVXOutputMng : public CVXSingleton<CVXOutputMng> {
public:
    // 1 (also when already inited).
    int Init();
    // 1 (also when not inited).
    int CleanUp();

private:
    friend class CVXSingleton<CVXOutputMng>;
    CVXOutputMng() = default;
    ~CVXOutputMng() = default;

    unsigned char m_u8Inited = 0;
};

#endif
