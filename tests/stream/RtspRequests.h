/*
 * Keeps one table of raw messages, built on first use, and finds entries in it by exact name. Each
 * text is the whole message as it goes over the wire, with its line ends, closing blank line and
 * body. Well-formed requests stand beside odd ones: bare LF line ends, a lower-case method, an
 * unknown method, another protocol version, a CSeq beyond 32 bits. One entry is no RTSP text at
 * all but a binary frame.
 */
#ifndef VX_TEST_RTSPREQUESTS_H
#define VX_TEST_RTSPREQUESTS_H

// Requests as RTSP players send them to the transmitter, each by a name: the parse table of the
// tests reads them, and the request harness takes them as its seeds.

#include <stdexcept>
#include <string>
#include <vector>

namespace streamtest {

// The name is the lookup key and has to be unique, since rtspRequest stops at the first match.
struct NamedRequest {
    const char* name;
    // May contain zero bytes, so take its length from size(): read as a C string, "Interleaved"
    // would end after two bytes.
    std::string text;
};

inline const std::vector<NamedRequest>& rtspRequests()
{
    // Lengths inside the texts have to follow any edit. GetParameter's Content-Length of 10 is
    // "position" (8) plus CR LF (2). In "Interleaved" the length field 00 08 covers the 8 bytes
    // after the 4-byte prefix, hence the explicit 12, without which the string would stop at its
    // first zero byte.
    static const std::vector<NamedRequest> requests = {
        {"Options",
         "OPTIONS rtsp://192.168.218.10:554/live RTSP/1.0\r\nCSeq: 2\r\n"
         "User-Agent: LibVLC/3.0.18 (LIVE555 Streaming Media v2016.11.28)\r\n\r\n"},
        {"OptionsLfOnly", "OPTIONS rtsp://192.168.218.10/live RTSP/1.0\nCSeq: 3\n\n"},
        {"Describe",
         "DESCRIBE rtsp://192.168.218.10/live RTSP/1.0\r\nCSeq: 3\r\n"
         "Accept: application/sdp\r\n\r\n"},
        {"Announce",
         "ANNOUNCE rtsp://192.168.218.10/live RTSP/1.0\r\nCSeq: 4\r\n"
         "Content-Type: application/sdp\r\nContent-Length: 0\r\n\r\n"},
        {"LowerCasePlay", "play rtsp://192.168.218.10/live RTSP/1.0\r\nCSeq: 5\r\n\r\n"},
        {"PlayX", "PLAYX rtsp://192.168.218.10/live RTSP/1.0\r\nCSeq: 6\r\n\r\n"},
        {"Rtsp2", "OPTIONS rtsp://192.168.218.10/live RTSP/2.0\r\nCSeq: 7\r\n\r\n"},
        {"SetupInterleaved",
         "SETUP rtsp://192.168.218.10/live/track0 RTSP/1.0\r\nCSeq: 4\r\n"
         "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"},
        {"SetupClientPorts",
         "SETUP rtsp://192.168.218.10/live/track0 RTSP/1.0\r\nCSeq: 4\r\n"
         "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n\r\n"},
        {"SetupClientPort",
         "SETUP rtsp://192.168.218.10/live/track1 RTSP/1.0\r\nCSeq: 5\r\n"
         "Transport: RTP/AVP/UDP;unicast;client_port=5000\r\n\r\n"},
        {"SetupMulticast",
         "SETUP rtsp://192.168.218.10/live/track0 RTSP/1.0\r\nCSeq: 4\r\n"
         "Transport: RTP/AVP;multicast;destination=224.2.0.1;ttl=16;port=3456-3457;"
         "mode=record\r\n\r\n"},
        {"SetupDestinationName",
         "SETUP rtsp://192.168.218.10/live/track0 RTSP/1.0\r\nCSeq: 4\r\n"
         "Transport: RTP/AVP;unicast;destination=localhost;source=192.168.218.10;"
         "client_port=5000-5001\r\n\r\n"},
        {"SetupThreeTransports",
         "SETUP rtsp://192.168.218.10/live/track0 RTSP/1.0\r\nCSeq: 4\r\n"
         "Transport: RTP/AVP/TCP;unicast;interleaved=0-1,RTP/AVP;unicast;client_port=5000-5001,"
         "RTP/AVP;unicast;client_port=6000-6001\r\n\r\n"},
        {"PlaySession",
         "PLAY rtsp://192.168.218.10/live/ RTSP/1.0\r\nCSeq: 6\r\n"
         "Session: 1a2b3c4d;timeout=60\r\nRange: npt=0.500-\r\n\r\n"},
        {"PlayRange",
         "PLAY rtsp://192.168.218.10/live/ RTSP/1.0\r\nCSeq: 6\r\n"
         "Session: 1a2b3c4d\r\nRange: npt=1:02:03.25-0:05\r\n\r\n"},
        {"PlayRangeMinutes",
         "PLAY rtsp://192.168.218.10/live/ RTSP/1.0\r\nCSeq: 6\r\n"
         "Range: npt=0:60-\r\n\r\n"},
        {"CSeqTooLarge",
         "OPTIONS rtsp://192.168.218.10/live RTSP/1.0\r\nCSeq: 99999999999\r\n\r\n"},
        {"Teardown",
         "TEARDOWN rtsp://192.168.218.10/live/ RTSP/1.0\r\nCSeq: 8\r\n"
         "Session: 1a2b3c4d\r\n\r\n"},
        {"GetParameter",
         "GET_PARAMETER rtsp://192.168.218.10/live/ RTSP/1.0\r\nCSeq: 9\r\n"
         "Session: 1a2b3c4d\r\nContent-Length: 10\r\n\r\nposition\r\n"},
        {"Headers",
         "SET_PARAMETER rtsp://192.168.218.10/live/ RTSP/1.0\r\nCSeq: 10\r\n"
         "Server: Player/1.0\r\nLocation: rtsp://192.168.218.11/live\r\n"
         "RealChallenge1: 0123456789abcdef\r\nX-Notice: 2101\r\n"
         "Content-Type: text/parameters\r\nContent-Length: 0\r\n\r\n"},
        // A client's RTCP report on its interleaved channel 1.
        {"Interleaved", std::string("$\x01\x00\x08\x80\xc9\x00\x01\x00\x00\x00\x01", 12)},
    };
    // A reference to the one shared table, valid until static objects are destroyed at exit.
    return requests;
}

// Returns a copy, which a test may cut or alter without touching the table.
inline std::string rtspRequest(const std::string& name)
{
    for (const NamedRequest& request : rtspRequests()) {
        // Compares characters, not pointers, and minds case: "playx" does not find "PlayX".
        if (name == request.name)
            return request.text;
    }
    // Throwing keeps a misspelt name from passing for an empty request.
    throw std::invalid_argument("no request " + name);
}

}  // namespace streamtest

#endif
