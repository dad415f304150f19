#ifndef VXGUIMNG_H
#define VXGUIMNG_H

#include "Singleton.h"

// The receiver's status screens.
class CVXGuiMng : public CVXSingleton<CVXGuiMng> {
public:
    // 1 (also when already inited).
    int Init();
    // 1 (also when not inited).
    int CleanUp();

private:
    friend class CVXSingleton<CVXGuiMng>;
    CVXGuiMng() = default;
    ~CVXGuiMng() = default;

    unsigned char m_u8Inited = 0;
};

#endif
