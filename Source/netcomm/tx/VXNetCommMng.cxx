#include "VXNetCommMng.h"

#include "vx_log.h"

namespace {
const char* const kLogger = "sys.netcommmng";
}

int CVXNetCommMng::Init()
{
    if (m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already inited");
        return 1;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXNetCommMng Init OK");
    m_u8Inited = 1;
    return 1;
}

int CVXNetCommMng::CleanUp()
{
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "not inited");
        return 1;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXNetCommMng CleanUp OK");
    m_u8Inited = 0;
    return 1;
}

int CVXNetCommMng::GetInputInfo(uint32_t* pu32VidSrcStatus, uint32_t* pu32ViMode)
{
    if (pu32VidSrcStatus == nullptr || pu32ViMode == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad param.");
        return -1;
    }
    CMutexLocker lock(m_mutex);
    *pu32VidSrcStatus = m_u32VidSrcStatus;
    *pu32ViMode = m_u32ViMode;
    return 0;
}

void CVXNetCommMng::SetInputInfo(uint32_t u32VidSrcStatus, uint32_t u32ViMode)
{
    CMutexLocker lock(m_mutex);
    m_u32VidSrcStatus = u32VidSrcStatus;
    m_u32ViMode = u32ViMode;
    VX_LOG(kLogger, VX_LOG_DEBUG, "u32VidSrcStatus:%d u32ViMode:%d", u32VidSrcStatus, u32ViMode);
}
