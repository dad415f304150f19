#ifndef VX_NETCOMM_SESSION_H
#define VX_NETCOMM_SESSION_H

// Inside the control-protocol library: the instance and session records, the threads behind an
// instance, and the cutting of received bytes into frames.
//
// Ownership: an instance's thread makes and destroys its sessions. It adds and removes them under
// the instance's list lock; vx_netcomm_send, vx_netcomm_disconnect and vx_netcomm_get_ipaddr
// look a session up by its handle under the same lock, and a send holds the session in use
// (u32Users) while it runs, which its destroyer waits for after unlinking it. Each session's
// mutex serialises receiving and sending on its socket; the callback runs outside it.
//
// Time is GetMonoTimeMs() (the process clock hook); the connect time-out and the pause after a
// failed connect are measured on it too. Blocking waits (poll) take real time: at most 1000 ms a
// pass on the server and the UDP receiver, 100 ms on the client, 10 ms in a connect or a pause.

#include "vx_netcomm.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

enum {
    VX_NETCOMM_STATE_NONE = 0,
    VX_NETCOMM_STATE_INITED = 1,
    VX_NETCOMM_STATE_STARTED = 2,
    VX_NETCOMM_STATE_STOPPED = 3,
};

enum {
    VX_NETCOMM_SESSION_OPEN = 1,
    VX_NETCOMM_SESSION_CLOSING = 3,
};

enum {
    VX_NETCOMM_SESSION_TCP = 1,
    VX_NETCOMM_SESSION_UDP = 2,
};

#define VX_NETCOMM_TCP_READ_SIZE 10240
#define VX_NETCOMM_LISTEN_BACKLOG 10
#define VX_NETCOMM_PASS_WAIT_MS 1000
#define VX_NETCOMM_CONNECT_TIMEOUT_MS 2000
#define VX_NETCOMM_CONNECT_PAUSE_MS 1000
#define VX_NETCOMM_KEEPALIVE_DUE_MS 1000
#define VX_NETCOMM_SILENCE_MS 5000

struct vx_netcomm_instance;

struct vx_netcomm_session {
    void* pUser;  // the configuration's user pointer; always the first field
    std::atomic<int32_t> s32State{VX_NETCOMM_SESSION_OPEN};
    std::atomic<int64_t> s64LastSendMs{0};  // 0 until the first send
    std::atomic<int64_t> s64LastRecvMs{0};  // 0 until the first receive
    int64_t s64BuiltMs = 0;                 // when it was accepted, connected or first heard
    int32_t s32Kind = VX_NETCOMM_SESSION_TCP;
    int s32Fd = -1;  // the connected socket, or the instance's UDP socket
    char szPeerAddr[VX_NETCOMM_ADDR_SIZE] = {0};
    uint16_t u16PeerPort = 0;
    char szDgramPeerAddr[VX_NETCOMM_ADDR_SIZE] = {0};
    uint16_t u16DgramPeerPort = 0;
    uint8_t au8RecvBuf[VX_NETCOMM_MAX_FRAME_SIZE];
    int32_t s32Buffered = 0;
    vx_netcomm_instance* pInstance = nullptr;
    std::mutex mutex;
    uint32_t u32Users = 0;  // sends in progress; under the instance's list lock
};

struct vx_netcomm_instance {
    std::mutex mutex;  // serialises start, stop and deinit
    std::atomic<int> s32State{VX_NETCOMM_STATE_NONE};
    std::thread tcpThread;
    std::thread udpThread;
    int s32TcpFd = -1;  // listening socket of a server, connected socket of a client
    int s32UdpFd = -1;
    vx_netcomm_cfg_t stCfg;
    std::mutex listMutex;
    std::condition_variable usersDone;  // a send released its session
    std::list<vx_netcomm_session*> tcpSessions;
    std::list<vx_netcomm_session*> udpSessions;
    // Grows each time one of the instance's threads has looked at the clock and its sessions
    // (once a pass, and on every step of a connect or pause), so that a test that moves the
    // clock knows when the threads have seen it.
    std::atomic<uint64_t> u64Passes{0};
};

// The keepalive time of the instance: its configuration's, 10000 ms when that says 0.
int64_t vx_netcomm_keepalive_ms(const vx_netcomm_instance* instance);

// Makes the sockets of a started instance and starts its threads: server or client by role,
// then the UDP receiver. 0, or -1 after logging the cause; the caller then ends what started.
int vx_netcomm_session_create(vx_netcomm_instance* instance);
// Joins the threads that ran and closes the sockets they left.
void vx_netcomm_session_reap(vx_netcomm_instance* instance);

// The send path of vx_netcomm_send, on a session the caller holds in use.
int vx_netcomm_session_send(vx_netcomm_session* session, const vx_netcomm_msg_t* msg);

// ---- cutting received bytes into frames ----

// One frame of a session's receive buffer: what the unpacker handed back.
struct vx_netcomm_cut_frame {
    _VX_NETCOMM_EVENT event;
    uint32_t msgId;
    const uint8_t* payload;
    uint32_t payloadLen;
};

// Delivers one frame; called for every frame that yields an event.
typedef void (*vx_netcomm_deliver_t)(const vx_netcomm_cut_frame& frame, void* context);
// Whether cutting may go on (the instance is still started).
typedef bool (*vx_netcomm_running_t)(void* context);

// Appends received bytes to a session's buffer: false when they do not fit (nothing appended).
bool vx_netcomm_stream_append(uint8_t* buffer, int32_t* buffered, const uint8_t* bytes,
                              uint32_t length);
// Cuts the frames at the start of the buffer by the protocol (server: 0 to 2; client: 0 to 3),
// delivering each that yields a message id and an event, and moves what is left to the front:
// a bad header discards everything buffered, an incomplete frame stays. Stops early when
// running() says so.
void vx_netcomm_stream_cut(uint8_t* buffer, int32_t* buffered, uint32_t protocol, bool client,
                           vx_netcomm_deliver_t deliver, vx_netcomm_running_t running,
                           void* context);
// Unpacks one datagram of a UDP receiver (protocol 0: hip; 1 and 2: phonectrl); true with the
// frame (event 3) when it is one whole frame with a message id.
bool vx_netcomm_datagram_unpack(const uint8_t* datagram, uint32_t length, uint32_t protocol,
                                vx_netcomm_cut_frame* frame);

#endif
