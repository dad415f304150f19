#ifndef VXNETCOMMMNG_H
#define VXNETCOMMMNG_H

#include "Singleton.h"

class CVXNetCommMng : public CVXSingleton<CVXNetCommMng> {
public:
    int Init();
    int CleanUp();

private:
    friend class CVXSingleton<CVXNetCommMng>;
    CVXNetCommMng() = default;
    ~CVXNetCommMng() = default;

    unsigned char m_u8Inited = 0;
};

#endif
