// The RTSP server's request path: a client's bytes as the session reads them (at most 4095
// bytes into its 4096-byte buffer), checked for completeness and parsed; two requests in a row
// into the one record a session keeps, then every response composed from that record into the
// session's 4096-byte buffer. The input's first byte says where the first request ends.
#include "FuzzTarget.h"
#include "RtspRequests.h"
#include "vx_rtsp_parser.h"

#include "securec.h"

#include <memory>
#include <string.h>

namespace {

// Both stream descriptions are fixed, so what changes between DESCRIBE responses comes from the
// parsed record alone.
const vx_rtsp_sdp_video_t kVideo = {96, 2048, nullptr};
const vx_rtsp_sdp_audio_t kAudio = {97, 48000, 2};

// strnlen returns size when it finds no NUL, so a full field fails: in 4 bytes, "abc" gives 3 and
// passes, "abcd" gives 4 and does not.
bool terminated(const char* field, size_t size)
{
    return strnlen(field, size) < size;
}

// One request as the session handles it: into its cleared buffer, checked, parsed.
void handle(vx_rtsp_request_t* request, const uint8_t* data, size_t size)
{
    char message[VX_RTSP_MSG_SIZE];
    // Clearing the whole buffer and copying at most its size less one keeps a NUL after the text,
    // whatever bytes the input holds.
    memset_s(message, sizeof(message), 0, sizeof(message));
    const size_t count = size < sizeof(message) - 1 ? size : sizeof(message) - 1;
    if (count > 0)
        memcpy_s(message, sizeof(message), data, count);
    // The result is dropped on purpose of coverage: the parser below also gets messages that this
    // check finds incomplete.
    vx_rtsp_parser_full_msgvalid(message, int(count));
    char response[VX_RTSP_MSG_SIZE];
    // The response buffer starts uninitialised, so it is read only when the parser fails on a
    // known method with a version other than RTSP/1.0, the case in which a 505 is expected there.
    if (vx_rtsp_parser_request(request, message, int(count), response, sizeof(response)) != 0 &&
        strcmp(request->szVersion, "RTSP/1.0") != 0 && request->enMethod != 0) {
        vxfuzz::require(terminated(response, sizeof(response)), "a 505 within the buffer");
    }
    // These checks run even after a failed parse, because the same record goes on to the next
    // request and to the composers.
    vxfuzz::require(
        request->s32TransportCount >= 0 && request->s32TransportCount <= VX_RTSP_MAX_TRANSPORTS,
        "at most two transports");
    vxfuzz::require(terminated(request->szUrl, sizeof(request->szUrl)) &&
                        terminated(request->szVersion, sizeof(request->szVersion)) &&
                        terminated(request->szSessionId, sizeof(request->szSessionId)) &&
                        terminated(request->szLocation, sizeof(request->szLocation)) &&
                        terminated(request->szRealChallenge, sizeof(request->szRealChallenge)) &&
                        terminated(request->szServer, sizeof(request->szServer)) &&
                        terminated(request->szContentType, sizeof(request->szContentType)),
                    "texts end within their fields");
    // Every slot is checked, not just the first s32TransportCount, since a SETUP response is later
    // composed from each of them.
    for (const vx_rtsp_transport_t& transport : request->astTransports)
        vxfuzz::require(terminated(transport.szSource, sizeof(transport.szSource)),
                        "a source ends within its field");
}

// A composed response lies in the buffer: its length is the text's.
void requireComposed(int length, const char* buffer)
{
    // The range is tested before strlen reads the buffer. A composer that returns the length it
    // wanted instead of what fitted fails here, and one that returns 0 must still leave an empty
    // string.
    vxfuzz::require(length >= 0 && length < VX_RTSP_MSG_SIZE && size_t(length) == strlen(buffer),
                    "a response's length is that of its text in the buffer");
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    // Each request alone (after a split byte of 255), and each after a SETUP, as a session sees
    // them in turn.
    const std::string setup = streamtest::rtspRequest("SetupClientPorts");
    for (const streamtest::NamedRequest& request : streamtest::rtspRequests()) {
        seeds.add(request.name, std::string(1, char(255)) + request.text);
        const size_t total = setup.size() + request.text.size();
        // The split byte is a share of 256, rounded up so that SETUP stays whole. With 200 bytes
        // of SETUP in a total of 300, 200 * 256 / 300 is 170; 170 would give back 199 and lose a
        // byte, while 171 gives 200.
        const char split = char(setup.size() * 256 / total + 1);
        seeds.add(std::string("Setup-") + request.name, split + setup + request.text);
    }
    // Words keep their delimiters, as in ";ttl=", so that one insertion leaves a parameter ready
    // for its value.
    for (const char* word : {"OPTIONS",
                             "DESCRIBE",
                             "SETUP",
                             "PLAY",
                             "PAUSE",
                             "TEARDOWN",
                             "GET_PARAMETER",
                             "SET_PARAMETER",
                             "RECORD",
                             "REDIRECT",
                             "RTSP/1.0",
                             "\r\n",
                             "\r\n\r\n",
                             "CSeq:",
                             "Session:",
                             ";timeout=",
                             "Transport:",
                             "RTP/AVP",
                             "RTP/AVP/TCP",
                             "x-real-rdt",
                             "raw",
                             ";unicast",
                             ";multicast",
                             ";interleaved=",
                             ";client_port=",
                             ";server_port=",
                             ";port=",
                             ";ttl=",
                             ";destination=",
                             ";source=",
                             ";mode=record",
                             "Range:",
                             "npt=",
                             "Content-Length:",
                             "Location:",
                             "Server:",
                             "RealChallenge1:",
                             "Content-Type:",
                             "Notice:",
                             "X-Notice:"})
        seeds.word(word);
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a split byte there is nothing to divide, and size - 1 would wrap around.
    if (size == 0)
        return 0;
    const size_t rest = size - 1;
    // The split never passes rest: 0 leaves the first request empty, 128 halves the bytes, and 255
    // turns a rest of 200 into 199.
    const size_t split = rest * data[0] / 256;
    // The record starts value-initialised and serves both requests, so the second parse meets
    // whatever the first one left.
    std::unique_ptr<vx_rtsp_request_t> request(new vx_rtsp_request_t());
    handle(request.get(), data + 1, split);
    handle(request.get(), data + 1 + split, rest - split);

    // All composers share this buffer without clearing it, so each must end its own text;
    // leftovers from a longer response would make the lengths differ.
    char buffer[VX_RTSP_MSG_SIZE];
    requireComposed(vx_rtsp_parser_options(request.get(), buffer, sizeof(buffer)), buffer);
    requireComposed(
        vx_rtsp_parser_describe(request.get(), buffer, sizeof(buffer), &kVideo, &kAudio), buffer);
    const uint16_t ports[2] = {18888, 18889};
    for (const vx_rtsp_transport_t& transport : request->astTransports)
        requireComposed(
            vx_rtsp_parser_setup(request.get(), &transport, ports, buffer, sizeof(buffer)), buffer);
    requireComposed(vx_rtsp_parser_play(request.get(), buffer, sizeof(buffer)), buffer);
    requireComposed(vx_rtsp_parser_teardown(request.get(), buffer, sizeof(buffer)), buffer);
    // Unlike the composers above, this one returns 0 for success and not a length, so only the end
    // of its text can be checked.
    vxfuzz::require(vx_rtsp_parser_replay_error(buffer, sizeof(buffer), request->s32CSeq,
                                                request->s32Notice) == 0 &&
                        terminated(buffer, sizeof(buffer)),
                    "an error response within the buffer");
    return 0;
}
