#ifndef VXCODECMNG_H
#define VXCODECMNG_H

#include "Singleton.h"

// The transmitter's encoder manager. Init and CleanUp return 0 in every case.
class CVXCodecMng : public CVXSingleton<CVXCodecMng> {
public:
    int Init();
    int CleanUp();
    // 1 stopped or already stopped, 0 not inited.
    int Stop();

private:
    friend class CVXSingleton<CVXCodecMng>;
    CVXCodecMng() = default;
    ~CVXCodecMng() = default;

    unsigned char m_u8Inited = 0;
    unsigned char m_u8Started = 0;
};

#endif
