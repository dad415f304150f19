/*
 * Sends messages to local peers, each as one datagram to a unix socket. SendMsg maps the peer id
 * to a socket path, puts an eight-byte header before the data, and opens and closes a socket of
 * its own for every send, so no connection is kept between calls. Init and CleanUp set and clear a
 * flag, which SendMsg does not consult.
 */
#include "VXIpcMng.h"

#include "vx_log.h"
#include "vx_socket.h"

#include <vector>

namespace {
const char* const kLogger = "sys.ipcmng";

// The largest message body a datagram carries here.
const uint32_t kMaxMsgLen = 4096;

// The socket of a peer, null for an unknown one.
const char* PeerPath(uint32_t u32PeerId)
{
    switch (u32PeerId) {
        case VX_IPC_ID_UPGRADE:
            return "/tmp/upgradeUnixUdp";
        default:
            return nullptr;
    }
}

// Low byte first whatever the host's byte order: 181 is appended as b5 00 00 00.
void PutLe32(std::vector<unsigned char>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}
}  // namespace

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

int CVXIpcMng::SendMsg(uint32_t u32PeerId, uint32_t u32MsgId, const void* pData, uint32_t u32Len)
{
    const char* path = PeerPath(u32PeerId);
    // The limit covers the data alone, so with the header a datagram reaches at most 4096 + 8 =
    // 4104 bytes.
    if (path == nullptr || (pData == nullptr && u32Len != 0) || u32Len > kMaxMsgLen) {
        VX_LOG(kLogger, VX_LOG_ERROR, "IPC send fail");
        return -1;
    }
    // Message id and data length (little-endian), then the data.
    std::vector<unsigned char> datagram;
    PutLe32(datagram, u32MsgId);
    PutLe32(datagram, u32Len);
    const unsigned char* bytes = static_cast<const unsigned char*>(pData);
    if (u32Len != 0)
        datagram.insert(datagram.end(), bytes, bytes + u32Len);

    int fd = vx_socket(VX_SOCK_LOCAL_UDP);
    int sent =
        fd < 0 ? -1
               : vx_local_udp_send(fd, path, datagram.data(), static_cast<int>(datagram.size()));
    if (fd >= 0)
        vx_close(fd);
    if (sent < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "IPC send fail");
        return -1;
    }
    return 0;
}
