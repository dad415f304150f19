#ifndef VX_NETCOMM_H
#define VX_NETCOMM_H

// The control-protocol library: every control dialogue between the boxes and with the phone app
// runs through an instance of it. A user describes one endpoint in a vx_netcomm_cfg_t, makes an
// instance with vx_netcomm_init, starts it, and from then on hears of sessions and messages only
// through its event callback, which the instance's own threads call. It answers by handing a
// send descriptor (vx_netcomm_msg_t, vx_netcomm_prt.h) to vx_netcomm_send, from any thread or
// from inside the callback.
//
// An instance is a TCP server that keeps one session per peer address (a new connection from an
// address that has a session replaces it), or a TCP client that keeps one session to its server
// and reconnects while it is down; either may add a UDP receiver on a second address, where each
// source address is a session. Sessions are closed after the keepalive time of silence (counted
// from the first bytes received, or from the session's start when it never sent), on a failed
// receive, on a send that makes no progress for VX_NETCOMM_SEND_STALL_MS, and on request.
//
// A session handle (the session argument of the callback, the pSession of a descriptor) points to
// the session record, whose first field is the configuration's pUser. It is valid from event 1
// (TCP) or the first message (UDP) until event 2, after which the record is freed; a send,
// disconnect or address query with a handle the instance no longer holds fails.
//
// The library logs under "sys.netcomm", its threads under "sys.netcomm_server_session" (server,
// UDP receiver) and "sys.netcomm_session_client" (client, the shared session code).

#include "vx_netcomm_prt.h"

#include <stddef.h>
#include <stdint.h>

// Events of the callback.
typedef enum _VX_NETCOMM_EVENT {
    VX_NETCOMM_EVENT_CONNECTED = 1,     // a TCP session was built (accepted or connected)
    VX_NETCOMM_EVENT_DISCONNECTED = 2,  // a TCP session is destroyed; freed after the callback
    VX_NETCOMM_EVENT_REQUEST = 3,       // generic type 0, phonectrl, upgrade, any UDP datagram
    VX_NETCOMM_EVENT_RESPONSE = 4,      // generic type 1, wifi on a client
    VX_NETCOMM_EVENT_KEEPALIVE = 5,     // client: more than 999 ms since its last send
    VX_NETCOMM_EVENT_SILENT = 6,        // more than 4999 ms without receiving, on every pass
} _VX_NETCOMM_EVENT;

// The callback: (event, message id, payload, payload length, session). Events 3 and 4 carry
// the message id and the payload, which points into the session's receive buffer and is valid
// only during the call; event 5 carries the framing's keepalive id (34 generic, 53 phonectrl,
// 1 wifi); the others carry 0 and no payload. The result is ignored.
typedef int (*vx_netcomm_callback_t)(_VX_NETCOMM_EVENT event, uint32_t msgId, const void* payload,
                                     uint32_t payloadLen, void* session);

enum {
    VX_NETCOMM_ROLE_CLIENT = 0,
    VX_NETCOMM_ROLE_SERVER = 1,
};

// Framing of the TCP sessions.
enum {
    VX_NETCOMM_PROTOCOL_GENERIC = 0,  // its UDP datagrams are read as hip
    VX_NETCOMM_PROTOCOL_PHONECTRL = 1,
    VX_NETCOMM_PROTOCOL_UPGRADE = 2,  // its UDP datagrams are phonectrl
    VX_NETCOMM_PROTOCOL_WIFI = 3,     // read on a client only
};

#define VX_NETCOMM_ADDR_SIZE 16
// Keepalive time of a configuration that says 0.
#define VX_NETCOMM_DEFAULT_KEEPALIVE_MS 10000
// Open TCP sessions of a server; a connection beyond them is refused.
#define VX_NETCOMM_MAX_TCP_SESSIONS 32
// Source addresses of a UDP receiver; a new one beyond them replaces the longest silent.
#define VX_NETCOMM_MAX_UDP_SESSIONS 16
// A TCP send whose socket takes no byte for this long fails and closes the session.
#define VX_NETCOMM_SEND_STALL_MS 1000

