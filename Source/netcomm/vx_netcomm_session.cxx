// The threads behind a control-protocol instance: the TCP server, the TCP client, the UDP
// receiver, and the send path they share.
#include "vx_netcomm_session.h"

#include "TimeMs.h"
#include "vx_log.h"
#include "vx_netcomm_prt_frame.h"
#include "vx_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <system_error>
#include <vector>

namespace {

// DestroyTcp compares its logger argument with this pointer, not with the text, so server code has
// to pass this very constant.
const char* const kServerLogger = "sys.netcomm_server_session";
const char* const kClientLogger = "sys.netcomm_session_client";

// Keepalive message ids the client raises with event 5, by protocol (0: none).
const uint32_t kKeepaliveId[] = {34, 53, 0, 1};

// The step of every wait that has to notice a stop: a pause or a pending connect looks at the
// instance state again after about this long.
const int kPauseStepMs = 10;
const int kClientReadWaitMs = 100;
const int kSocketBufferBytes = VX_NETCOMM_MAX_FRAME_SIZE;

// For log lines only: the cast keeps the low 32 bits of a 64-bit pointer, so 0x7f12345678 is
// logged as 0x12345678 and two sessions could in theory share an id.
unsigned SessionId(const vx_netcomm_session* session)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(session));
}

// The kernel keeps 15 bytes of a thread name; the logs keep the whole name.
void NameThisThread(const char* name)
{
    // The array is zeroed and at most 15 bytes are copied, so the last byte stays the terminator.
    // "vx_netcomm_session_client" becomes "vx_netcomm_sess", and so does the name of the UDP
    // receiver; "netcomm_server" fits whole.
    char cut[16] = {0};
    memcpy(cut, name, strnlen(name, sizeof(cut) - 1));
    prctl(PR_SET_NAME, cut, 0, 0, 0);
}

// The loops of all three threads end on this test. Any state but STARTED stops them, so when one
// thread leaves and stores STOPPED, the other thread of the instance leaves too.
bool Running(const vx_netcomm_instance* instance)
{
    return instance->s32State.load() == VX_NETCOMM_STATE_STARTED;
}

// The callback runs on the calling thread, in the middle of its loop, so a slow handler holds up
// the other sessions of that thread. No lock of this file is held during the call, which lets a
// handler send on the session.
void Raise(vx_netcomm_instance* instance, _VX_NETCOMM_EVENT event, uint32_t msgId,
           const void* payload, uint32_t payloadLen, vx_netcomm_session* session)
{
    if (instance->stCfg.pfnCallback != nullptr)
        instance->stCfg.pfnCallback(event, msgId, payload, payloadLen, session);
}

// Lists are changed only by the thread that serves them, through this method and Unlink, so that
// thread reads its own list without the lock. The lock is for lookups from other threads.
void Append(vx_netcomm_instance* instance, std::list<vx_netcomm_session*>& list,
            vx_netcomm_session* session)
{
    std::lock_guard<std::mutex> lock(instance->listMutex);
    list.push_back(session);
}

// Takes the session out of its list and waits until no send holds it any more.
void Unlink(vx_netcomm_instance* instance, std::list<vx_netcomm_session*>& list,
            vx_netcomm_session* session)
{
    std::unique_lock<std::mutex> lock(instance->listMutex);
    list.remove(session);
    // The wait gives up listMutex while it sleeps, so a user of the session can take the lock,
    // lower u32Users and signal usersDone. The count has to be changed under the same mutex, or
    // the wake-up could be lost.
    instance->usersDone.wait(lock, [session] { return session->u32Users == 0; });
}

void DestroyTcp(vx_netcomm_instance* instance, vx_netcomm_session* session, const char* logger)
{
    // This comes first: once no user is counted, the descriptor can be closed without a send
    // writing to a number that the system has meanwhile given to another socket.
    Unlink(instance, instance->tcpSessions, session);
    shutdown(session->s32Fd, SHUT_RDWR);
    vx_close(session->s32Fd);
    VX_LOG(logger, VX_LOG_DEBUG, "netcomm session close socket");
    // The handler gets the pointer for the last time here. The socket is already closed, but the
    // session's memory, with pUser and the peer address, lives until the delete below.
    Raise(instance, VX_NETCOMM_EVENT_DISCONNECTED, 0, nullptr, 0, session);
    if (logger == kServerLogger)
        VX_LOG(logger, VX_LOG_DEBUG, "netcomm session(%#x %s:%d) destroy", SessionId(session),
               session->szPeerAddr, session->u16PeerPort);
    else
        VX_LOG(logger, VX_LOG_DEBUG, "netcomm session(%#x) destroy", SessionId(session));
    delete session;
}

void DestroyAllTcp(vx_netcomm_instance* instance, const char* logger)
{
    // Each DestroyTcp takes the front session out of the list, so the loop ends when the list is
    // empty. It has to run on the thread that owns the list.
    while (!instance->tcpSessions.empty())
        DestroyTcp(instance, instance->tcpSessions.front(), logger);
}

// The silence a session is judged by: since its last receive, or since it began when it never
// sent anything.
int64_t SilentSince(const vx_netcomm_session* session)
{
    // Zero means that nothing was received yet. A session built at 1000 that stays silent is
    // measured from 1000; after a first receive at 4000 it is measured from 4000.
    const int64_t lastRecv = session->s64LastRecvMs.load();
    return lastRecv != 0 ? lastRecv : session->s64BuiltMs;
}

