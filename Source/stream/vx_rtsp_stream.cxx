/*
 * Creates the RTP tracks a session sends on and carries finished packets to the client, inside the
 * RTSP connection or over a UDP socket pair. A frame enters through the send-by-kind call, which
 * picks a packetiser from the codec table; vx_rtp_send_packet then puts prefix and header in front
 * of a payload in the track's own buffer and passes the result to the transport. Sequence number,
 * timestamp and previous PTS live in the track without a lock, while the server port counter is
 * shared by the process and guarded by a mutex.
 */
#include "vx_rtsp_stream.h"

#include "ByteIO.h"
#include "vx_log.h"
#include "vx_rtsp_stream_rtp.h"
#include "vx_socket.h"
#include "vx_wait.h"

#include "securec.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <new>
#include <random>

const char* const kRtspStreamLogger = "rtsp.stream";

namespace {

const char* const kLogger = kRtspStreamLogger;

// Columns: name, frame payload type, send kind, RTP payload type, track. The two payload types
// differ for H.265: 265 does not fit RTP's 7-bit field, so its packets carry 96, as H.264's do.
const vx_rtsp_codec_t kCodecs[] = {
    {"H.264", 96, VX_RTSP_SEND_H264, 96, 0},      {"H.265", 265, VX_RTSP_SEND_H265, 96, 0},
    {"G.711 A-law", 8, VX_RTSP_SEND_G711A, 8, 1}, {"G.711 mu-law", 0, VX_RTSP_SEND_G711U, 0, 1},
    {"AAC", 97, VX_RTSP_SEND_AAC, 97, 1},
};

// The server ports of the UDP tracks, handed out one per socket.
std::mutex s_portMutex;
// Wider than a port so that it can reach 65536 after the last port is handed out, instead of
// wrapping to 0.
uint32_t s_nextPort = VX_RTSP_SERVER_PORT_FIRST;

// The next server port; the first of a pair starts over at the first port when its partner
// would not fit below 65536, so that a track's two ports are adjacent.
uint16_t takeServerPort(bool firstOfPair)
{
    std::lock_guard<std::mutex> lock(s_portMutex);
    // The first of a pair is refused 65535, the second is not: 65534 and 65535 still make a pair,
    // after which the counter stands at 65536 and the next pair starts over at 18888.
    if (s_nextPort > 65535u - (firstOfPair ? 1u : 0u))
        s_nextPort = VX_RTSP_SERVER_PORT_FIRST;
    return uint16_t(s_nextPort++);
}

// One UDP socket of a track, bound to the local address and the next server port; -1 on a
// failure (logged).
int openUdpSocket(const char* localAddress, bool firstOfPair, uint16_t* port)
{
    const int fd = vx_socket(VX_SOCK_UDP);
    if (fd < 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTSP Stream] sock create failure!!");
        return -1;
    }
    *port = takeServerPort(firstOfPair);
    // The results of the two buffer sizes are ignored: a socket that keeps smaller buffers still
    // works. The steps below are required, and the first that fails leads to the shared close at
    // the end.
    vx_set_sockrcvbuf(fd, VX_RTSP_SOCKET_BUFFER);
    vx_set_socksndbuf(fd, VX_RTSP_SOCKET_BUFFER);
    if (vx_set_sockreuseaddr(fd, 1) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTSP Stream] set sock reuse addr failure!!!");
    } else if (vx_bind(fd, VX_BIND_IPV4, localAddress, *port) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTSP Stream] bind failure!!\n");
    } else if (vx_set_socknoblock(fd, 1) != 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTSP Stream] set sock no block failure!!");
    } else {
        return fd;
    }
    close(fd);
    return -1;
}

uint32_t randomSsrc()
{
    std::random_device random;
    return uint32_t(random());
}

// Also takes a half-made track: -1 marks a socket that was not opened. The RTSP socket of an
// interleaved track stays open, since it belongs to the session.
void releaseTrack(vx_rtsp_stream_t* track)
{
    for (int& fd : track->as32UdpSock) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    delete[] track->pu8Packet;
    delete track;
}

