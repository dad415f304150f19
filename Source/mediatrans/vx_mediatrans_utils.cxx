/*
 * Creates non-blocking UDP sockets for media and sends batches of datagrams through a replaceable
 * function pointer. The receive buffer size and the send function are process-wide atomics, so the
 * setters may run while other threads create sockets or send. Socket setup is all or nothing: a
 * step that fails closes the descriptor before -1 is returned.
 */
#include "vx_mediatrans_utils.h"

#include "vx_log.h"
#include "vx_socket.h"

#include <unistd.h>

#include <atomic>

namespace {

const char* const kLogger = "sys.mediatrans.utls";

std::atomic<int> g_rcvbuf{VX_MEDIATRANS_TX_RCVBUF};
unsigned int systemSend(int fd, const struct iovec* parts, unsigned int count, const char* address,
                        unsigned short port)
{
    // The 2 is the number of parts in each datagram: with count 3, parts holds 6 entries and the
    // last datagram uses parts[4] and parts[5].
    return vx_udp_send_batch(fd, parts, 2, count, address, port, VX_MEDIATRANS_SEND_WAIT_MS);
}

std::atomic<vx_mediatrans_send_fn> g_send{systemSend};

int closeAndFail(int fd)
{
    vx_close(fd);
    return -1;
}

}  // namespace

void vx_mediatrans_set_socket_rcvbuf(int bytes)
{
    g_rcvbuf = bytes;
}

int vx_mediatrans_create_socket(unsigned int port, const char* address)
{
    int fd = vx_socket(VX_SOCK_UDP);
    if (fd <= 0) {
        // Descriptor 0 is refused, as every socket function refuses it, and closed (vx_close
        // refuses it too): left open it would be lost to the process for good.
        if (fd == 0)
            close(fd);
        VX_LOG(kLogger, VX_LOG_ERROR, "create socket failure!!!");
        return -1;
    }
    if (vx_set_socksndbuf(fd, VX_MEDIATRANS_SNDBUF) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "set socket send buf failure!!!");
        return closeAndFail(fd);
    }
    if (vx_set_sockrcvbuf(fd, g_rcvbuf) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "set socket rcv buf failure!!!");
        return closeAndFail(fd);
    }
    if (vx_set_socknoblock(fd, 1) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "set socket no block failure!!!");
        return closeAndFail(fd);
    }
    // The cast decides whether to bind: 65536 becomes 0 and leaves the socket unbound, 65537 binds
    // port 1.
    const unsigned short localPort = static_cast<unsigned short>(port);
    if (localPort == 0)
        return fd;
    VX_LOG(kLogger, VX_LOG_DEBUG, "bind socket(%d) to port(%d)", fd, static_cast<int>(port));
    // Address reuse must be set before the bind, which is the call that takes it into account.
    if (vx_set_sockreuseaddr(fd, 1) != 0 || vx_bind(fd, VX_BIND_IPV4, address, localPort) != 0)
        return closeAndFail(fd);
    return fd;
}

unsigned int vx_mediatrans_udp_send(int fd, const struct iovec* parts, unsigned int count,
                                    const char* address, unsigned short port)
{
    return g_send.load(std::memory_order_relaxed)(fd, parts, count, address, port);
}

void vx_mediatrans_set_send(vx_mediatrans_send_fn send)
{
    // g_send never holds null, so vx_mediatrans_udp_send calls it without a check.
    g_send = send != nullptr ? send : systemSend;
}
