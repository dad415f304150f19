#ifndef VXMCUMNG_H
#define VXMCUMNG_H

#include "Singleton.h"

// The receiver's MCU-link manager.
class CVXMcuMng : public CVXSingleton<CVXMcuMng> {
public:
    // 1 (also when already inited).
    int Init();
    // 1 (also when not inited).
    int CleanUp();

private:
    friend class CVXSingleton<CVXMcuMng>;
    CVXMcuMng() = default;
    ~CVXMcuMng() = default;

    unsigned char m_u8Inited = 0;
};

#endif