// Waits until the socket takes more bytes; false after VX_RTSP_SEND_WAIT_MS or on an error.
bool waitForRoom(int fd)
{
    int ready;
    // A signal restarts the wait with its full time. Only a result of 0, the timeout, is logged as
    // a stall; other errors just return false.
    do {
        ready = vx_wait_fd(fd, VX_WAIT_WRITE, VX_RTSP_SEND_WAIT_MS);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0)
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTSP Stream] send stalled for %d ms!!!",
               int(VX_RTSP_SEND_WAIT_MS));
    return ready > 0;
}

// TCP may take part of a packet, so the loop goes on from the first unsent byte: if 1000 of 1472
// bytes went out, the next call offers 472. Each wait has its own time limit, so a slow but moving
// client is not cut off. After -1 part of a packet may already be on the connection, which breaks
// its framing for anything sent later.
int sendInterleaved(int fd, const uint8_t* bytes, uint32_t count)
{
    uint32_t sent = 0;
    while (sent < count) {
        // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that
        // could end the process; MSG_DONTWAIT keeps a full socket from blocking here, so that
        // waitForRoom sets the limit.
        const ssize_t result = send(fd, bytes + sent, count - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result > 0) {
            sent += uint32_t(result);
        } else if (result < 0 && errno == EINTR) {
            continue;
        } else if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitForRoom(fd))
                return -1;
        } else {
            return -1;
        }
    }
    return int(count);
}

// A datagram goes out whole or not at all, so there is no offset to keep. The peer address must be
// numeric IPv4 text; anything else fails before sending.
int sendDatagram(const vx_rtsp_stream_t* track, const uint8_t* bytes, uint32_t count)
{
    struct sockaddr_in peer;
    memset_s(&peer, sizeof(peer), 0, sizeof(peer));
    peer.sin_family = AF_INET;
    peer.sin_port = htons(uint16_t(track->as32ClientPort[0]));
    if (inet_pton(AF_INET, track->szPeerAddr, &peer.sin_addr) != 1)
        return -1;
    const int fd = track->as32UdpSock[0];
    for (;;) {
        const ssize_t result = sendto(fd, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT,
                                      reinterpret_cast<struct sockaddr*>(&peer), sizeof(peer));
        if (result >= 0)
            return int(result);
        if (errno == EINTR)
            continue;
        // The packet is given up without a retry. The 0 differs from the packet's length, so
        // vx_rtp_send_packet reports false for it.
        if (errno == EPERM)
            return 0;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitForRoom(fd))
            return -1;
    }
}

}  // namespace

// Searches by the frame source's type, not the RTP type, which would be ambiguous for 96. The
// result points into the static table and must not be freed.
const vx_rtsp_codec_t* vx_rtsp_codec_of_payload(uint32_t framePayloadType)
{
    for (const vx_rtsp_codec_t& codec : kCodecs) {
        if (codec.u32FramePayloadType == framePayloadType)
            return &codec;
    }
    return nullptr;
}

const vx_rtsp_codec_t* vx_rtsp_codec_of_kind(uint32_t sendKind)
{
    for (const vx_rtsp_codec_t& codec : kCodecs) {
        if (uint32_t(codec.enSendKind) == sendKind)
            return &codec;
    }
    return nullptr;
}