// Carries the instance and the session through the untyped context pointer of the frame cutter. It
// lives on the stack of ReceiveTcp, so it is valid only during that call.
struct Delivery {
    vx_netcomm_instance* instance;
    vx_netcomm_session* session;
};

// The payload is handed on as the cutter gives it, with no copy made here.
void Deliver(const vx_netcomm_cut_frame& frame, void* context)
{
    Delivery* delivery = static_cast<Delivery*>(context);
    Raise(delivery->instance, frame.event, frame.msgId, frame.payload, frame.payloadLen,
          delivery->session);
}

// Lets the cutter ask whether the instance is still started, so that a stop can take effect
// between frames of one buffer.
bool DeliveryRunning(void* context)
{
    return Running(static_cast<Delivery*>(context)->instance);
}

// Reads what the socket has and delivers the frames it completes. False when the session has
// failed: the peer closed, a read error, a full buffer, or (server, whose socket was reported
// readable) nothing to read.
bool ReceiveTcp(vx_netcomm_instance* instance, vx_netcomm_session* session, bool client)
{
    uint8_t chunk[VX_NETCOMM_TCP_READ_SIZE];
    // One call reads at most one chunk. What is left stays in the socket, and as poll reports a
    // socket for as long as it has data, the next pass picks it up.
    int got;
    {
        // The lock covers the read alone. SendTcp runs under the same mutex, which is not
        // recursive, so holding it during the delivery below would deadlock a handler that answers
        // on this session.
        std::lock_guard<std::mutex> lock(session->mutex);
        got = vx_tcp_noblock_recv(session->s32Fd, chunk, sizeof(chunk), 0);
    }
    // The client takes -2 as nothing to read for now and keeps the session; for the server it
    // falls through to the failure below.
    if (got == -2 && client)
        return true;
    if (got <= 0) {
        VX_LOG(kClientLogger, VX_LOG_ERROR, "netcomm session msg recv failure!!");
        return false;
    }
    // Any received bytes count as a sign of life, even if they do not complete a frame yet.
    session->s64LastRecvMs.store(GetMonoTimeMs());
    if (!vx_netcomm_stream_append(session->au8RecvBuf, &session->s32Buffered, chunk,
                                  static_cast<uint32_t>(got)))
        return false;
    Delivery delivery{instance, session};
    // An incomplete frame stays in au8RecvBuf, with s32Buffered as its length, and the next chunk
    // is appended to it. Both belong to the receiving thread and are used without the lock.
    vx_netcomm_stream_cut(session->au8RecvBuf, &session->s32Buffered, instance->stCfg.u32Protocol,
                          client, Deliver, DeliveryRunning, &delivery);
    return true;
}

// Sends the whole frame; fails when the socket takes nothing for VX_NETCOMM_SEND_STALL_MS, which
// also marks the session for closing, or on an error.
int SendTcp(vx_netcomm_session* session, const uint8_t* frame, uint32_t length)
{
    while (length > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the process. MSG_DONTWAIT leaves the waiting to the poll below, which has a
        // limit.
        const ssize_t sent = send(session->s32Fd, frame, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            // The socket may take only part: of 1000 bytes it takes 600, frame moves on by 600 and
            // length falls to 400. The caller holds session->mutex throughout, so no other frame
            // gets in between.
            frame += sent;
            length -= static_cast<uint32_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd writable = {session->s32Fd, POLLOUT, 0};
            // The limit is for one wait, not for the whole frame: each time the socket takes some
            // bytes, the next wait starts anew, so a slow but moving peer is not cut off.
            const int ready = poll(&writable, 1, VX_NETCOMM_SEND_STALL_MS);
            if (ready == 0) {
                VX_LOG(kClientLogger, VX_LOG_ERROR,
                       "netcomm session(%#x) send stalled for %d ms, closing it",
                       SessionId(session), VX_NETCOMM_SEND_STALL_MS);
                // A send can come from any thread, so it only marks the session. The thread that
                // owns the list destroys it on a later pass.
                session->s32State.store(VX_NETCOMM_SESSION_CLOSING);
                return -1;
            }
            if (ready < 0 && errno != EINTR)
                return -1;
            continue;
        }
        VX_LOG(kClientLogger, VX_LOG_ERROR, "send failure, errno = %d!", errno);
        return -1;
    }
    return 0;
}

