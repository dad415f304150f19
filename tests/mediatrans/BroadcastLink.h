#ifndef VX_TEST_BROADCAST_LINK_H
#define VX_TEST_BROADCAST_LINK_H

// The transmitter's broadcast link in a private network namespace: a veth pair whose end
// "wlan1" the sender injects on and whose other end "wlan1rx" the test captures (every frame
// exactly as injected, link type Ethernet), and the 2.4 GHz addresses of the transmitter
// (192.168.219.10) and a receiver (192.168.219.20), plus a 5 GHz receiver (192.168.218.20), on
// the loopback interface. Retransmission requests go from a receiver's UDP port 10000 to the
// transmitter's; the same socket receives the fragments resent by UDP.

#include "MessageHeader.h"
#include "NetNamespace.h"
#include "WifiFrame.h"

#include <pcap/pcap.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mediatest {

struct CapturedFrame {
    std::vector<uint8_t> bytes;
    WifiFrameInfo info;  // its headers' fields (use payload(), not the fragment's pointer)

    uint64_t block() const { return info.fragment.u64BlockIndex; }
    uint8_t fragment() const { return info.fragment.u8FragmentIndex; }
    uint16_t sequence() const { return info.ieee80211.SequenceNumber(); }
    const uint8_t* payload() const { return bytes.data() + kWifiFrameHeaderSize; }
};

// A receiver's retransmission request as it goes to the transmitter's port 10000: the message
// header (its markers, sequence, length) and the request's body, written field by field.
std::vector<uint8_t> nackMessage(uint16_t sequence, const NackInfo& body);

class BroadcastLink {
public:
    static constexpr const char* kTransmitterMac = "02:11:22:33:44:55";
    static constexpr const char* kReceiver = "192.168.219.20";
    static constexpr const char* kReceiver5G = "192.168.218.20";

    // withInterface false: the namespace has no wlan1 at all.
    explicit BroadcastLink(bool withInterface = true);
    ~BroadcastLink();
    BroadcastLink(const BroadcastLink&) = delete;
    BroadcastLink& operator=(const BroadcastLink&) = delete;

    // Empty when the link works; else why not (the test skips or fails with it).
    const std::string& problem() const { return m_problem; }
    vxtest::NetNamespace& ns() { return m_ns; }

    // The frames of the link captured so far, in order (read from the capture as needed).
    const std::vector<CapturedFrame>& frames();
    // Waits until at least count frames were captured; false after a generous time-out.
    bool waitFrames(size_t count);
    // Frames whose fragment index is at least 12: on the air only as answers to requests.
    std::vector<CapturedFrame> resent();

    // Sends a retransmission request from the receiver's address (port 10000) to the
    // transmitter; body names the address given (the sender's own when empty).
    void request(const std::string& from, uint64_t block, uint32_t count, uint8_t attempt,
                 int8_t signal, const std::string& bodyAddress = std::string());
    // The datagrams received so far by the receiver's socket of that address (its socket is
    // made by its first request or by this call).
    const std::vector<std::vector<uint8_t>>& udpResent(const std::string& at);

private:
    int receiverSocket(const std::string& address);

    vxtest::NetNamespace m_ns;
    std::string m_problem;
    pcap_t* m_capture = nullptr;
    std::vector<CapturedFrame> m_frames;
    std::vector<std::pair<std::string, int>> m_sockets;
    std::map<std::string, std::vector<std::vector<uint8_t>>> m_udp;
    uint16_t m_sequence = 0;
};

}  // namespace mediatest

#endif
