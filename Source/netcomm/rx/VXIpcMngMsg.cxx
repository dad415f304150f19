// The receiver's side of the local IPC messages: it acts on none of them.
#include "VXIpcMng.h"

#include "vx_log.h"

int CVXIpcMng::_onMsgCallback(uint32_t u32MsgId, const void* pData, uint32_t u32Len, void* pUser)
{
    if (pUser == nullptr || pData == nullptr) {
        VX_LOG("sys.ipcmng", VX_LOG_ERROR, "bad param");
        return -1;
    }
    return static_cast<CVXIpcMng*>(pUser)->_onMsg(u32MsgId, pData, u32Len);
}

int CVXIpcMng::_onMsg(uint32_t, const void*, uint32_t)
{
    return 0;
}