// Packs the message into the buffer by the framing; the frame's length, or 0 or below when it
// cannot be packed or would not fit.
int Pack(uint8_t* buffer, uint32_t protocol, const vx_netcomm_msg_t* msg)
{
    using vx_netcomm_frame::FitsBuffer;
    // The message is laid out by the protocol it is given, which vx_netcomm_session_send may have
    // changed for UDP. An unknown protocol yields -1, so nothing is sent.
    switch (protocol) {
        case VX_NETCOMM_PROTOCOL_GENERIC:
            return vx_netcomm_prt_pack_generic_data(buffer, static_cast<uint16_t>(msg->u32MsgId),
                                                    msg->pPayload, msg->u32PayloadLen, msg->u8Kind);
        case VX_NETCOMM_PROTOCOL_PHONECTRL:
            // The size is checked before packing because the packer gets only a pointer to the
            // buffer and not its length.
            if (!FitsBuffer(VX_NETCOMM_PHONECTRL_HEADER_SIZE, msg->u32PayloadLen))
                return -1;
            return vx_netcomm_prt_pack_phonectrldata(buffer, msg->u32MsgId, msg->pPayload,
                                                     msg->u32PayloadLen, msg->au8Tag, msg->u8Flag);
        case VX_NETCOMM_PROTOCOL_UPGRADE:
            // Checked on the full 32-bit length, before the cast below narrows it to 16 bits.
            if (!FitsBuffer(VX_NETCOMM_UPGRADE_HEADER_SIZE, msg->u32PayloadLen))
                return -1;
            return vx_netcomm_prt_pack_upgradedata(buffer, msg->u32MsgId, msg->pPayload,
                                                   static_cast<uint16_t>(msg->u32PayloadLen),
                                                   msg->au8Tag, msg->u8Flag);
        case VX_NETCOMM_PROTOCOL_WIFI:
            return vx_netcomm_prt_pack_wifi_data(buffer, msg->u32MsgId, msg->pPayload,
                                                 msg->u32PayloadLen, msg->au8Tag, msg->u8Flag);
        default:
            return -1;
    }
}

// ---- server ----

void ServerSweep(vx_netcomm_instance* instance)
{
    const int64_t now = GetMonoTimeMs();
    const int64_t keepalive = vx_netcomm_keepalive_ms(instance);
    // A copy is walked because DestroyTcp removes the session from tcpSessions and deletes it,
    // which would leave an iterator over the list itself dangling.
    const std::vector<vx_netcomm_session*> sessions(instance->tcpSessions.begin(),
                                                    instance->tcpSessions.end());
    for (vx_netcomm_session* session : sessions) {
        if (session->s32State.load() == VX_NETCOMM_SESSION_OPEN) {
            // With a keepalive of 5000 ms, a peer that connected at 1000 and never sent is marked
            // at 6000.
            if (now - SilentSince(session) >= keepalive) {
                VX_LOG(kServerLogger, VX_LOG_ERROR,
                       "vx_netcomm_session_server_check_alive timeout!");
                session->s32State.store(VX_NETCOMM_SESSION_CLOSING);
            }
            // A session that never sent anything raises no silence event; only the time-out above
            // ends it. For one that did, the event comes again on each sweep until bytes arrive or
            // the session is destroyed.
            const int64_t lastRecv = session->s64LastRecvMs.load();
            if (lastRecv != 0 && now - lastRecv >= VX_NETCOMM_SILENCE_MS)
                Raise(instance, VX_NETCOMM_EVENT_SILENT, 0, nullptr, 0, session);
        }
        // Tested apart from the block above, so it catches both a session marked just now and one
        // marked earlier by a failed read or a stalled send.
        if (session->s32State.load() == VX_NETCOMM_SESSION_CLOSING)
            DestroyTcp(instance, session, kServerLogger);
    }
}

void ServerAccept(vx_netcomm_instance* instance)
{
    char address[VX_NETCOMM_ADDR_SIZE] = {0};
    unsigned short port = 0;
    const int fd = vx_accept(instance->s32TcpFd, address, sizeof(address), &port);
    if (fd < 0) {
        VX_LOG(kServerLogger, VX_LOG_ERROR, "##### netcomm session accept failure!");
        return;
    }
    VX_LOG(kServerLogger, VX_LOG_DEBUG, "##### netcomm session accept ip :%s, port: %u!!", address,
           port);
    // Only the address is compared, not the port: a peer that reconnects replaces its old session
    // instead of waiting for it to time out. Two clients behind one address therefore push each
    // other out.
    for (vx_netcomm_session* session : instance->tcpSessions) {
        if (strcmp(session->szPeerAddr, address) == 0) {
            VX_LOG(kServerLogger, VX_LOG_ERROR,
                   "this ip(%s) already connected, destroy its sesson!", address);
            DestroyTcp(instance, session, kServerLogger);
            // The loop must end here, as the destroyed session's list node is gone and the
            // iterator cannot be advanced.
            break;
        }
    }
    // Tested after the old session of the same address is gone, so a returning peer gets its place
    // back even when the server was full.
    if (instance->tcpSessions.size() >= VX_NETCOMM_MAX_TCP_SESSIONS) {
        VX_LOG(kServerLogger, VX_LOG_ERROR,
               "netcomm session from %s:%u refused: %d sessions are open", address, port,
               VX_NETCOMM_MAX_TCP_SESSIONS);
        vx_close(fd);
        return;
    }
    vx_netcomm_session* session = new (std::nothrow) vx_netcomm_session();
    if (session == nullptr) {
        VX_LOG(kServerLogger, VX_LOG_ERROR, "malloc failure!");
        vx_close(fd);
        VX_LOG(kServerLogger, VX_LOG_ERROR, "##### build netcomm session failure!");
        return;
    }
    // The fields are filled before Append, since from then on other threads can find the session
    // in the list.
    session->pUser = instance->stCfg.pUser;
    session->s32Kind = VX_NETCOMM_SESSION_TCP;
    session->s32Fd = fd;
    memcpy(session->szPeerAddr, address, sizeof(address));
    session->u16PeerPort = port;
    session->s64BuiltMs = GetMonoTimeMs();
    session->pInstance = instance;
    // The session is not in the list yet and no event was raised for it, so a failure here closes
    // and deletes directly instead of going through DestroyTcp, which would report a disconnect.
    if (vx_set_socknoblock(fd, 1) != 0 || vx_set_socknodelay(fd, 1) != 0 ||
        vx_set_socklinger(fd, 1, 0) != 0 || vx_set_socksndbuf(fd, kSocketBufferBytes) != 0 ||
        vx_set_sockrcvbuf(fd, kSocketBufferBytes) != 0) {
        VX_LOG(kServerLogger, VX_LOG_ERROR, "netcomm build session fail, sessionid : %#x %s",
               SessionId(session), address);
        vx_close(fd);
        delete session;
        VX_LOG(kServerLogger, VX_LOG_ERROR, "##### build netcomm session failure!");
        return;
    }
    // Listed before the event, so a handler that looks up or uses the new session during CONNECTED
    // finds it in place.
    Append(instance, instance->tcpSessions, session);
    Raise(instance, VX_NETCOMM_EVENT_CONNECTED, 0, nullptr, 0, session);
    VX_LOG(kServerLogger, VX_LOG_DEBUG, "netcomm build session, sessionid : %#x",
           SessionId(session));
}

