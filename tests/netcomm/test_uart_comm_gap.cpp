// A silence of the line as long as the read time-out (3000 ms) inside a frame: the frame is
// lost and the next whole frame is delivered, on every link type. Judged by real time.
#include "Emulation.h"
#include "UartLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using vxtest::Bytes;
using vxtest::Delivery;
using vxtest::Unhex;

struct GapCase {
    const char* name;
    const char* device;
    uint8_t linkType;
    const char* lost;  // the peer's frame cut by the silence; its rest holds no start byte
    const char* next;  // the peer's frame after it
    Delivery delivered;
};

const GapCase kGaps[] = {
    {"Mcu", "/dev/ttyAMA2", VX_UART_LINK_MCU, "mcu 00 0102", "mcu 00 0030", {0, {0x00, 0x30}}},
    {"Pc", "/dev/ttyUSB0", VX_UART_LINK_PC, "pc 63 4142", "pc 64 01", {0x64, {0x01}}},
    {"Fpga",
     "/dev/ttyAMA3",
     VX_UART_LINK_FPGA,
     "fpga 02 0102030405060708",
     "fpga 03 0807060504030201",
     {0x03, {8, 7, 6, 5, 4, 3, 2, 1}}},
    {"Uvc", "/dev/ttyUVC0", VX_UART_LINK_UVC, "uvc 80 0102", "uvc 81 03", {0x81, {0x03}}},
};

class SilenceInsideAFrame : public testing::TestWithParam<GapCase> {};

TEST_P(SilenceInsideAFrame, LosesThatFrameAndDeliversTheNext)
{
    const GapCase& c = GetParam();
    const std::vector<std::string> frames =
        vxtest::PeerAnswers({std::string("frame ") + c.lost, std::string("frame ") + c.next});
    ASSERT_EQ(frames.size(), 2u) << "the peer did not answer: run scripts/setup";
    const Bytes lost = Unhex(frames[0]);
    const Bytes next = Unhex(frames[1]);

    vxtest::PtyLink link(c.device, c.linkType);
    ASSERT_TRUE(link.start());
    const size_t cut = lost.size() / 2;
    ASSERT_TRUE(link.write(Bytes(lost.begin(), lost.begin() + cut)));
    // The silence: the read time-out and a margin for a late receive thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000) +
                                vxtest::realTimeLimit(std::chrono::milliseconds(1500)));
    Bytes rest(lost.begin() + cut, lost.end());
    rest.insert(rest.end(), next.begin(), next.end());
    ASSERT_TRUE(link.write(rest));
    ASSERT_TRUE(link.deliveries().waitFor(c.delivered));
    EXPECT_EQ(link.deliveries().frames(), std::vector<Delivery>{c.delivered});
}

INSTANTIATE_TEST_SUITE_P(Links, SilenceInsideAFrame, testing::ValuesIn(kGaps),
                         [](const testing::TestParamInfo<GapCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
