#ifndef VXNETCFGMNG_H
#define VXNETCFGMNG_H

#include "Singleton.h"

class CVXNetCfgMng : public CVXSingleton<CVXNetCfgMng> {
public:
    int Init();
    int CleanUp();

private:
    friend class CVXSingleton<CVXNetCfgMng>;
    CVXNetCfgMng() = default;
    ~CVXNetCfgMng() = default;

    unsigned char m_u8Inited = 0;
};

#endif