// One pass: the sweep, then a wait of at most a second on the listening socket and every
// session, then every ready socket served (the sessions first, then a new peer).
void ServerPass(vx_netcomm_instance* instance)
{
    ServerSweep(instance);
    // The TCP and the UDP thread of an instance add to the same counter, hence the atomic add. It
    // keeps growing as long as either of them gets round its loop.
    instance->u64Passes.fetch_add(1);
    // The listening socket is entry 0, so sessions[i] belongs to fds[i + 1]. Both vectors have to
    // grow together, or results would be credited to the wrong session.
    std::vector<struct pollfd> fds;
    std::vector<vx_netcomm_session*> sessions;
    fds.push_back({instance->s32TcpFd, POLLIN, 0});
    for (vx_netcomm_session* session : instance->tcpSessions) {
        if (session->s32Fd > 0) {
            fds.push_back({session->s32Fd, POLLIN, 0});
            sessions.push_back(session);
        }
    }
    // A time-out and an interrupted poll end the pass alike; the next one begins with the sweep,
    // so time-outs are checked even when no socket is ready.
    if (poll(fds.data(), fds.size(), VX_NETCOMM_PASS_WAIT_MS) <= 0)
        return;
    for (size_t i = 0; i < sessions.size(); ++i) {
        const short events = fds[i + 1].revents;
        vx_netcomm_session* session = sessions[i];
        // Looked at before the error flags: a peer that sends and then hangs up can report both,
        // and its last bytes are read first. The closing then shows as a failed read on a later
        // pass.
        if (events & POLLIN) {
            if (!ReceiveTcp(instance, session, false)) {
                VX_LOG(kServerLogger, VX_LOG_DEBUG,
                       "##### Failed to_vx_netcomm_session_server_process");
                VX_LOG(kServerLogger, VX_LOG_ERROR,
                       "##### netcomm session process failure!!, fd:%d", session->s32Fd);
                VX_LOG(kServerLogger, VX_LOG_DEBUG, "netcomm session stoping");
                // Marked only, as destroying is left to the next sweep. The session pointers
                // collected for this pass thus stay valid to the end of the loop.
                session->s32State.store(VX_NETCOMM_SESSION_CLOSING);
            }
        } else if (events & (POLLERR | POLLHUP | POLLNVAL)) {
            session->s32State.store(VX_NETCOMM_SESSION_CLOSING);
        }
    }
    // Comes last because ServerAccept may destroy a session that is also in the vector above.
    if (fds[0].revents & POLLIN)
        ServerAccept(instance);
}

void ServerThread(vx_netcomm_instance* instance)
{
    NameThisThread("netcomm_server");
    while (Running(instance))
        ServerPass(instance);
    // Sessions are destroyed before STOPPED is stored, so whoever sees STOPPED from this thread
    // finds its sessions gone. The listening socket stays open until vx_netcomm_session_reap.
    VX_LOG(kServerLogger, VX_LOG_DEBUG, "##### netcomm_server exit");
    DestroyAllTcp(instance, kServerLogger);
    VX_LOG(kServerLogger, VX_LOG_DEBUG, "close all netcomm session successed!");
    instance->s32State.store(VX_NETCOMM_STATE_STOPPED);
}

// ---- client ----

// Waits on the clock until the time has passed since the start or the instance stops.
void PauseOnClock(vx_netcomm_instance* instance, int64_t start, int64_t milliseconds)
{
    while (Running(instance)) {
        const int64_t now = GetMonoTimeMs();
        instance->u64Passes.fetch_add(1);
        if (now - start >= milliseconds)
            return;
        // With no descriptors poll is a plain sleep. Short steps let a stop cut the pause short.
        poll(nullptr, 0, kPauseStepMs);
    }
}

