#ifndef VXIPCMNG_H
#define VXIPCMNG_H

#include "Singleton.h"

#include <stdint.h>

// Local IPC peers.
enum _VX_IPC_ID : uint32_t {
    VX_IPC_ID_UPGRADE = 1,  // the local upgrade service
};

// Message ids.
enum : uint32_t {
    VX_IPC_MSG_CODEC_START_FAILED = 181,
};

// The local IPC manager of both programs.
class CVXIpcMng : public CVXSingleton<CVXIpcMng> {
public:
    int Init();
    int CleanUp();

    // Sends one message (id and data bytes; data may be null when length is 0) to the unix
    // datagram socket of a peer: 0 when sent, -1 after logging "IPC send fail".
    int SendMsg(uint32_t u32PeerId, uint32_t u32MsgId, const void* pData, uint32_t u32Len);

    // The receiver's handler of local messages: with a null user pointer or buffer it logs
    // "bad param" and returns -1; otherwise it hands the message to _onMsg, which acts on none
    // of them (0).
    static int _onMsgCallback(uint32_t u32MsgId, const void* pData, uint32_t u32Len, void* pUser);
    int _onMsg(uint32_t u32MsgId, const void* pData, uint32_t u32Len);

private:
    friend class CVXSingleton<CVXIpcMng>;
    CVXIpcMng() = default;
    ~CVXIpcMng() = default;

    unsigned char m_u8Inited = 0;
};

#endif
