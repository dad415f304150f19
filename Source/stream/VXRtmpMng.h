/*
 * Declares a singleton: its private constructor leaves creation to CVXSingleton, a friend holding
 * initialisation state.
 */
#ifndef VXRTMPMNG_H
#define VXRTMPMNG_H

#include "Singleton.h"

class CVXRtmpMng : public CVXSingleton<CVXRtmpMng> {
public:
    int Init();
    int CleanUp();

private:
    friend class CVXSingleton<CVXRtmpMng>;
    CVXRtmpMng() = default;
    ~CVXRtmpMng() = default;

    unsigned char m_u8Inited = 0;
};

#endif
