#ifndef VX_TEST_RTPTRACKPEER_H
#define VX_TEST_RTPTRACKPEER_H

// The client end of an RTP track in the tests: a UDP track sends to a loopback receiver, an
// interleaved one into one end of a socket pair whose other end the test reads. Either way the
// test gets back the RTP packets as they arrived, with their fields read by hand from the wire.

#include "vx_rtsp_stream.h"

#include "UdpPeer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace streamtest {

using Bytes = std::vector<uint8_t>;

struct RtpPacket {
    Bytes wire;  // as it arrived, the interleaved prefix included
    bool marker;
    int payloadType;
    uint16_t sequence;
    uint32_t timestamp;
    uint32_t ssrc;
    Bytes payload;
};

inline RtpPacket readRtp(const Bytes& wire, size_t prefix)
{
    RtpPacket packet = {wire, false, -1, 0, 0, 0, {}};
    if (wire.size() < prefix + 12)
        return packet;
    const uint8_t* rtp = wire.data() + prefix;
    packet.marker = (rtp[1] & 0x80) != 0;
    packet.payloadType = rtp[1] & 0x7F;
    packet.sequence = uint16_t(rtp[2] << 8 | rtp[3]);
    packet.timestamp =
        uint32_t(rtp[4]) << 24 | uint32_t(rtp[5]) << 16 | uint32_t(rtp[6]) << 8 | rtp[7];
    packet.ssrc =
        uint32_t(rtp[8]) << 24 | uint32_t(rtp[9]) << 16 | uint32_t(rtp[10]) << 8 | rtp[11];
    packet.payload.assign(wire.begin() + long(prefix + 12), wire.end());
    return packet;
}

enum class Transport { Udp, Interleaved };

// One track and its client end. UDP tracks bind to 127.0.0.1 and send to the client's port.
class TrackPeer {
public:
    static constexpr unsigned short kClientPort = 5000;
    static constexpr int kChannel = 2;

    explicit TrackPeer(Transport transport, unsigned short clientPort = kClientPort)
        : m_transport(transport)
    {
        vx_rtsp_stream_cfg_t cfg = {};
        if (transport == Transport::Udp) {
            m_udp.reset(new mediatest::Peer("127.0.0.1", clientPort));
            cfg.u32Kind = VX_RTSP_STREAM_UDP;
            std::strcpy(cfg.szPeerAddr, "127.0.0.1");
            std::strcpy(cfg.szLocalAddr, "127.0.0.1");
            cfg.as32ClientPort[0] = clientPort;
            cfg.as32ClientPort[1] = clientPort + 1;
        } else {
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, m_pair) != 0)
                return;
            cfg.u32Kind = VX_RTSP_STREAM_INTERLEAVED;
            cfg.s32Sock = m_pair[0];
            cfg.as32Interleaved[0] = kChannel;
            cfg.as32Interleaved[1] = kChannel + 1;
        }
        if (vx_rtsp_stream_init(&m_track, &cfg) != 0)
            m_track = nullptr;
    }

    ~TrackPeer()
    {
        if (m_track != nullptr)
            vx_rtsp_stream_deinit(m_track);
        for (int fd : m_pair) {
            if (fd >= 0)
                close(fd);
        }
    }

    TrackPeer(const TrackPeer&) = delete;
    TrackPeer& operator=(const TrackPeer&) = delete;

    vx_rtsp_stream_t* track() const { return m_track; }
    size_t prefix() const { return m_transport == Transport::Udp ? 0 : 4; }
    // The end the test reads an interleaved track from.
    int clientSocket() const { return m_pair[1]; }

    // Every packet that has arrived, waiting a little for each (on the loopback a packet sent
    // is queued at once).
    std::vector<RtpPacket> packets(std::chrono::milliseconds wait = std::chrono::milliseconds(200))
    {
        std::vector<RtpPacket> received;
        for (Bytes wire = next(wait); !wire.empty(); wire = next(wait))
            received.push_back(readRtp(wire, prefix()));
        return received;
    }

private:
    Bytes next(std::chrono::milliseconds wait)
    {
        if (m_transport == Transport::Udp)
            return m_udp->receive(wait);
        Bytes head = readExactly(4, wait);
        if (head.size() != 4)
            return {};
        EXPECT_EQ(head[0], '$');
        EXPECT_EQ(head[1], kChannel);
        Bytes rest = readExactly(size_t(head[2] << 8 | head[3]), wait);
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    }

    Bytes readExactly(size_t count, std::chrono::milliseconds wait)
    {
        Bytes bytes(count);
        size_t got = 0;
        while (got < count) {
            pollfd entry = {m_pair[1], POLLIN, 0};
            if (poll(&entry, 1, int(wait.count())) != 1)
                break;
            const ssize_t n = read(m_pair[1], bytes.data() + got, count - got);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        bytes.resize(got);
        return bytes;
    }

    Transport m_transport;
    std::unique_ptr<mediatest::Peer> m_udp;
    int m_pair[2] = {-1, -1};
    vx_rtsp_stream_t* m_track = nullptr;
};

}  // namespace streamtest

#endif
