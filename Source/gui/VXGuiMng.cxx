#include "VXGuiMng.h"

#include "vx_log.h"

namespace {
const char* const kLogger = "sys.guimng";
}

int CVXGuiMng::Init()
{
    if (m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "already inited");
        return 1;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXGuiMng Init OK");
    m_u8Inited = 1;
    return 1;
}

int CVXGuiMng::CleanUp()
{
    if (!m_u8Inited) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "not inited");
        return 1;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "CVXGuiMng CleanUp OK");
    m_u8Inited = 0;
    return 1;
}

int CVXGuiMng::GuiGetInitStatus()
{
    return m_u8Inited;
}

int CVXGuiMng::GuiSetStatus(int screen, VX_OSD_STATUS_E)
{
    if (screen != 0 && screen != 1) {
        VX_LOG(kLogger, VX_LOG_ERROR, "param error!");
        return -1;
    }
    return 0;
}

int CVXGuiMng::GuiSetInfo(int screen, OsdInfoType item, void* data)
{
    if (screen != 0 && screen != 1) {
        VX_LOG(kLogger, VX_LOG_ERROR, "param error!");
        return -1;
    }
    if (data == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "param error! cmd:%d", int(item));
        return -1;
    }
    return 0;
}
