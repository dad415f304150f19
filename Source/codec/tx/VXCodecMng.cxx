#include "VXCodecMng.h"

#include "vx_log.h"

namespace {
const char* const kLogger = "sys.codec";
}

int CVXCodecMng::Init()
{
    if (m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_WARN, "already inited!");
        return 0;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "encode Init ok!!!");
    m_u8Inited = 1;
    return 0;
}

int CVXCodecMng::CleanUp()
{
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_WARN, "already deinited!");
        return 0;
    }
    m_u8Inited = 0;
    return 0;
}

int CVXCodecMng::Stop()
{
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_ERROR, "codec stop: not inited!!!");
        return 0;
    }
    if (!m_u8Started) {
        VX_LOG(kLogger, VX_LOG_WARN, "already stop");
        return 1;
    }
    m_u8Started = 0;
    return 1;
}
