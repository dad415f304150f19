#include "VXNetCfgMng.h"

#include "VXMediaTransMng.h"
#include "vx_log.h"

namespace {
const char* const kLogger = "sys.netcfgmng";
}

int CVXNetCfgMng::Init()
{
    if (m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already inited");
        return 1;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "VXNetCfgMng Init OK");
    m_u8Inited = 1;
    return 1;
}

int CVXNetCfgMng::CleanUp()
{
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "not inited");
        return 1;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "VXNetCfgMng CleanUp OK");
    m_u8Inited = 0;
    return 1;
}

int CVXNetCfgMng::GetTransMode(int* mode)
{
    if (mode == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Bad param.");
        return -1;
    }
    CMutexLocker lock(m_mutex);
    *mode = m_s32TransMode;
    return 0;
}

int CVXNetCfgMng::SetTransMode(int mode)
{
    if (mode != 0 && mode != 1) {
        VX_LOG(kLogger, VX_LOG_ERROR, "Bad param.");
        return -1;
    }
    CMutexLocker lock(m_mutex);
    m_s32TransMode = mode;
    return 0;
}

int CVXNetCfgMng::SetBroadcastMcs(int mcs)
{
    int mode = 0;
    GetTransMode(&mode);
    if (mode == 0 || mcs <= 0 || mcs >= 5) {
        VX_LOG(kLogger, VX_LOG_ERROR, "set broadcast mcs(%d) failed, trans mode:%d", mcs, mode);
        return -1;
    }
    CVXMediaTransMng::instance()->SetBroadcastMcs(mcs);
    return 0;
}
