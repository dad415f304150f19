#ifndef VX_SOCKET_H
#define VX_SOCKET_H

// The socket functions of both programs: TCP and UDP over IPv4 (IPv6 for binding and
// accepting), Unix-domain stream and datagram sockets for local IPC, readiness waits, sends and
// receives with fixed retry policies, socket options, network interface settings and raw
// Ethernet packet sockets. No state is kept: every function works on the descriptor it is
// given. Descriptors of 0 or below are refused unless a function says otherwise. Addresses are
// dotted IPv4 texts, ports host-order numbers. Unix socket paths are box paths.

#include <sys/uio.h>

// ---- creation, addressing, connection ----

// Socket kinds of vx_socket().
enum {
    VX_SOCK_TCP = 0,        // IPv4 stream
    VX_SOCK_UDP = 1,        // IPv4 datagram
    VX_SOCK_LOCAL_TCP = 2,  // Unix stream
    VX_SOCK_LOCAL_UDP = 3,  // Unix datagram
};

// Address families of vx_bind().
enum {
    VX_BIND_IPV4 = 0,   // address text, or null for any address
    VX_BIND_IPV6 = 1,   // address text, or null for the any-address
    VX_BIND_LOCAL = 2,  // Unix socket path
};

// Events of vx_select(), or-ed.
enum {
    VX_SELECT_READ = 1,
    VX_SELECT_WRITE = 2,
    VX_SELECT_EXCEPT = 4,
};

// A new socket of the kind, or -1.
int vx_socket(int kind);
// Binds to the address (an address text that does not parse leaves the any-address) and port;
// 0 or -1. Any descriptor is passed to the system.
int vx_bind(int fd, int family, const char* address, unsigned short port);
int vx_listen(int fd, int backlog);
// The accepted descriptor, or -1. The peer's address text goes into address when it fits
// (IPv4 needs 16 bytes, IPv6 46, a Unix path 108) and its port into *port; either may be null.
int vx_accept(int fd, char* address, int size, unsigned short* port);
// Connects a non-blocking socket, waiting at most timeout ms (0: no limit of its own, the
// system's connect time-out applies). 0 or -1; the descriptor stays open either way.
int vx_noblock_connect(int fd, const char* address, unsigned short port, unsigned int timeout);
int vx_block_connect(int fd, const char* address, unsigned short port);
// Waits until one of count descriptors is ready for one of the events, at most timeout ms
// (0: no limit). Returns the first ready descriptor in list order with *event set to 1, 2 or 4
// (read before write before exception), 0 on time-out, -1 on an error. Descriptors below 1 are
// left out. Any descriptor number may be waited on.
int vx_select(int* fds, int count, int events, unsigned int timeout, int* event);
int vx_close(int fd);
// The socket's own IPv4 address text (and port); 0 or -1.
int vx_get_sockname(int fd, char* address, int size, unsigned short* port);
int vx_get_sockipaddr(int fd, char* address, int size);

// ---- TCP ----

// Receives wanted bytes (0: whatever the first successful receive gives; at most size) on a
// non-blocking socket, waiting for data at most 10 times 10 ms. Returns the bytes received;
// when the peer closed or the waits ran out after some bytes arrived, those bytes (the next call
// tells the end). 0 when the peer closed, -2 when no byte came in time, -1 on an error.
int vx_tcp_noblock_recv(int fd, void* buffer, unsigned int size, unsigned int wanted);
// The same on a blocking socket, without a retry budget.
int vx_tcp_block_recv(int fd, void* buffer, unsigned int size, unsigned int wanted);
// Sends all length bytes, waiting while the socket's buffer is full; length or -1.
int vx_tcp_noblock_send(int fd, const void* data, unsigned int length);
int vx_tcp_noblock_send_ccufile(int fd, const void* data, unsigned int length);
int vx_tcp_block_send(int fd, const void* data, unsigned int length);

// ---- UDP ----

// Receives one datagram (wanted 0) or datagrams until wanted bytes are in (at most size), with
// the sender's address text (ipsize - 1 characters) and port when asked for. On a non-blocking
// socket it waits at most 10 ms for a datagram and returns what it has (0 for none), so that a
// receive loop gets back to its stop flag. -1 on an error or an empty datagram.
int vx_udp_recv(int fd, void* buffer, int size, char* ip, int ipsize, unsigned short* port,
                unsigned int wanted);
// The result of one receive (bytes, or -1).
int vx_udp_noblock_recv(int fd, void* buffer, int size, char* ip, int ipsize, unsigned short* port,
                        unsigned int wanted);
// length; 0 when the system refuses the datagram with EPERM (dropped); -1 otherwise.
int vx_udp_send(int fd, const void* data, unsigned int length, const char* address,
                unsigned short port);
// Sends count datagrams to one peer with as few system calls as the system takes (sendmmsg).
// Datagram i is made of the parts iovecs parts[i * parts .. i * parts + parts - 1], sent as one.
// Like vx_udp_send it waits while the socket's buffer is full and counts a datagram the system
// refuses with EPERM as sent (dropped); the waits end after waitMs milliseconds in all (0: no
// limit; the socket may be blocking or not). The datagrams sent before the first failure: count
// when all went.
unsigned int vx_udp_send_batch(int fd, const struct iovec* parts, unsigned int partsPerDatagram,
                               unsigned int count, const char* address, unsigned short port,
                               unsigned int waitMs);