// *track is written only on success. The new track owns its packet buffer and UDP sockets, and
// vx_rtsp_stream_deinit must release it.
int vx_rtsp_stream_init(vx_rtsp_stream_t** track, const vx_rtsp_stream_cfg_t* cfg)
{
    if (track == nullptr || cfg == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTSP Stream] bad parameter!!!");
        return -1;
    }
    vx_rtsp_stream_t* made = new (std::nothrow) vx_rtsp_stream_t();
    uint8_t* packet = new (std::nothrow) uint8_t[VX_RTSP_PACKET_BUFFER]();
    // Both allocations are checked together; deleting the one that is null does nothing.
    if (made == nullptr || packet == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTSP Stream] malloc failure!!!");
        delete made;
        delete[] packet;
        return -1;
    }
    made->pu8Packet = packet;
    // Must come before any path to releaseTrack: the zeroed record would otherwise name descriptor
    // 0, which is a valid one, and close it.
    made->as32UdpSock[0] = made->as32UdpSock[1] = -1;
    made->u32Kind = cfg->u32Kind;
    made->u32Ssrc = randomSsrc();
    bool ok = true;
    if (cfg->u32Kind == VX_RTSP_STREAM_INTERLEAVED) {
        made->s32Sock = cfg->s32Sock;
        made->as32Interleaved[0] = cfg->as32Interleaved[0];
        made->as32Interleaved[1] = cfg->as32Interleaved[1];
    } else if (cfg->u32Kind == VX_RTSP_STREAM_UDP) {
        // The count of one less than the array leaves room for the terminator; a longer address
        // text is cut.
        strncpy_s(made->szPeerAddr, sizeof(made->szPeerAddr), cfg->szPeerAddr,
                  sizeof(made->szPeerAddr) - 1);
        strncpy_s(made->szLocalAddr, sizeof(made->szLocalAddr), cfg->szLocalAddr,
                  sizeof(made->szLocalAddr) - 1);
        made->as32ClientPort[0] = cfg->as32ClientPort[0];
        made->as32ClientPort[1] = cfg->as32ClientPort[1];
        // RTP first, then RTCP. A failure on the first ends the loop with the second still -1, so
        // releaseTrack closes only what was opened.
        for (int i = 0; i < 2 && ok; ++i) {
            made->as32UdpSock[i] =
                openUdpSocket(made->szLocalAddr, i == 0, &made->au16ServerPort[i]);
            ok = made->as32UdpSock[i] >= 0;
        }
    } else {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTSP Stream] bad transport type !!!");
        ok = false;
    }
    if (!ok) {
        releaseTrack(made);
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTSP Stream] new stream failure!!!");
        return -1;
    }
    *track = made;
    VX_LOG(kLogger, VX_LOG_DEBUG, "[RTSP Stream] new stream successed %#x!!!",
           unsigned(uintptr_t(made)));
    return 0;
}

// An interleaved track gives 0 for both ports, as none were taken.
int vx_rtsp_get_rtprtcpport(const vx_rtsp_stream_t* track, uint16_t ports[2])
{
    if (track == nullptr || ports == nullptr)
        return -1;
    ports[0] = track->au16ServerPort[0];
    ports[1] = track->au16ServerPort[1];
    return 0;
}

// No thread may still be sending on the track, and the caller's pointer is invalid afterwards.
int vx_rtsp_stream_deinit(vx_rtsp_stream_t* track)
{
    if (track == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTSP Stream] bad parameter!!");
        return -1;
    }
    VX_LOG(kLogger, VX_LOG_DEBUG, "[RTSP Stream] free rtsp stream successed %x!!",
           unsigned(uintptr_t(track)));
    releaseTrack(track);
    return 0;
}

int vx_rtsp_stream_send(vx_rtsp_stream_t* track, const uint8_t* bytes, uint32_t count)
{
    if (track == nullptr || bytes == nullptr || count == 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTSP Stream] bad parameter!!!\n");
        return -1;
    }
    if (track->u32Kind == VX_RTSP_STREAM_INTERLEAVED)
        return sendInterleaved(track->s32Sock, bytes, count);
    return sendDatagram(track, bytes, count);
}

// The clock reaches only the G.711 and AAC packetisers; the video ones do not take it. The RTP
// payload type of audio comes from the codec table.
int vx_rtsp_stream_send_frame(vx_rtsp_stream_t* track, uint32_t kind, const uint8_t* frame,
                              uint32_t length, uint32_t clock, uint64_t pts)
{
    const vx_rtsp_codec_t* codec = vx_rtsp_codec_of_kind(kind);
    if (codec == nullptr) {
        VX_LOG(kLogger, VX_LOG_ERROR, "not support!");
        return -1;
    }
    switch (codec->enSendKind) {
        case VX_RTSP_SEND_H264:
            return vx_rtp_sendh264(track, frame, length, pts);
        case VX_RTSP_SEND_H265:
            return vx_rtp_sendh265(track, frame, length, pts);
        case VX_RTSP_SEND_G711A:
        case VX_RTSP_SEND_G711U:
            return vx_rtp_sendg7xx(track, frame, length, codec->u8RtpPayloadType, clock, pts);
        case VX_RTSP_SEND_AAC:
            return vx_rtp_sendaac(track, frame, length, codec->u8RtpPayloadType, clock, pts);
    }
    return -1;
}

