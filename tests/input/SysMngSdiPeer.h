#ifndef VX_TEST_SYSMNGSDIPEER_H
#define VX_TEST_SYSMNGSDIPEER_H

#include "VXSysMngSdi.h"

#include <cstring>

// The tests' and the fuzz harness's view of the SDI link's private parts.
class CVXSysMngSdiPeer {
public:
    static int OnMessage(VX_UART_CMD_T cmd, const unsigned char* data, unsigned short length)
    {
        return CVXSysMngSdi::instance()->_onUartFpgaMsg(cmd, data, length);
    }
    // Passes of the silence watch so far.
    static uint64_t WatchPasses() { return CVXSysMngSdi::instance()->m_u64WatchPasses; }
    // Back to the state after construction, for a link that is not inited.
    static void Forget()
    {
        CVXSysMngSdi& sdi = *CVXSysMngSdi::instance();
        CMutexLocker lock(sdi.m_mutex);
        sdi.m_u8MsgSeen = 0;
        sdi.m_u64LastMsgTime = 0;
        std::memset(&sdi.m_stSdiInfo, 0, sizeof(sdi.m_stSdiInfo));
        sdi.m_u32ChangeCount = 0;
    }
};

#endif
