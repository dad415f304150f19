#ifndef VXNETCOMMMNG_H
#define VXNETCOMMMNG_H

#include "Mutex.h"
#include "Singleton.h"

#include <stdint.h>

class CVXNetCommMng : public CVXSingleton<CVXNetCommMng> {
public:
    int Init();
    int CleanUp();

    // The input state last stored by the video input manager: video source status (0 no
    // source) and video mode (VX_VI_MODE_E). GetInputInfo gives 0, or -1 for a null pointer.
    int GetInputInfo(uint32_t* pu32VidSrcStatus, uint32_t* pu32ViMode);
    void SetInputInfo(uint32_t u32VidSrcStatus, uint32_t u32ViMode);

private:
    friend class CVXSingleton<CVXNetCommMng>;
    CVXNetCommMng() = default;
    ~CVXNetCommMng() = default;

    unsigned char m_u8Inited = 0;
    CMutex m_mutex;
    uint32_t m_u32VidSrcStatus = 0;
    uint32_t m_u32ViMode = 0;
};

#endif
