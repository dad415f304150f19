// The server ports of UDP tracks: one process-wide counter from 18888, two adjacent ports a
// track, starting over at 18888 when a pair no longer fits below 65536. A program of its own,
// so that its first track is the process's first.
#include "vx_rtsp_stream.h"

#include "NetNamespace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace {

class ServerPorts : public testing::Test {
protected:
    void SetUp() override { VXTEST_REQUIRE_NETNS(m_ns); }

    // The ports of a new UDP track, released at once; {0, 0} when it could not be made.
    static std::pair<int, int> trackPorts()
    {
        vx_rtsp_stream_cfg_t cfg = {};
        cfg.u32Kind = VX_RTSP_STREAM_UDP;
        std::strcpy(cfg.szPeerAddr, "127.0.0.1");
        std::strcpy(cfg.szLocalAddr, "127.0.0.1");
        cfg.as32ClientPort[0] = 5000;
        cfg.as32ClientPort[1] = 5001;
        vx_rtsp_stream_t* track = nullptr;
        if (vx_rtsp_stream_init(&track, &cfg) != 0)
            return {0, 0};
        uint16_t ports[2] = {0, 0};
        vx_rtsp_get_rtprtcpport(track, ports);
        vx_rtsp_stream_deinit(track);
        return {ports[0], ports[1]};
    }

    vxtest::NetNamespace m_ns;
};

TEST_F(ServerPorts, TracksTakeAdjacentPairsFromTheFirstPort)
{
    EXPECT_EQ(trackPorts(), std::make_pair(18888, 18889));
    EXPECT_EQ(trackPorts(), std::make_pair(18890, 18891));
}

TEST_F(ServerPorts, CounterStartsOverBelow65536)
{
    // Wherever the counter stands, it reaches the last pair within one round of the range.
    const int kPairs = (65536 - VX_RTSP_SERVER_PORT_FIRST) / 2;
    std::pair<int, int> previous = trackPorts();
    bool wrapped = false;
    for (int i = 0; i <= kPairs && !wrapped; ++i) {
        const std::pair<int, int> ports = trackPorts();
        ASSERT_EQ(ports.second, ports.first + 1) << "after " << previous.first;
        ASSERT_GE(ports.first, int(VX_RTSP_SERVER_PORT_FIRST));
        if (ports.first < previous.first) {
            EXPECT_EQ(previous, std::make_pair(65534, 65535));
            EXPECT_EQ(ports, std::make_pair(18888, 18889));
            wrapped = true;
        }
        previous = ports;
    }
    EXPECT_TRUE(wrapped);
}

}  // namespace