// Connects the non-blocking socket to the configured server, waiting at most the connect
// time-out on the clock. 0 or -1.
int ConnectOnClock(vx_netcomm_instance* instance, int fd)
{
    struct sockaddr_in server = {};
    server.sin_family = AF_INET;
    server.sin_port = htons(instance->stCfg.u16Port);
    // Takes a dotted IPv4 address only; a host name fails here and no lookup is tried.
    if (inet_pton(AF_INET, instance->stCfg.szAddr, &server.sin_addr) != 1)
        return -1;
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&server), sizeof(server)) == 0)
        return 0;
    // On a non-blocking socket EINPROGRESS is the normal answer, and the loop below waits for the
    // outcome. Any other error is final.
    if (errno != EINPROGRESS)
        return -1;
    const int64_t start = GetMonoTimeMs();
    while (Running(instance)) {
        struct pollfd writable = {fd, POLLOUT, 0};
        const int ready = poll(&writable, 1, kPauseStepMs);
        const int64_t now = GetMonoTimeMs();
        instance->u64Passes.fetch_add(1);
        if (ready > 0) {
            // A socket turns writable when the connect has ended, whether it worked or not;
            // SO_ERROR tells which.
            int error = 0;
            socklen_t size = sizeof(error);
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
                return -1;
            return 0;
        }
        // Reached when the wait ran out or was interrupted; both just count against the time-out.
        // A stop of the instance ends the loop as well and is reported as -1.
        if (now - start >= VX_NETCOMM_CONNECT_TIMEOUT_MS)
            return -1;
    }
    return -1;
}

void ClientConnect(vx_netcomm_instance* instance)
{
    // The descriptor is kept in the instance while connecting, and -1 means there is none. Each
    // failure path below restores -1, so the next attempt begins with a fresh socket.
    if (instance->s32TcpFd < 0) {
        const int fd = vx_socket(VX_SOCK_TCP);
        if (fd >= 0 && (vx_set_sockreuseaddr(fd, 1) != 0 || vx_set_socknoblock(fd, 1) != 0)) {
            vx_close(fd);
            instance->s32TcpFd = -1;
        } else {
            instance->s32TcpFd = fd;
        }
    }
    if (instance->s32TcpFd < 0 || ConnectOnClock(instance, instance->s32TcpFd) != 0) {
        if (instance->s32TcpFd >= 0)
            vx_close(instance->s32TcpFd);
        instance->s32TcpFd = -1;
        const int64_t failedAt = GetMonoTimeMs();
        VX_LOG(kClientLogger, VX_LOG_ERROR, "netcomm session client connect failure!");
        // Without the pause a refused connect, which fails at once, would be retried in a tight
        // loop. The time counts from the failure.
        PauseOnClock(instance, failedAt, VX_NETCOMM_CONNECT_PAUSE_MS);
        return;
    }
    vx_netcomm_session* session = new (std::nothrow) vx_netcomm_session();
    const int fd = instance->s32TcpFd;
    // Deleting a null session is harmless, so one branch serves both a failed allocation and a
    // failed option.
    if (session == nullptr || vx_set_socknodelay(fd, 1) != 0 || vx_set_socklinger(fd, 1, 0) != 0) {
        vx_close(fd);
        instance->s32TcpFd = -1;
        delete session;
        VX_LOG(kClientLogger, VX_LOG_ERROR, "netcomm session start failure!!");
        return;
    }
    session->pUser = instance->stCfg.pUser;
    session->s32Kind = VX_NETCOMM_SESSION_TCP;
    // The session and the instance now hold the same descriptor. DestroyTcp closes it, and
    // ClientThread then resets s32TcpFd so that it is not closed twice.
    session->s32Fd = fd;
    memcpy(session->szPeerAddr, instance->stCfg.szAddr, VX_NETCOMM_ADDR_SIZE);
    session->u16PeerPort = instance->stCfg.u16Port;
    session->s64BuiltMs = GetMonoTimeMs();
    session->pInstance = instance;
    Append(instance, instance->tcpSessions, session);
    VX_LOG(kClientLogger, VX_LOG_DEBUG, "netcomm build session, sessionid : %p",
           static_cast<void*>(session));
    Raise(instance, VX_NETCOMM_EVENT_CONNECTED, 0, nullptr, 0, session);
}

void ClientCheck(vx_netcomm_instance* instance, vx_netcomm_session* session)
{
    const int64_t now = GetMonoTimeMs();
    const int64_t lastSend = session->s64LastSendMs.load();
    // The table has four entries and the index is not checked, so the protocol must be below 4.
    // Protocol 2 has id 0 and raises no keepalive event.
    const uint32_t keepaliveId = kKeepaliveId[instance->stCfg.u32Protocol];
    // Nothing is sent here: the handler has to send the keepalive. Until a send renews
    // s64LastSendMs the event comes on each pass, and before the first send it does not come at
    // all.
    if (lastSend != 0 && now - lastSend >= VX_NETCOMM_KEEPALIVE_DUE_MS && keepaliveId != 0)
        Raise(instance, VX_NETCOMM_EVENT_KEEPALIVE, keepaliveId, nullptr, 0, session);
    const int64_t lastRecv = session->s64LastRecvMs.load();
    // The time-out goes first and excludes the silence event, so a client session about to be
    // closed gets only the disconnect.
    if (now - SilentSince(session) >= vx_netcomm_keepalive_ms(instance)) {
        VX_LOG(kClientLogger, VX_LOG_ERROR, "vx_netcomm_session_client_keepalive timeout!");
        session->s32State.store(VX_NETCOMM_SESSION_CLOSING);
    } else if (lastRecv != 0 && now - lastRecv >= VX_NETCOMM_SILENCE_MS) {
        Raise(instance, VX_NETCOMM_EVENT_SILENT, 0, nullptr, 0, session);
    }
}