// ---- Unix-domain local sockets ----

// A datagram (stream) socket bound to the path, replacing a file left at the path; only its
// owner and group may send to it (connect to it). -1 on failure.
int vx_create_local_udpsvr(const char* path);
int vx_create_local_tcpsvr(const char* path);
// One datagram; the sender's box path goes into path (terminated, at most pathsize - 1
// characters) when asked for. Bytes or -1. Any descriptor is passed to the system.
int vx_local_udp_recv(int fd, char* path, int pathsize, void* buffer, int size);
// Sends one datagram to the path; length or -1.
int vx_local_udp_send(int fd, const char* path, const void* data, int length);
int vx_local_tcp_connect(int fd, const char* path);
int vx_local_tcp_recv(int fd, void* buffer, int size);
int vx_local_tcp_send(int fd, const void* data, int length);

// ---- socket options: 0 or -1 ----

int vx_set_socksndbuf(int fd, int bytes);
int vx_set_sockrcvbuf(int fd, int bytes);
int vx_set_sockreuseaddr(int fd, int on);
int vx_set_socklinger(int fd, int on, int seconds);
int vx_set_socknodelay(int fd, int on);
int vx_set_socknoblock(int fd, int on);
int vx_set_sockkeepalive(int fd, int on);
// Keep-alive on, idle 60 s, probes every 5 s, 3 probes.
int vx_set_sockkeepalive_v2(int fd, int unused);
int vx_set_sockbroadcast(int fd, int on);
// Joins (leaves) an IPv4 multicast group on the interface address (null: any).
int vx_set_sockaddmembership(int fd, const char* group, const char* interface);
int vx_set_sockdropmembership(int fd, const char* group, const char* interface);
int vx_set_sockmulticast_noLoop(int fd, int loop);
int vx_bind2device(int fd, const char* interface);

// ---- network interfaces: 0 or -1 ----

int vx_set_localipaddr(const char* interface, const char* ip);
int vx_get_localipaddr(const char* interface, char* ip, int size);
int vx_set_localnetmask(const char* interface, const char* mask);
int vx_get_localnetmask(const char* interface, char* mask, int size);
// Replaces the route {destination (null: 0.0.0.0), mask (null: 0.0.0.0), gateway} of the
// interface.
int vx_set_localgatewayip(const char* interface, const char* destination, const char* mask,
                          const char* gateway);
// The gateway of the interface's first up gateway route with that destination and mask (null:
// 0.0.0.0, so both null give the default gateway), read from "/proc/net/route".
int vx_get_localgatewayip(const char* interface, const char* destination, const char* mask,
                          char* gateway, int size);
// mac: "xx:xx:xx:xx:xx:xx".
int vx_set_localmacaddr(const char* interface, const char* mac);
// "%02x:%02x:..." (colon non-zero) or "%02X%02X..." into at least 18 bytes.
int vx_get_localmacaddr(const char* interface, char* mac, int size, unsigned char colon);
// *running = 1 when the interface is running, else 0.
int vx_get_linkstatus(const char* interface, int* running);

// ---- MAC address texts ----

// "%02X:%02X:..." (colon non-zero) or "%02X%02X..." into text (cut to size - 1 characters).
int vx_trans_macbin2str(char* text, int size, const unsigned char mac[6], int colon);
// Six hexadecimal fields separated by colons; 0, or -1 when fewer are found.
int vx_trans_macstr2bin(const char* text, unsigned char mac[6]);

// ---- raw Ethernet packets ----

// The 14-byte header of an Ethernet frame. The EtherType is in host order here; on the wire it
// is big-endian.
struct vx_ether_head_t {
    unsigned char dst[6];
    unsigned char src[6];
    unsigned short ethertype;
} __attribute__((packed));
static_assert(sizeof(vx_ether_head_t) == 14, "an Ethernet header is 14 bytes");

// A raw packet socket bound to one interface and EtherType, with the header it sends.
struct vx_socket_raw_ctx_t {
    int fd;
    int ifindex;
    vx_ether_head_t head;  // destination, the interface's own address, EtherType
};

enum {
    VX_RAW_SNAPLEN = 512,        // bytes of a received frame that reach the socket
    VX_RAW_PAYLOAD_MAX = 65521,  // payload bytes of one sent frame
};

// A packet socket on the interface that receives only frames of the EtherType, cut to 512
// bytes, and sends to the destination MAC text. The descriptor (also in ctx), or -1.
int vx_socket_raw(int ethertype, const char* dstmac, const char* interface,
                  vx_socket_raw_ctx_t* ctx);
// Sends one frame with the payload (1 to 65521 bytes); the payload bytes sent, or -1.
int vx_socket_raw_send(vx_socket_raw_ctx_t* ctx, const void* payload, unsigned int length);
// Waits at most timeout ms (a negative time-out is refused) for one frame; copies its header (may
// be null) and up to size payload bytes. The payload bytes, 0 on time-out or for a frame of 14
// bytes or less, -1 on failure.
int vx_socket_raw_recv(int fd, void* payload, unsigned int size, int timeout,
                       vx_ether_head_t* head);
int vx_socket_raw_close(int fd);

#endif
