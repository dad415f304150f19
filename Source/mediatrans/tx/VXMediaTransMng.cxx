#include "VXMediaTransMng.h"

#include "vx_log.h"

namespace {
const char* const kLogger = "sys.mediatransmng";
}

int CVXMediaTransMng::Init()
{
    if (m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already inited");
        return 1;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXMediaTransMng Init OK");
    m_u8Inited = 1;
    return 1;
}

int CVXMediaTransMng::CleanUp()
{
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "not inited");
        return 1;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXMediaTransMng CleanUp OK");
    m_u8Inited = 0;
    return 1;
}

int CVXMediaTransMng::BroacastSenderClear()
{
    // No broadcast sender is created by this build yet, so there is never anything to clear.
    VX_LOG(kLogger, VX_LOG_ERROR, "Fail to clear sender data.");
    return 0;
}
