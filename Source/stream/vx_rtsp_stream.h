#ifndef VX_RTSP_STREAM_H
#define VX_RTSP_STREAM_H

// RTP tracks of the RTSP server and the packetisers that send one encoded frame as RTP packets.
//
// A track is what a SETUP creates: either interleaved in the session's RTSP connection ('$',
// channel, 16-bit length in front of every packet) or a pair of UDP sockets (RTP, RTCP) bound to
// the server's address and sending to the client's RTP port. Each track has its own sequence
// number (the first packet carries 1), SSRC (random) and timestamp. Every packet is assembled
// in the track's 2048-byte buffer and sent with one write; prefix included it is at most 1472
// bytes, so that it fits an Ethernet or Wi-Fi frame without IP fragmentation. A send that makes
// no progress for VX_RTSP_SEND_WAIT_MS fails, so that a client that stops reading ends its
// session instead of holding it. No RTCP packet is built.
//
// A track is used by one sending thread at a time; on an interleaved track the caller holds the
// session's lock around each send, so that packets and responses never mix on the connection.
// Logger "rtsp.stream".

#include <stdint.h>

enum {
    VX_RTSP_STREAM_INTERLEAVED = 0,  // in the RTSP connection (TCP)
    VX_RTSP_STREAM_UDP = 1,
};

enum {
    VX_RTP_PACKET_MAX = 1472,        // bytes of one packet, prefix included
    VX_RTP_HEADER_SIZE = 12,         // version 2, no CSRC, no extension
    VX_RTP_INTERLEAVED_PREFIX = 4,   // '$', channel, 16-bit length
    VX_RTSP_PACKET_BUFFER = 2048,    // a track's packet buffer
    VX_RTSP_SOCKET_BUFFER = 262144,  // send and receive buffers of a UDP track's sockets
    VX_RTSP_SEND_WAIT_MS = 1000,     // a send fails after this long without progress
    VX_RTSP_SERVER_PORT_FIRST = 18888,
};

// The kinds of frame vx_rtsp_stream_send_frame sends.
enum VX_RTSP_SEND_KIND_E {
    VX_RTSP_SEND_H264 = 0,
    VX_RTSP_SEND_H265 = 1,
    VX_RTSP_SEND_G711A = 2,
    VX_RTSP_SEND_G711U = 3,
    VX_RTSP_SEND_AAC = 4,
};

// One codec of the server: the payload type its frames come with from the frame source, how
// they are sent, the RTP payload type of their packets and the track (0 video, 1 audio).
struct vx_rtsp_codec_t {
    const char* pszName;
    uint32_t u32FramePayloadType;
    VX_RTSP_SEND_KIND_E enSendKind;
    uint8_t u8RtpPayloadType;
    uint32_t u32Track;
};

// The codec of a frame's payload type (96, 265, 97, 8, 0) or of a send kind; null for none.
const vx_rtsp_codec_t* vx_rtsp_codec_of_payload(uint32_t framePayloadType);
const vx_rtsp_codec_t* vx_rtsp_codec_of_kind(uint32_t sendKind);

// What a SETUP gives a new track.
struct vx_rtsp_stream_cfg_t {
    uint32_t u32Kind;            // VX_RTSP_STREAM_INTERLEAVED or VX_RTSP_STREAM_UDP
    int s32Sock;                 // interleaved: the session's RTSP socket
    int32_t as32Interleaved[2];  // interleaved: RTP channel, RTCP channel
    char szPeerAddr[32];         // UDP: the client's IPv4 address text
    int32_t as32ClientPort[2];   // UDP: the client's RTP port, RTCP port
    char szLocalAddr[16];        // UDP: the server's address text
};