// Waits a little for bytes from the server and reads them; false when the session failed.
bool ClientReceive(vx_netcomm_instance* instance, vx_netcomm_session* session)
{
    struct pollfd readable = {session->s32Fd, POLLIN, 0};
    const int ready = poll(&readable, 1, kClientReadWaitMs);
    // A quiet server is no failure, nor is a wait cut short by a signal.
    if (ready <= 0)
        return ready == 0 || errno == EINTR;
    // Bytes are read even when a hang-up is reported along with them. An error or hang-up without
    // bytes fails the session.
    if (readable.revents & POLLIN)
        return ReceiveTcp(instance, session, true);
    return false;
}

void ClientThread(vx_netcomm_instance* instance)
{
    NameThisThread("vx_netcomm_session_client");
    while (Running(instance)) {
        // The client has at most one session, since ClientConnect is called only when there is
        // none.
        vx_netcomm_session* session =
            instance->tcpSessions.empty() ? nullptr : instance->tcpSessions.front();
        if (session != nullptr && session->s32State.load() == VX_NETCOMM_SESSION_OPEN)
            ClientCheck(instance, session);
        if (session != nullptr && session->s32State.load() == VX_NETCOMM_SESSION_CLOSING) {
            DestroyTcp(instance, session, kClientLogger);
            // DestroyTcp has closed this descriptor. Left in place, the number would be taken by
            // ClientConnect for a usable socket.
            instance->s32TcpFd = -1;
            session = nullptr;
        }
        instance->u64Passes.fetch_add(1);
        if (session == nullptr) {
            ClientConnect(instance);
        } else if (!ClientReceive(instance, session)) {
            VX_LOG(kClientLogger, VX_LOG_ERROR, "netcomm session process failure!!");
            // The session is destroyed at the top of the next pass, which then reconnects at once;
            // only a failed connect is followed by a pause.
            session->s32State.store(VX_NETCOMM_SESSION_CLOSING);
        }
    }
    // DestroyAllTcp closes the session's socket, so the instance must forget the number first, or
    // vx_netcomm_session_reap would close it again.
    if (!instance->tcpSessions.empty())
        instance->s32TcpFd = -1;
    DestroyAllTcp(instance, kClientLogger);
    instance->s32State.store(VX_NETCOMM_STATE_STOPPED);
}

// ---- UDP receiver ----

vx_netcomm_session* FindUdp(vx_netcomm_instance* instance, const char* address)
{
    // A peer is known by its address alone. Datagrams from two ports of one host share a session,
    // and its port is that of the latest datagram.
    for (vx_netcomm_session* session : instance->udpSessions) {
        if (strcmp(session->szDgramPeerAddr, address) == 0)
            return session;
    }
    return nullptr;
}

// The socket is not closed, as all UDP sessions share the receiver's descriptor. No disconnect
// event is raised either.
void DestroyUdp(vx_netcomm_instance* instance, vx_netcomm_session* session)
{
    Unlink(instance, instance->udpSessions, session);
    delete session;
}

// A session for a new source address; when the receiver has its fill, the longest silent
// session gives way.
vx_netcomm_session* MakeUdp(vx_netcomm_instance* instance, const char* address)
{
    if (instance->udpSessions.size() >= VX_NETCOMM_MAX_UDP_SESSIONS) {
        vx_netcomm_session* silent = instance->udpSessions.front();
        for (vx_netcomm_session* session : instance->udpSessions) {
            // The smallest receive time is the longest silence: among 500, 200 and 900 the session
            // with 200 goes. On a tie the one nearer the front is taken.
            if (session->s64LastRecvMs.load() < silent->s64LastRecvMs.load())
                silent = session;
        }
        VX_LOG(kServerLogger, VX_LOG_WARN, "netcomm udp session(%p) of %s gives way to %s",
               static_cast<void*>(silent), silent->szDgramPeerAddr, address);
        DestroyUdp(instance, silent);
    }
    vx_netcomm_session* session = new (std::nothrow) vx_netcomm_session();
    if (session == nullptr)
        return nullptr;
    session->pUser = instance->stCfg.pUser;
    session->s32Kind = VX_NETCOMM_SESSION_UDP;
    // Borrowed from the instance, which keeps it open until the threads are joined.
    session->s32Fd = instance->s32UdpFd;
    memcpy(session->szDgramPeerAddr, address, VX_NETCOMM_ADDR_SIZE);
    session->s64BuiltMs = GetMonoTimeMs();
    session->pInstance = instance;
    Append(instance, instance->udpSessions, session);
    VX_LOG(kServerLogger, VX_LOG_ERROR, "netcomm udp session(%p) start!",
           static_cast<void*>(session));
    return session;
}

