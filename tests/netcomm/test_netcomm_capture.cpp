// The frames a box sends on its control sessions, as tshark sees them on the wire: every TCP
// and UDP payload the library sends is its golden frame, written by hand from the framings'
// header tables (the process's first frame of each framing carries sequence 0).
#include "SessionFixture.h"

#include "GoldenBytes.h"
#include "vx_socket.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cctype>
#include <sstream>

namespace {

using vxtest::Bytes;
using vxtest::Event;
using vxtest::Instance;
using vxtest::Recorder;
using vxtest::SessionPeer;

// Sent from the box's own address until the capture shows it, then filtered out of the results by
// its exact bytes. It must therefore differ from the golden frames.
const Bytes kProbe = {'v', 'x', ' ', 'p', 'r', 'o', 'b', 'e'};

// The payloads of the packets tshark printed, one packet a line; packets without one left out.
std::vector<Bytes> PayloadsOf(const std::string& printed)
{
    std::vector<Bytes> payloads;
    std::istringstream lines(printed);
    std::string line;
    while (std::getline(lines, line)) {
        // Keeping only the hex digits drops the tab between the two printed fields, of which a
        // packet fills at most one. A line of a tab and "cafe" becomes the bytes CA FE; an odd
        // digit at the end is dropped.
        std::string digits;
        for (char c : line)
            if (isxdigit(static_cast<unsigned char>(c)))
                digits += c;
        Bytes payload;
        for (size_t i = 0; i + 1 < digits.size(); i += 2)
            payload.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
        // TCP handshakes and bare acknowledgements print no payload, so their lines end up empty
        // here.
        if (!payload.empty() && payload != kProbe)
            payloads.push_back(payload);
    }
    return payloads;
}

TEST(ControlCapture, EverySentFrameIsItsGoldenFrame)
{
    vxtest::NetNamespace ns;
    VXTEST_REQUIRE_NETNS(ns);
    ASSERT_TRUE(vxtest::MakeBoxNetwork(ns));
    if (access("/usr/bin/tshark", X_OK) != 0)
        GTEST_SKIP() << "tshark is not installed (scripts/setup installs it)";
    SessionPeer peer;
    // The -l option flushes after each packet, which the polling of the output below depends on.
    // The filter keeps only what the box's address sends, so the peer's own frames never reach the
    // comparison. The duration ends the capture after 300 seconds if the test does not.
    vxtest::Program tshark("/usr/bin/tshark",
                           {"-l", "-i", "lo", "-f", "src host 192.168.219.10", "-a", "duration:300",
                            "-T", "fields", "-e", "tcp.payload", "-e", "udp.payload"},
                           vxtest::Program::Run::HostTool);
    ASSERT_TRUE(tshark.start());
    const int probe = vx_socket(VX_SOCK_UDP);
    ASSERT_GT(probe, 0);
    // The probe needs the box's address as its source, or the capture filter would drop it; port 0
    // lets the system choose the port.
    ASSERT_EQ(vx_bind(probe, VX_BIND_IPV4, vxtest::kBoxAddr, 0), 0);
    // A started tshark is not yet a capturing one, and frames sent too early would be lost. The
    // probe is repeated every 50 ms until its first two bytes, 'v' and 'x', appear as 7678 in the
    // output.
    const bool capturing = vxtest::eventually(
        [&] {
            vx_udp_send(probe, kProbe.data(), unsigned(kProbe.size()), "192.168.219.99", 9);
            return tshark.output().find("7678") != std::string::npos;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(50));
    vx_close(probe);
    if (!capturing)
        GTEST_SKIP() << "tshark cannot capture here: " << tshark.errors();

    // Declared before the instances, so destroyed after them: the callback writes to its recorder
    // for as long as an instance's threads run.
    Recorder generic, phone, upgrade;
    Instance genericServer(
        vxtest::Config(VX_NETCOMM_ROLE_SERVER, VX_NETCOMM_PROTOCOL_GENERIC, 11114, &generic),
        generic);
    vx_netcomm_cfg_t phoneCfg =
        vxtest::Config(VX_NETCOMM_ROLE_SERVER, VX_NETCOMM_PROTOCOL_PHONECTRL, 60007, &phone);
    // This instance serves TCP and UDP at once, and both report to the one recorder.
    phoneCfg.u8UdpOn = 1;
    strncpy(phoneCfg.szUdpAddr, vxtest::kBoxAddr, sizeof(phoneCfg.szUdpAddr) - 1);
    phoneCfg.u16UdpPort = 60006;
    Instance phoneServer(phoneCfg, phone);
    Instance upgradeServer(
        vxtest::Config(VX_NETCOMM_ROLE_SERVER, VX_NETCOMM_PROTOCOL_UPGRADE, 60008, &upgrade),
        upgrade);
    for (const Instance* instance : {&genericServer, &phoneServer, &upgradeServer})
        ASSERT_EQ(vx_netcomm_start(instance->get()), 0);
    const std::string from = " " + vxtest::PeerAddr(0);
    ASSERT_TRUE(
        peer.run(std::string("connect g ") + vxtest::kBoxAddr + " 11114" + from, "connected g"));
    ASSERT_TRUE(
        peer.run(std::string("connect p ") + vxtest::kBoxAddr + " 60007" + from, "connected p"));
    ASSERT_TRUE(
        peer.run(std::string("connect u ") + vxtest::kBoxAddr + " 60008" + from, "connected u"));
    ASSERT_TRUE(peer.run("udp d" + from, "udp d"));
    // The peer may see its connection established before the instance has raised the event, and
    // the session pointers used below come only from these events.
    ASSERT_TRUE(generic.waitCount(VX_NETCOMM_EVENT_CONNECTED, 1));
    ASSERT_TRUE(phone.waitCount(VX_NETCOMM_EVENT_CONNECTED, 1));
    ASSERT_TRUE(upgrade.waitCount(VX_NETCOMM_EVENT_CONNECTED, 1));

    // One frame a session, each read by the peer before the next goes.
    ASSERT_EQ(genericServer.send(generic.of(VX_NETCOMM_EVENT_CONNECTED).at(0).session, 0x1234,
                                 Bytes{1, 2, 3}, 1),
              0);
    ASSERT_TRUE(peer.run("recv g generic", "frame g"));
    ASSERT_EQ(phoneServer.send(phone.of(VX_NETCOMM_EVENT_CONNECTED).at(0).session, 0x0B,
                               Bytes{0xCA, 0xFE}),
              0);
    ASSERT_TRUE(peer.run("recv p phonectrl", "frame p"));
    ASSERT_EQ(upgradeServer.send(upgrade.of(VX_NETCOMM_EVENT_CONNECTED).at(0).session, 0x05,
                                 Bytes{0x10, 0x20}),
              0);
    ASSERT_TRUE(peer.run("recv u upgrade", "frame u"));
    // The box cannot open a UDP exchange here: the session to answer on comes with the REQUEST
    // event that the peer's datagram raises.
    ASSERT_TRUE(peer.run(std::string("sendto d ") + vxtest::kBoxAddr + " 60006 phonectrl 0x0A:0:00",
                         "sent d"));
    ASSERT_TRUE(phone.waitCount(VX_NETCOMM_EVENT_REQUEST, 1));
    ASSERT_EQ(phoneServer.send(phone.of(VX_NETCOMM_EVENT_REQUEST).at(0).session, 0x0C, Bytes{1}),
              0);
    ASSERT_TRUE(peer.run("recvfrom d phonectrl", "datagram d")) << peer.output();

    // Listed in the order of sending, since the comparison goes by index. The tag "1234567" and
    // flag 1 come from Instance::send. The upgrade checksum 0x78 equals the XOR of the frame's
    // other bytes: the header gives 0x48, and the payload's 0x10 and 0x20 turn that into 0x78. The
    // last frame has sequence 1 because the TCP and UDP frames of phonectrl draw on the same
    // counter.
    const std::vector<Bytes> golden = {
        // generic: magic, sequence 0, type 1, 0, length 3 + 2, extension 0, zeros, id, payload
        {0xAA, 0xBB, 0x00, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12,
         0x34, 0x01, 0x02, 0x03},
        // phonectrl: 0x03, id, length LE32, flag, 8 tag bytes, sequence 0 LE32, payload
        {0x03, 0x0B, 0x02, 0x00, 0x00, 0x00, 0x01, '1',  '2',  '3', '4',
         '5',  '6',  '7',  0x00, 0x00, 0x00, 0x00, 0x00, 0xCA, 0xFE},
        // upgrade: "HIP.", 12 tag bytes, flag, 3 zeros, id, 1, 3 zeros, length LE16, 32 zeros,
        // checksum, payload
        {'H',  'I', 'P', '.', '1',  '2',  '3', '4', '5', '6',  '7',  0,    0,    0,   0, 0,
         0x01, 0,   0,   0,   0x05, 0x01, 0,   0,   0,   0x02, 0x00, 0,    0,    0,   0, 0,
         0,    0,   0,   0,   0,    0,    0,   0,   0,   0,    0,    0,    0,    0,   0, 0,
         0,    0,   0,   0,   0,    0,    0,   0,   0,   0,    0,    0x78, 0x10, 0x20},
        // the UDP reply: phonectrl with sequence 1
        {0x03, 0x0C, 0x01, 0x00, 0x00, 0x00, 0x01, '1',  '2',  '3',
         '4',  '5',  '6',  '7',  0x00, 0x01, 0x00, 0x00, 0x00, 0x01},
    };
    // Waits for at least four payloads and not exactly four, so a surplus frame does not hang the
    // wait but fails the size check below.
    ASSERT_TRUE(vxtest::eventually([&] { return PayloadsOf(tshark.output()).size() >= 4; },
                                   std::chrono::seconds(60), std::chrono::milliseconds(20)))
        << tshark.output() << tshark.errors();
    tshark.signal(SIGTERM);
    tshark.waitExit(std::chrono::seconds(30), nullptr);
    // Parsed again after tshark has exited, because the output polled above may have ended in the
    // middle of a line.
    const std::vector<Bytes> payloads = PayloadsOf(tshark.output());
    ASSERT_EQ(payloads.size(), golden.size()) << tshark.output();
    for (size_t i = 0; i < golden.size(); ++i)
        EXPECT_TRUE(vxtest::matchesGoldenBytes(payloads[i], golden[i])) << "frame " << i;
}

}  // namespace
