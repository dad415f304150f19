/*
 * Declares a singleton with an Init and CleanUp pair and an inited byte that starts at 0.
 */
#ifndef VXAVBUFMNG_H
#define VXAVBUFMNG_H

#include "Singleton.h"

class CVXAVBufMng : public CVXSingleton<CVXAVBufMng> {
public:
    int Init();
    int CleanUp();

private:
    friend class CVXSingleton<CVXAVBufMng>;
    CVXAVBufMng() = default;
    ~CVXAVBufMng() = default;

    unsigned char m_u8Inited = 0;
};

#endif