void UdpThread(vx_netcomm_instance* instance)
{
    NameThisThread("vx_netcomm_session_udpreceiver");
    std::vector<uint8_t> datagram(VX_NETCOMM_MAX_FRAME_SIZE);
    while (Running(instance)) {
        // A wait without datagrams still ends after VX_NETCOMM_PASS_WAIT_MS, so a stop is noticed
        // within about that time.
        instance->u64Passes.fetch_add(1);
        struct pollfd readable = {instance->s32UdpFd, POLLIN, 0};
        const int ready = poll(&readable, 1, VX_NETCOMM_PASS_WAIT_MS);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (readable.revents & POLLNVAL)) {
            VX_LOG(kServerLogger, VX_LOG_ERROR, "vx_netcomm_recv_data select error!");
            VX_LOG(kServerLogger, VX_LOG_ERROR, "netcomm udp recv data failure!!!!");
            break;
        }
        if (ready == 0)
            continue;
        char address[VX_NETCOMM_ADDR_SIZE] = {0};
        unsigned short port = 0;
        const int length = vx_udp_noblock_recv(instance->s32UdpFd, datagram.data(),
                                               static_cast<int>(datagram.size()), address,
                                               sizeof(address), &port, 0);
        if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            // The socket was reported ready but gave no datagram. The short pause keeps the loop
            // from spinning if that repeats.
            poll(nullptr, 0, kPauseStepMs);
            continue;
        }
        if (length < 0) {
            VX_LOG(kServerLogger, VX_LOG_ERROR, "vx_udp_recv error!");
            VX_LOG(kServerLogger, VX_LOG_ERROR, "netcomm udp recv data failure!!!!");
            break;
        }
        if (length == 0)
            continue;  // an empty datagram carries no frame
        VX_LOG(kServerLogger, VX_LOG_DEBUG, "netcomm udp recv from %s(%d)", address, port);
        vx_netcomm_session* session = FindUdp(instance, address);
        if (session == nullptr)
            session = MakeUdp(instance, address);
        if (session == nullptr) {
            VX_LOG(kServerLogger, VX_LOG_ERROR, "netcomm udp recv start session fail!");
            break;
        }
        {
            // A send from another thread reads the port under this mutex. The address needs no
            // lock, as it is set before the session is listed and does not change.
            std::lock_guard<std::mutex> lock(session->mutex);
            session->u16DgramPeerPort = port;
        }
        // Each datagram is unpacked by itself from the start of the buffer. Unlike a TCP stream,
        // nothing is carried over, hence the reset of s32Buffered below.
        memcpy(session->au8RecvBuf, datagram.data(), static_cast<size_t>(length));
        session->s32Buffered = length;
        session->s64LastRecvMs.store(GetMonoTimeMs());
        vx_netcomm_cut_frame frame{};
        const bool whole =
            vx_netcomm_datagram_unpack(session->au8RecvBuf, static_cast<uint32_t>(length),
                                       instance->stCfg.u32Protocol, &frame);
        VX_LOG(kServerLogger, VX_LOG_DEBUG, "pMsgData: %p, DataLen: %d",
               static_cast<const void*>(frame.payload), static_cast<int>(frame.payloadLen));
        if (whole)
            Raise(instance, frame.event, frame.msgId, frame.payload, frame.payloadLen, session);
        session->s32Buffered = 0;
    }
    while (!instance->udpSessions.empty())
        DestroyUdp(instance, instance->udpSessions.front());
    VX_LOG(kServerLogger, VX_LOG_DEBUG, "close all netcomm udp session successed!");
    // Also reached after a receive error, and then this store makes the TCP thread of the instance
    // stop as well.
    instance->s32State.store(VX_NETCOMM_STATE_STOPPED);
}

// ---- set-up ----

int CreateServer(vx_netcomm_instance* instance)
{
    const vx_netcomm_cfg_t& cfg = instance->stCfg;
    const int fd = vx_socket(VX_SOCK_TCP);
    const char* failure = nullptr;
    // The steps run in order up to the first failure, whose text is logged. One exit then closes
    // the socket if it was created at all.
    if (fd < 0)
        failure = "netcomm server sock create failure!";
    else if (vx_set_sockreuseaddr(fd, 1) != 0)
        failure = "netcomm set sock reuse addr failure!";
    else if (vx_set_socknoblock(fd, 1) != 0)
        failure = "netcomm set sock no block failure!";
    else if (vx_bind(fd, VX_BIND_IPV4, cfg.szAddr, cfg.u16Port) != 0)
        failure = "netcomm server bind failure!";
    else if (vx_listen(fd, VX_NETCOMM_LISTEN_BACKLOG) != 0)
        failure = "netcomm server listen failure!";
    if (failure != nullptr) {
        VX_LOG(kServerLogger, VX_LOG_ERROR, "%s", failure);
        if (fd >= 0)
            vx_close(fd);
        return -1;
    }
    // Stored before the thread starts, as the thread polls and accepts on it from its first pass.
    // If the thread cannot be created, the descriptor stays here for vx_netcomm_session_reap to
    // close.
    instance->s32TcpFd = fd;
    try {
        instance->tcpThread = std::thread(ServerThread, instance);
    } catch (const std::system_error&) {
        VX_LOG(kServerLogger, VX_LOG_ERROR, "create server thread failure!");
        VX_LOG(kServerLogger, VX_LOG_ERROR, "netcomm create server thread failure!");
        return -1;
    }
    VX_LOG(kServerLogger, VX_LOG_DEBUG, "create netcomm server(%s:%d) success!", cfg.szAddr,
           cfg.u16Port);
    return 0;
}

// No socket is made here: the thread connects by itself and retries. Success therefore means that
// the thread runs, not that the server was reached.
int CreateClient(vx_netcomm_instance* instance)
{
    try {
        instance->tcpThread = std::thread(ClientThread, instance);
    } catch (const std::system_error&) {
        VX_LOG(kClientLogger, VX_LOG_ERROR, "netcomm create client thread failure!");
        return -1;
    }
    VX_LOG(kClientLogger, VX_LOG_DEBUG, "create netcomm client(dst:%s:%d) success!",
           instance->stCfg.szAddr, instance->stCfg.u16Port);
    return 0;
}

