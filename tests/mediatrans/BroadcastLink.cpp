/*
 * Sets up the link's addresses and interfaces in a private namespace and gives tests two views of
 * what the transmitter sends: raw frames captured on the veth peer and datagrams on receiver
 * sockets. Neither is read in the background; frames and udpResent drain what has arrived and
 * append it to lists that keep growing. Retransmission requests leave through the same sockets
 * that receive the UDP answers. Setup failures are kept as text in m_problem, so a test should
 * look at problem() first.
 */
#include "BroadcastLink.h"

#include "MessageHeader.h"
#include "Polling.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace mediatest {

namespace {

// Room for the largest frame of the link (2324 bytes) and the headers of the capturing side.
const char* const kMtu = "4000";
const char* const kPeer = "wlan1rx";

sockaddr_in addressOf(const std::string& text, uint16_t port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, text.c_str(), &address.sin_addr);
    return address;
}

}  // namespace

BroadcastLink::BroadcastLink(bool withInterface)
{
    if (!m_ns.ok()) {
        m_problem = "needs a private network namespace: " + m_ns.why();
        return;
    }
    // The chain stops at the first step that fails, and the interface steps below are then
    // skipped.
    bool ok = m_ns.addAddress("lo", "192.168.219.10/24") &&
              m_ns.addAddress("lo", std::string(kReceiver) + "/24") &&
              m_ns.addAddress("lo", std::string(kReceiver5G) + "/24");
    if (withInterface) {
        ok = ok && m_ns.addVethPair("wlan1", kPeer) &&
             m_ns.ip({"link", "set", "wlan1", "address", kTransmitterMac}) &&
             m_ns.ip({"link", "set", "wlan1", "mtu", kMtu}) &&
             m_ns.ip({"link", "set", kPeer, "mtu", kMtu}) && m_ns.setUp(kPeer) &&
             m_ns.setUp("wlan1");
    }
    if (!ok) {
        m_problem = "cannot set up the link's interfaces";
        return;
    }
    if (!withInterface)
        return;
    char error[PCAP_ERRBUF_SIZE] = {};
    m_capture = pcap_create(kPeer, error);
    // Immediate mode and snapshot length can be set only before activation. A positive result of
    // pcap_activate is a warning, so only negative values count as failure. Non-blocking mode lets
    // frames() return when nothing is waiting.
    if (m_capture == nullptr || pcap_set_immediate_mode(m_capture, 1) != 0 ||
        pcap_set_snaplen(m_capture, 65535) != 0 || pcap_activate(m_capture) < 0 ||
        pcap_setnonblock(m_capture, 1, error) != 0) {
        m_problem = std::string("cannot capture on ") + kPeer + ": " +
                    (m_capture ? pcap_geterr(m_capture) : error);
        return;
    }
    // Only what the sender puts on the air, not what the capturing end itself sends.
    pcap_setdirection(m_capture, PCAP_D_IN);
}

BroadcastLink::~BroadcastLink()
{
    for (auto& socket : m_sockets)
        close(socket.second);
    if (m_capture != nullptr)
        pcap_close(m_capture);
}

const std::vector<CapturedFrame>& BroadcastLink::frames()
{
    if (m_capture == nullptr)
        return m_frames;
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    // Ends when no packet is waiting or on an error. libpcap may reuse data on the next call, so
    // the bytes are copied first.
    while (pcap_next_ex(m_capture, &header, &data) == 1) {
        CapturedFrame frame;
        frame.bytes.assign(data, data + header->caplen);
        // What the kernel itself sends on a new interface (IPv6 neighbour discovery) is no
        // frame of the link.
        if (WifiReadFrame(frame.bytes.data(), frame.bytes.size(), &frame.info) != 0)
            continue;
        m_frames.push_back(frame);
    }
    return m_frames;
}

bool BroadcastLink::waitFrames(size_t count)
{
    // Each poll drains the capture through frames(), every 2 ms for at most 30 s.
    return vxtest::eventually([&] { return frames().size() >= count; }, std::chrono::seconds(30),
                              std::chrono::milliseconds(2));
}

std::vector<CapturedFrame> BroadcastLink::resent()
{
    std::vector<CapturedFrame> found;
    for (const CapturedFrame& frame : frames()) {
        // Block 0 is left out whatever its fragment index.
        if (frame.block() != 0 && frame.fragment() >= 12)
            found.push_back(frame);
    }
    return found;
}

// Gives the one socket of an address, made and bound on first use. A failure returns -1 and is not
// stored, so the next call tries again. The socket is non-blocking, which udpResent relies on to
// stop reading.
int BroadcastLink::receiverSocket(const std::string& address)
{
    for (auto& socket : m_sockets) {
        if (socket.first == address)
            return socket.second;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in bound = addressOf(address, kNackPort);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof(bound)) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    m_sockets.emplace_back(address, fd);
    return fd;
}

std::vector<uint8_t> nackMessage(uint16_t sequence, const NackInfo& body)
{
    std::vector<uint8_t> message(kMessageBodyOffset + kNackInfoSize, 0);
    MessageHeader header;
    header.u8FirstMarker = kMessageFirstMarker;
    header.u8SecondMarker = kMessageSecondMarker;
    header.u16Sequence = sequence;
    // Counts the body and 2 bytes more, not the whole message with its markers, sequence and
    // length.
    header.u16Length = 2 + kNackInfoSize;
    header.Serialize(message.data(), message.size());
    message[kMessageTypeOffset] = uint8_t(kMessageTypeNack);
    body.Serialize(message.data() + kMessageBodyOffset);
    return message;
}

// The sequence is raised before use, so the first request carries 1. A bodyAddress lets the body
// name a receiver other than the one the datagram comes from.
void BroadcastLink::request(const std::string& from, uint64_t block, uint32_t count,
                            uint8_t attempt, int8_t signal, const std::string& bodyAddress)
{
    NackInfo body;
    body.u64BlockIndex = block;
    body.u32Count = count;
    body.u8Attempt = attempt;
    body.s8Signal = signal;
    inet_pton(AF_INET, (bodyAddress.empty() ? from : bodyAddress).c_str(), body.au8Address);
    const std::vector<uint8_t> message = nackMessage(++m_sequence, body);
    const sockaddr_in transmitter = addressOf("192.168.219.10", kNackPort);
    sendto(receiverSocket(from), message.data(), message.size(), 0,
           reinterpret_cast<const sockaddr*>(&transmitter), sizeof(transmitter));
}

// Datagrams that arrive before the socket exists are lost, so call this or request for the address
// before expecting answers. The returned list stays valid and grows with later calls for the same
// address.
const std::vector<std::vector<uint8_t>>& BroadcastLink::udpResent(const std::string& at)
{
    std::vector<std::vector<uint8_t>>& datagrams = m_udp[at];
    const int fd = receiverSocket(at);
    uint8_t buffer[4096];
    ssize_t length;
    while (fd >= 0 && (length = recv(fd, buffer, sizeof(buffer), 0)) > 0)
        datagrams.emplace_back(buffer, buffer + length);
    return datagrams;
}

}  // namespace mediatest
