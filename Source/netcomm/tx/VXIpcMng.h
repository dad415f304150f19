/*
 * A singleton whose whole state is one flag, set by Init and cleared by CleanUp.
 */
#ifndef VXIPCMNG_H
#define VXIPCMNG_H

#include "Singleton.h"

class CVXIpcMng : public CVXSingleton<CVXIpcMng> {
public:
    int Init();
    int CleanUp();

private:
    friend class CVXSingleton<CVXIpcMng>;
    CVXIpcMng() = default;
    ~CVXIpcMng() = default;

    unsigned char m_u8Inited = 0;
};

#endif
