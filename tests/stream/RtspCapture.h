#ifndef VX_TEST_RTSPCAPTURE_H
#define VX_TEST_RTSPCAPTURE_H

// What the RTSP and RTP tests show tshark: the bytes under test written as the payloads of
// IPv4 packets into a capture file (libpcap, raw IP link type), then the fields tshark dissects
// in them, one row a packet. The packets carry the server's RTSP port (554) or the UDP ports the
// test names, so that tshark takes RTSP (and SDP) by port and RTP as it is told.

#include <cstdint>
#include <string>
#include <vector>

namespace streamtest {

using Bytes = std::vector<uint8_t>;

struct CapturedPacket {
    bool tcp;  // a TCP segment from port 554, else a UDP datagram
    uint16_t sourcePort;
    uint16_t destinationPort;
    Bytes payload;
};

// The path of tshark, empty when it is not installed.
std::string tsharkPath();

// Writes the packets into a capture file at the path; false when libpcap cannot.
bool writeCapture(const std::string& path, const std::vector<CapturedPacket>& packets);

// tshark's rows of the fields (tab-separated, one row a packet) for the capture, read with the
// extra options (say "-d udp.port==5000,rtp"). Empty when tshark fails.
std::vector<std::vector<std::string>> tsharkRows(const std::string& capture,
                                                 const std::vector<std::string>& fields,
                                                 const std::string& options = "");

}  // namespace streamtest

#endif
