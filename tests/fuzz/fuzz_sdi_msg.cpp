// The FPGA's messages as the SDI link's receive callback gets them, through the change filter
// behind it. The input is a run of messages, each a command byte, a length byte and that many
// data bytes (fewer when the input ends first); each message's data lies in a buffer of exactly
// its length, so that a read past it shows. Every input starts from a link that has seen nothing.
// Promises the input manager relies on: the status is 0 or 2, and every field holds what one
// message can say (16-bit sizes, 8-bit codes).
#include "../input/InputMngPeer.h"
#include "../input/SysMngSdiPeer.h"
#include "FuzzTarget.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const VX_UART_CMD_T kCmdInputInfo = 1;
const uint8_t kModeNone = 70;

// The FPGA's eight bytes for an SDI description: lines per frame, so twice the field's lines
// when the scan code is 0.
std::string InputInfoMessage(const vx_inputinfo& info, uint8_t present, uint8_t trigger)
{
    const uint32_t lines = info.u32Interlaced == 0 ? info.u32Height * 2 : info.u32Height;
    const uint8_t bytes[] = {kCmdInputInfo,
                             8,
                             static_cast<uint8_t>(info.u32Width >> 8),
                             static_cast<uint8_t>(info.u32Width),
                             static_cast<uint8_t>(lines >> 8),
                             static_cast<uint8_t>(lines),
                             static_cast<uint8_t>(info.u32Refresh),
                             static_cast<uint8_t>(info.u32Interlaced),
                             present,
                             trigger};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    // The canonical SDI description of every video mode that has one, as the input manager's
    // own mapping gives it: three messages store it; then a silence of the input, another
    // command and a message cut short.
    for (uint8_t mode = 0; mode < kModeNone; ++mode) {
        vx_inputinfo info = {};
        uint8_t wanted = mode;
        if (CVXInputMngPeer::ViMode2SDIInfo(&info, &wanted) != 0)
            continue;
        const std::string present = InputInfoMessage(info, 1, 0);
        const std::string name = "mode" + std::to_string(mode);
        seeds.add(name, present + present + present);
        seeds.add(name + "_absent", present + present + present + std::string(3, '\0') +
                                        InputInfoMessage(info, 0, 1) +
                                        InputInfoMessage(info, 0, 1) +
                                        InputInfoMessage(info, 0, 1));
        seeds.add(name + "_other", present + std::string("\x02\x08", 2) + present.substr(2) +
                                       present + present.substr(0, 7));
    }
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CVXSysMngSdiPeer::Forget();
    size_t at = 0;
    while (at + 2 <= size) {
        const VX_UART_CMD_T cmd = data[at];
        size_t length = data[at + 1];
        at += 2;
        if (length > size - at)
            length = size - at;
        const std::vector<unsigned char> message(data + at, data + at + length);
        at += length;
        CVXSysMngSdiPeer::OnMessage(cmd, message.data(), static_cast<unsigned short>(length));

        vx_inputinfo info = {};
        vxfuzz::require(CVXSysMngSdi::instance()->GetSDIInfo(&info) == 0, "a description is read");
        vxfuzz::require(info.u32Status == 0 || info.u32Status == 2, "the status is 0 or 2");
        vxfuzz::require(info.u32Width <= 0xFFFF && info.u32Height <= 0xFFFF, "sizes are 16-bit");
        vxfuzz::require(
            info.u32Refresh <= 0xFF && info.u32Interlaced <= 0xFF && info.u32Trigger <= 0xFF,
            "codes are 8-bit");
    }
    return 0;
}
