/*
 * Declares a singleton with one flag, initially 0, that Init and CleanUp switch.
 */
#ifndef VXMCUMNG_H
#define VXMCUMNG_H

#include "Singleton.h"

class CVXMcuMng : public CVXSingleton<CVXMcuMng> {
public:
    int Init();
    int CleanUp();

private:
    friend class CVXSingleton<CVXMcuMng>;
    CVXMcuMng() = default;
    ~CVXMcuMng() = default;

    unsigned char m_u8Inited = 0;
};

#endif