struct vx_rtsp_stream_t {
    uint32_t u32Kind;
    int s32Sock;                 // interleaved: the RTSP socket (the session's, not closed here)
    int32_t as32Interleaved[2];  // the low byte of the first is every packet's channel
    int as32UdpSock[2];          // UDP: RTP socket, RTCP socket (-1: none)
    char szPeerAddr[32];         // UDP: where the RTP packets go
    char szLocalAddr[16];
    int32_t as32ClientPort[2];   // the first is the RTP packets' destination port
    uint16_t au16ServerPort[2];  // ports of the RTP and RTCP sockets
    uint8_t* pu8Packet;          // VX_RTSP_PACKET_BUFFER bytes
    uint32_t u32Ssrc;
    uint32_t u32Seq;        // raised before every packet; its low 16 bits are sent
    uint32_t u32Timestamp;  // of the frame being sent
    uint64_t u64PrevPts;    // µs, of the last frame sent (0 before the first)
};

// A new track in *track; 0, or -1 (nothing left behind). A UDP track takes its two server
// ports, adjacent, from one process-wide counter that starts at VX_RTSP_SERVER_PORT_FIRST,
// moves on by one for every socket made (also when its bind fails) and starts over at the
// first port when a pair no longer fits below 65536.
int vx_rtsp_stream_init(vx_rtsp_stream_t** track, const vx_rtsp_stream_cfg_t* cfg);
// The track's server ports; 0, or -1 for null arguments.
int vx_rtsp_get_rtprtcpport(const vx_rtsp_stream_t* track, uint16_t ports[2]);
// Closes the track's UDP sockets and frees it; 0, or -1 for a null track.
int vx_rtsp_stream_deinit(vx_rtsp_stream_t* track);

// Sends one packet as it stands (prefix included on an interleaved track). The count when all of
// it went out, 0 when the network refuses a UDP packet with a permission error, -1 on an error,
// for bad arguments or after VX_RTSP_SEND_WAIT_MS without progress.
int vx_rtsp_stream_send(vx_rtsp_stream_t* track, const uint8_t* bytes, uint32_t count);

// Sends one frame of the kind (VX_RTSP_SEND_KIND_E) with the audio clock (Hz) and its PTS (µs).
// The frame's length when all of it went out; anything else is a failure.
int vx_rtsp_stream_send_frame(vx_rtsp_stream_t* track, uint32_t kind, const uint8_t* frame,
                              uint32_t length, uint32_t clock, uint64_t pts);

// H.264: every NAL unit (split at every start code) goes alone, in one packet or as FU-A
// fragments of its own type; the marker is on the frame's last packet. Timestamp: PTS at
// 90 kHz. The frame length, or -1. A frame without a start code sends nothing and counts as
// sent.
int vx_rtp_sendh264(vx_rtsp_stream_t* track, const uint8_t* frame, uint32_t length, uint64_t pts);
// H.265: every NAL unit alone, in one packet (marker set) or as fragmentation units (marker on
// the last). Timestamp: the first frame 0, then moved on by the PTS difference at 90 kHz; a PTS
// that goes back starts over at 0. The frame length, or -1.
int vx_rtp_sendh265(vx_rtsp_stream_t* track, const uint8_t* frame, uint32_t length, uint64_t pts);
// AAC with its 7-byte ADTS header: one access unit a packet (AU-headers-length 16, a 13-bit
// size, index 0), marker set. Timestamp: PTS at the clock. The frame length when sent; a frame
// of 7 bytes or less, or one that does not fit a packet, is dropped with a log line and counts
// as sent. -1 when the send fails.
int vx_rtp_sendaac(vx_rtsp_stream_t* track, const uint8_t* frame, uint32_t length,
                   uint8_t payloadType, uint32_t clock, uint64_t pts);
// G.711: the frame in packets of at most a packet's room, the marker on the last. Timestamp as
// for H.265 at the clock. The frame length, or -1.
int vx_rtp_sendg7xx(vx_rtsp_stream_t* track, const uint8_t* frame, uint32_t length,
                    uint8_t payloadType, uint32_t clock, uint64_t pts);

// The first start code (00 00 01) in [from, end), moved back by one onto a zero byte just before
// it that lies inside the range; end when there is none.
const uint8_t* vx_rtp_find_startcode(const uint8_t* from, const uint8_t* end);

#endif
