#ifndef VX_MEDIATRANS_UTILS_H
#define VX_MEDIATRANS_UTILS_H

// The socket helper of the media transport library's senders and receivers
// ("sys.mediatrans.utls").

#include <sys/uio.h>

enum {
    VX_MEDIATRANS_SNDBUF = 1 << 20,     // send buffer of every media socket
    VX_MEDIATRANS_TX_RCVBUF = 1 << 20,  // receive buffer in the transmitter (the default)
    VX_MEDIATRANS_RX_RCVBUF = 4 << 20,  // receive buffer in the receiver
    // How long a batch of media datagrams waits in all for room in a full socket buffer: one
    // destination that does not take its datagrams loses them instead of holding up the others.
    VX_MEDIATRANS_SEND_WAIT_MS = 20,
};

// The receive buffer of the media sockets created from now on. One library serves both
// programs: the receiver sets VX_MEDIATRANS_RX_RCVBUF before it creates its first receiver.
void vx_mediatrans_set_socket_rcvbuf(int bytes);

// A non-blocking UDP socket with the media buffers. When the low 16 bits of port are 0 it is
// left unbound; otherwise it is bound, with address reuse, to the IPv4 address text and that
// port. The descriptor (above 0), or -1 after a logged failure, the socket closed.
int vx_mediatrans_create_socket(unsigned int port, const char* address);

// The one way every unicast media sender puts datagrams on a socket: count datagrams to one
// peer, datagram i made of the two parts parts[2 * i] (its headers) and parts[2 * i + 1] (its
// payload). Returns the datagrams sent before the first failure, count when all went; a
// datagram the system dropped counts as sent (vx_udp_send_batch).
typedef unsigned int (*vx_mediatrans_send_fn)(int fd, const struct iovec* parts, unsigned int count,
                                              const char* address, unsigned short port);

// Sends datagrams through the current send path.
unsigned int vx_mediatrans_udp_send(int fd, const struct iovec* parts, unsigned int count,
                                    const char* address, unsigned short port);

// Replaces the send path for the whole process (tests inject failures, benchmarks count calls);
// null restores the system's (vx_udp_send_batch, waiting VX_MEDIATRANS_SEND_WAIT_MS). Senders
// running at the time pick the new path up with their next batch.
void vx_mediatrans_set_send(vx_mediatrans_send_fn send);

#endif