// One endpoint, filled by the user and copied by vx_netcomm_init.
typedef struct vx_netcomm_cfg {
    uint32_t u32Role;                      // VX_NETCOMM_ROLE_*
    uint32_t u32Protocol;                  // VX_NETCOMM_PROTOCOL_*
    uint8_t u8UdpOn;                       // non-zero: also run a UDP receiver
    uint32_t u32KeepAliveMs;               // silence that closes a session; 0: 10000
    char szAddr[VX_NETCOMM_ADDR_SIZE];     // server: local address to bind; client: the server
    uint16_t u16Port;                      // TCP port to bind or connect to
    char szUdpAddr[VX_NETCOMM_ADDR_SIZE];  // address the UDP receiver binds
    uint16_t u16UdpPort;                   // port the UDP receiver binds
    vx_netcomm_callback_t pfnCallback;
    void* pUser;  // first field of every session record
} vx_netcomm_cfg_t;

typedef struct vx_netcomm_instance* vx_netcomm_handle_t;

// Makes an instance (state 1) from a copy of the configuration. 0 with the handle, or -1 ("bad
// param!" for a null argument or an unknown role or protocol, "malloc failure!").
int vx_netcomm_init(vx_netcomm_handle_t* handle, const vx_netcomm_cfg_t* cfg);
// Binds and starts the threads (state 2): server or client, then the UDP receiver. 0, also when
// already started ("netcomm already started!"); -1 when a socket or thread cannot be made (the
// instance stays startable) or for a null handle. A stopped instance starts again.
int vx_netcomm_start(vx_netcomm_handle_t handle);
// Ends the threads (event 2 for each TCP session, on the instance's thread), joins them and
// closes the sockets; also after the threads ended by themselves on a UDP socket failure. 0;
// -1 for a null handle.
int vx_netcomm_stop(vx_netcomm_handle_t handle);
// Stops and frees the instance. 0; -1 for a null handle.
int vx_netcomm_deinit(vx_netcomm_handle_t handle);

// Packs the message by the instance's framing (phonectrl for a UDP session of an upgrade
// instance) and sends it on the descriptor's session: a TCP frame whole (failing when the socket
// takes nothing for VX_NETCOMM_SEND_STALL_MS, which also marks the session for closing), a UDP
// frame as one datagram to the address and port the session's last datagram came from. 0, or
// -1 ("netcomm send data fail": not a session of the instance, a frame larger than
// VX_NETCOMM_MAX_FRAME_SIZE, a failed send; "bad param!!": a null argument).
int vx_netcomm_send(vx_netcomm_handle_t handle, const vx_netcomm_msg_t* msg);
// Marks a TCP session for closing; its thread destroys it on its next pass (event 2). 0, or -1
// for a session that is not one of the instance's TCP sessions.
int vx_netcomm_disconnect(vx_netcomm_handle_t handle, void* session);
// The peer's address text of one of the instance's TCP sessions (valid until its event 2), or
// null.
const char* vx_netcomm_get_ipaddr(vx_netcomm_handle_t handle, void* session);

// ---- signal and loss thresholds ----

// Single decimal values, read afresh on every call; a missing or empty file gives the default.
#define VX_RSSI1_FILE "/opt/config/rssi1.ini"  // 40: zones 3 and 2 meet at -40 dBm
#define VX_RSSI2_FILE "/opt/config/rssi2.ini"  // 50: zones 2 and 1 meet at -50 dBm
#define VX_RSSI3_FILE "/opt/config/rssi3.ini"  // 70: zones 1 and 0 meet at -70 dBm
#define VX_LOST_RATE_THRESHOLD_FILE "/opt/config/lost_rate_threshold.ini"  // 50

// The signal level of one receiver session, kept by its session manager.
typedef struct _vx_session_mode_flag {
    void* pSession;
    uint64_t u64ZoneStartMs;  // when the signal entered its current zone; 0 until first used
    int32_t s32Rssi;          // signal strength in dBm, not above 0
    uint8_t u8Level;          // 1, 5, 25 or 125; 0 until first set
    uint8_t u8Zone;           // 0 (weakest) to 3
} _vx_session_mode_flag;

// Writes the file's integer (the default when it is missing or empty) as decimal text. 0, or -1
// ("bad param!!") for a null output or path.
int vx_get_rssi_param(char* text, size_t size, const char* path, int defaultValue);
// The same for VX_LOST_RATE_THRESHOLD_FILE, default 50; -1 ("Failed, parameter error").
int vx_get_lost_rate_threshold(char* text, size_t size);
// Puts the signal in its zone by the three boundaries; a zone change restarts the zone's timer,
// and once the signal has stayed in its zone for more than 3000 ms the level becomes that of the
// zone (125, 25, 5, 1 for zones 0 to 3). 0, or -1 ("bad param!!") for a null record or a signal
// above 0.
int vx_netcomm_get_rssi_level(_vx_session_mode_flag* flag);

#endif
