#ifndef VX_RTSP_PARSER_H
#define VX_RTSP_PARSER_H

// RTSP requests and responses of the transmitter's RTSP server.
//
// The parser turns the bytes of one request into a vx_rtsp_request_t. The record belongs to the
// session and is not cleared between its requests: a header that a request does not carry keeps
// the value an earlier request gave it (CSeq, session id, transports). The composers write every
// response text into the buffer they are given; a text that does not fit is cut at the buffer's
// end (NUL-terminated), and each composer returns the length of the text in the buffer, which is
// what the session sends. Nothing here keeps state or takes a lock. Logger "rtsp.parser".

#include <stdint.h>
#include <sys/socket.h>

enum VX_RTSP_METHOD_E {
    VX_RTSP_METHOD_NONE = 0,
    VX_RTSP_METHOD_DESCRIBE = 1,
    VX_RTSP_METHOD_GET_PARAMETER = 3,
    VX_RTSP_METHOD_OPTIONS = 4,
    VX_RTSP_METHOD_PAUSE = 5,
    VX_RTSP_METHOD_PLAY = 6,
    VX_RTSP_METHOD_RECORD = 7,
    VX_RTSP_METHOD_REDIRECT = 8,
    VX_RTSP_METHOD_SETUP = 9,
    VX_RTSP_METHOD_SET_PARAMETER = 10,
    VX_RTSP_METHOD_TEARDOWN = 11,
};

enum VX_RTSP_TRANSPORT_E {
    VX_RTSP_TRANSPORT_RTP = 0,
    VX_RTSP_TRANSPORT_RDT = 1,
    VX_RTSP_TRANSPORT_RAW = 2,
};

enum VX_RTSP_LOWER_TRANSPORT_E {
    VX_RTSP_LOWER_TRANSPORT_UDP = 0,
    VX_RTSP_LOWER_TRANSPORT_TCP = 1,
    VX_RTSP_LOWER_TRANSPORT_UDP_MULTICAST = 2,
};

// A range end that the request did not give.
#define VX_RTSP_NO_VALUE INT64_MIN

enum {
    VX_RTSP_MAX_TRANSPORTS = 2,
    VX_RTSP_MSG_SIZE = 4096,  // the session's message buffer: requests and responses
    VX_RTSP_SDP_SIZE = 1024,  // the area the session description is composed in
};

// One transport of a "Transport:" header (the header may list several, comma-separated).
struct vx_rtsp_transport_t {
    int32_t s32InterleavedMin;
    int32_t s32InterleavedMax;
    int32_t s32PortMin;
    int32_t s32PortMax;
    int32_t s32ClientPortMin;  // RTP
    int32_t s32ClientPortMax;  // RTCP
    int32_t s32ServerPortMin;
    int32_t s32ServerPortMax;
    int32_t s32Ttl;
    int32_t s32ModeRecord;  // 1 for "mode=record" or "mode=receive"
    // "destination", resolved as a numeric host only (never by a name look-up); family 0 when
    // absent or not numeric.
    struct sockaddr_storage stDestination;
    char szSource[47];
    VX_RTSP_TRANSPORT_E enTransport;
    VX_RTSP_LOWER_TRANSPORT_E enLowerTransport;
};

struct vx_rtsp_request_t {
    VX_RTSP_METHOD_E enMethod;
    char szUrl[1024];
    char szVersion[32];
    int32_t s32ContentLength;
    int32_t s32TransportCount;  // 0 to VX_RTSP_MAX_TRANSPORTS
    int64_t s64RangeStart;      // microseconds, or VX_RTSP_NO_VALUE
    int64_t s64RangeEnd;
    int32_t s32CSeq;
    vx_rtsp_transport_t astTransports[VX_RTSP_MAX_TRANSPORTS];
    char szSessionId[64];
    char szLocation[4096];
    char szRealChallenge[64];
    char szServer[64];
    int32_t s32Timeout;  // from "Session: id;timeout=N", kept only when positive
    int32_t s32Notice;
    char szContentType[64];
};

// The media a DESCRIBE announces. Video payload type 96 (H.264) or 265 (H.265); bandwidth in
// kbit/s (announced divided by 8); fmtp: text appended to the format parameters (may be null).
struct vx_rtsp_sdp_video_t {
    uint32_t u32PayloadType;
    uint32_t u32Bandwidth;
    const char* pszFmtp;
};

// Audio payload type 0 (PCMU), 8 (PCMA), 23 (PCM) or 97 (AAC).
struct vx_rtsp_sdp_audio_t {
    uint32_t u32PayloadType;
    uint32_t u32SampleRate;
    uint32_t u32Channels;
};

// 0 when the count bytes hold one whole request (its header block and the body its
// Content-Length declares), -1 otherwise.
int vx_rtsp_parser_full_msgvalid(const char* msg, int count);

// Parses the request into the session's record. 0; -1 for bad arguments or a method not known
// (nothing composed), and for a version other than "RTSP/1.0", for which a 505 response has been
// composed into the response buffer.
int vx_rtsp_parser_request(vx_rtsp_request_t* request, const char* msg, int count, char* response,
                           int size);

// The responses: the length of the text composed into the buffer, -1 for bad arguments.
int vx_rtsp_parser_options(const vx_rtsp_request_t* request, char* buffer, int size);
// Either description may be null (no such section).
int vx_rtsp_parser_describe(const vx_rtsp_request_t* request, char* buffer, int size,
                            const vx_rtsp_sdp_video_t* video, const vx_rtsp_sdp_audio_t* audio);
// The answer to the chosen transport: TCP answers its interleaved channels, anything else the
// client ports and the server ports.
int vx_rtsp_parser_setup(const vx_rtsp_request_t* request, const vx_rtsp_transport_t* transport,
                         const uint16_t serverPorts[2], char* buffer, int size);
int vx_rtsp_parser_play(const vx_rtsp_request_t* request, char* buffer, int size);
int vx_rtsp_parser_teardown(const vx_rtsp_request_t* request, char* buffer, int size);
// An error response with the code's reason ("Unknown Error" for a code not known). 0, -1 for a
// null buffer.
int vx_rtsp_parser_replay_error(char* buffer, int size, int code, int cseq);

// The reason phrase of a status code ("Unknown Error" for a code not known).
const char* vx_rtsp_parser_reason(int code);

#endif
