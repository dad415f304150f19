// One MCU link carried through socat -x, which dumps every byte that passes in hex: the dump of
// each direction is the golden frames, written by hand from the frame tables. The box's port is
// socat's pseudo-terminal at the box path; socat's other end is the peer's pseudo-terminal,
// on whose master side the test speaks the peer's frames.
#include "GoldenBytes.h"
#include "Program.h"
#include "UartLink.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using vxtest::Bytes;
using vxtest::Unhex;

const char* const kSocat = "/usr/bin/socat";

TEST(UartCommSocat, TheBytesOnTheLineAreTheGoldenFrames)
{
    ASSERT_EQ(access(kSocat, X_OK), 0) << kSocat << " is missing: run scripts/setup";
    const Bytes fromPeer = vxtest::PeerFrame("mcu 00 0041aa");
    // DD EE, two ignored bytes (the peer's 12 34), L = 3, four ignored bytes (the peer's
    // CA FE F0 0D), the payload: command 0x0041 and one byte.
    const Bytes goldenIn = Unhex("ddee12340003cafef00d0041aa");
    ASSERT_TRUE(vxtest::matchesGoldenBytes(fromPeer, goldenIn));
    // BB CC 01 03, N = 2, the CRC-32 of 01 03 00 02 00 30, 00, command 0x30.
    const Bytes goldenOut = Unhex("bbcc010300021863ec140030");

    vxtest::PtyPair peer("/dev/uart_peer_mcu");
    ASSERT_TRUE(peer.ok());
    const std::string boxPort = std::string(std::getenv("VX_ROOT")) + "/dev/ttyAMA2";
    vxtest::Program socat(
        kSocat, {"-x", "OPEN:" + peer.slaveName() + ",rawer", "PTY,link=" + boxPort + ",rawer"},
        vxtest::Program::Run::HostTool);
    ASSERT_TRUE(socat.start());
    ASSERT_TRUE(vxtest::eventually([&] { return access(boxPort.c_str(), F_OK) == 0; }));

    vx_uart_mnt_info_t info = vxtest::LinkDescription("/dev/ttyAMA2", VX_UART_LINK_MCU);
    vxtest::Deliveries deliveries;
    CVXUartComm link("CVXUart2Mcu", &info);
    ASSERT_EQ(link.RegisterUartEventCallback(&vxtest::Deliveries::Callback, &deliveries), 1);
    ASSERT_EQ(link.Init(), 1);

    ASSERT_TRUE(peer.write(vxtest::AsString(fromPeer)));
    EXPECT_TRUE(deliveries.waitFor({0, Unhex("0041aa")}));
    ASSERT_EQ(link.SendFrame(0x30, nullptr, 0), 12);
    const std::string sent = peer.read(goldenOut.size(), std::chrono::seconds(10));
    EXPECT_TRUE(vxtest::matchesGoldenBytes(Bytes(sent.begin(), sent.end()), goldenOut));

    // socat's first address is the peer's line: ">" is the device to the box, "<" back.
    const std::string expected = "> " + vxtest::Hex(goldenIn) + " < " + vxtest::Hex(goldenOut);
    const std::string dump = testing::TempDir() + "uart_socat_" + std::to_string(getpid());
    std::string seen;
    EXPECT_TRUE(vxtest::eventually(
        [&] {
            {
                std::ofstream out(dump);
                out << socat.errors();
            }
            seen = vxtest::PeerAnswer("dump " + dump);
            return seen == expected;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(100)))
        << "socat saw " << seen << "\n"
        << socat.errors();
    std::remove(dump.c_str());
    link.CleanUp();
}

}  // namespace
