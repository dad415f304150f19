/*
 * Keeps a flag that Init sets and CleanUp clears; repeating either call changes nothing, logs the
 * fact and still returns 1.
 */
#include "VXMcuMng.h"

#include "vx_log.h"

namespace {
const char* const kLogger = "sys.mcumng";
}

int CVXMcuMng::Init()
{
    if (m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already inited");
        return 1;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXMcuMng Init OK");
    m_u8Inited = 1;
    return 1;
}

int CVXMcuMng::CleanUp()
{
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "not inited");
        return 1;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXMcuMng CleanUp OK");
    m_u8Inited = 0;
    return 1;
}
