/*
 * Tracks only whether the manager is open: Init and CleanUp flip one flag and log, and a repeated
 * call changes nothing and still returns 1.
 */
#include "VXIpcMng.h"

#include "vx_log.h"

namespace {
const char* const kLogger = "sys.ipcmng";
}

int CVXIpcMng::Init()
{
    if (m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already inited");
        return 1;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXIpcMng Init OK");
    m_u8Inited = 1;
    return 1;
}

int CVXIpcMng::CleanUp()
{
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "not inited");
        return 1;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXIpcMng CleanUp OK");
    m_u8Inited = 0;
    return 1;
}