int CreateUdpReceiver(vx_netcomm_instance* instance)
{
    const vx_netcomm_cfg_t& cfg = instance->stCfg;
    const int fd = vx_socket(VX_SOCK_UDP);
    const char* failure = nullptr;
    if (fd < 0)
        failure = "udp sock create failure!!";
    else if (vx_set_sockreuseaddr(fd, 1) != 0)
        failure = "set sock reuse addr failure!!!";
    else if (vx_bind(fd, VX_BIND_IPV4, cfg.szUdpAddr, cfg.u16UdpPort) != 0)
        failure = "udp sock failure!!\n";
    else if (vx_set_socknoblock(fd, 1) != 0)
        failure = "set sock no block failure!!";
    if (failure != nullptr) {
        VX_LOG(kServerLogger, VX_LOG_ERROR, "%s", failure);
        if (fd >= 0)
            vx_close(fd);
        return -1;
    }
    // Set before the thread starts, which reads it at once and copies it into each session.
    instance->s32UdpFd = fd;
    try {
        instance->udpThread = std::thread(UdpThread, instance);
    } catch (const std::system_error&) {
        VX_LOG(kServerLogger, VX_LOG_ERROR, "create server thread failure!");
        VX_LOG(kServerLogger, VX_LOG_ERROR, "netcomm create udpserver thread failure!");
        return -1;
    }
    VX_LOG(kServerLogger, VX_LOG_DEBUG, "create netcomm udp receivee [%s:%d] success!",
           cfg.szUdpAddr, cfg.u16UdpPort);
    return 0;
}

}  // namespace

// A configured 0 selects the default. Server and client both judge silence by this value.
int64_t vx_netcomm_keepalive_ms(const vx_netcomm_instance* instance)
{
    const uint32_t keepalive = instance->stCfg.u32KeepAliveMs;
    return keepalive != 0 ? keepalive : VX_NETCOMM_DEFAULT_KEEPALIVE_MS;
}

// The state must already be STARTED, or the new threads would leave at once. After -1 the TCP
// thread may be running, when only the UDP part failed, so the caller still has to stop the
// instance and reap it.
int vx_netcomm_session_create(vx_netcomm_instance* instance)
{
    const int tcp = instance->stCfg.u32Role == VX_NETCOMM_ROLE_SERVER ? CreateServer(instance)
                                                                      : CreateClient(instance);
    if (tcp != 0)
        return -1;
    if (instance->stCfg.u8UdpOn != 0 && CreateUdpReceiver(instance) != 0)
        return -1;
    return 0;
}

// The state must have left STARTED before this call, or the joins wait for as long as the threads
// run. It must not be called from the callback, as a thread cannot join itself.
void vx_netcomm_session_reap(vx_netcomm_instance* instance)
{
    if (instance->tcpThread.joinable())
        instance->tcpThread.join();
    if (instance->udpThread.joinable())
        instance->udpThread.join();
    // Closed after the joins, while no thread polls the sockets any more. Setting -1 makes a
    // second call harmless.
    if (instance->s32TcpFd >= 0)
        vx_close(instance->s32TcpFd);
    instance->s32TcpFd = -1;
    if (instance->s32UdpFd >= 0)
        vx_close(instance->s32UdpFd);
    instance->s32UdpFd = -1;
}

// The caller has to keep the session alive, counted in u32Users, since its thread may otherwise
// delete it during the send. Packing needs no lock; only the write to the socket does.
int vx_netcomm_session_send(vx_netcomm_session* session, const vx_netcomm_msg_t* msg)
{
    const vx_netcomm_instance* instance = session->pInstance;
    uint32_t protocol = instance->stCfg.u32Protocol;
    // Over UDP an upgrade instance sends in the phone control framing; its TCP session keeps the
    // upgrade framing.
    if (session->s32Kind == VX_NETCOMM_SESSION_UDP && protocol == VX_NETCOMM_PROTOCOL_UPGRADE)
        protocol = VX_NETCOMM_PROTOCOL_PHONECTRL;
    std::array<uint8_t, VX_NETCOMM_MAX_FRAME_SIZE> frame{};
    const int length = Pack(frame.data(), protocol, msg);
    if (length <= 0)
        return -1;
    int result;
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        if (session->s32Kind == VX_NETCOMM_SESSION_TCP) {
            result = SendTcp(session, frame.data(), static_cast<uint32_t>(length));
        } else {
            VX_LOG(kClientLogger, VX_LOG_DEBUG, "dstip: %s, port: %d", session->szDgramPeerAddr,
                   session->u16DgramPeerPort);
            // A datagram goes out whole or not at all, so any count other than the frame's length
            // is a failure.
            result = vx_udp_send(session->s32Fd, frame.data(), static_cast<unsigned>(length),
                                 session->szDgramPeerAddr, session->u16DgramPeerPort) == length
                         ? 0
                         : -1;
        }
    }
    // ClientCheck measures the next keepalive from this time; the first send is what starts that
    // clock.
    session->s64LastSendMs.store(GetMonoTimeMs());
    return result;
}