size_t vx_rtp_prefix_length(const vx_rtsp_stream_t* track)
{
    return track->u32Kind == VX_RTSP_STREAM_INTERLEAVED ? VX_RTP_INTERLEAVED_PREFIX : 0;
}

// With a 2-byte head this leaves 1454 bytes on an interleaved track and 1458 on a UDP one. The
// arithmetic is unsigned, so a head longer than the room would wrap to a huge value.
size_t vx_rtp_payload_room(const vx_rtsp_stream_t* track, size_t headLength)
{
    return VX_RTP_PACKET_MAX - vx_rtp_prefix_length(track) - VX_RTP_HEADER_SIZE - headLength;
}

// Head and payload together must stay within the packet limit; vx_rtp_payload_room gives the
// payload's share. The timestamp is sent as it stands in the track, so it must be set before the
// frame's first packet.
bool vx_rtp_send_packet(vx_rtsp_stream_t* track, bool marker, uint8_t payloadType,
                        const uint8_t* head, size_t headLength, const uint8_t* payload,
                        size_t payloadLength)
{
    const size_t prefix = vx_rtp_prefix_length(track);
    const size_t rtpLength = VX_RTP_HEADER_SIZE + headLength + payloadLength;
    uint8_t* packet = track->pu8Packet;
    if (prefix != 0) {
        packet[0] = '$';
        packet[1] = uint8_t(track->as32Interleaved[0]);
        // The length leaves out the 4 prefix bytes: head 2 and payload 100 give 114 here, and 118
        // bytes are sent.
        ByteWriter<uint16_t, 2>::WriteBigEndian(packet + 2, uint16_t(rtpLength));
    }
    uint8_t* rtp = packet + prefix;
    // Raised even when the send then fails, so the receiver sees a gap for the lost packet. After
    // 65535 the 16 bits sent return to 0.
    ++track->u32Seq;
    rtp[0] = 0x80;
    rtp[1] = uint8_t((marker ? 0x80 : 0x00) | (payloadType & 0x7F));
    ByteWriter<uint16_t, 2>::WriteBigEndian(rtp + 2, uint16_t(track->u32Seq));
    ByteWriter<uint32_t, 4>::WriteBigEndian(rtp + 4, track->u32Timestamp);
    ByteWriter<uint32_t, 4>::WriteBigEndian(rtp + 8, track->u32Ssrc);
    if (headLength != 0)
        memcpy_s(rtp + VX_RTP_HEADER_SIZE, VX_RTSP_PACKET_BUFFER - prefix - VX_RTP_HEADER_SIZE,
                 head, headLength);
    if (payloadLength != 0)
        memcpy_s(rtp + VX_RTP_HEADER_SIZE + headLength,
                 VX_RTSP_PACKET_BUFFER - prefix - VX_RTP_HEADER_SIZE - headLength, payload,
                 payloadLength);
    const uint32_t total = uint32_t(prefix + rtpLength);
    return vx_rtsp_stream_send(track, packet, total) == int(total);
}

// Only computes: the caller has to store the new timestamp and PTS in the track. At 90000 Hz a
// step of 40000 µs adds 3600.
uint32_t vx_rtp_following_timestamp(const vx_rtsp_stream_t* track, uint32_t clock, uint64_t pts)
{
    if (track->u64PrevPts == 0 || pts < track->u64PrevPts)
        return 0;
    // Multiplying in 64 bits before dividing keeps steps shorter than a second from becoming 0;
    // the cast lets the sum wrap at 32 bits, as RTP timestamps do.
    return uint32_t(track->u32Timestamp + (pts - track->u64PrevPts) * clock / 1000000u);
}
