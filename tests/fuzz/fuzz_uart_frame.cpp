// Bytes from a serial link's device, cut into frames of one link type (VX_FUZZ_UART_LINK) as the
// link's receive thread cuts them. The first input byte steers how the rest arrives: in reads of
// 1 to 64 bytes or as much as the receive buffer takes, with failed reads in between (a time-out
// or a read error, which cost the frame begun). The rest is the line's bytes.
// Promises the receive thread relies on: a frame lies within the frame buffer, the payload
// handed out lies within its frame, and no received frame is longer than the receive buffer.
#include "FuzzTarget.h"
#include "VXUartFrame.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Hands out the input as the steering byte says.
class FuzzLine : public UartByteSource {
public:
    FuzzLine(const uint8_t* data, size_t size, uint8_t steering)
        : m_data(data), m_left(size), m_state(steering)
    {
    }

    int ReadBytes(uint8_t* buffer, int size) override
    {
        if (m_left == 0)
            return -1;
        m_state = m_state * 1103515245u + 12345u;
        const uint32_t r = m_state >> 16;
        if (r % 8 == 0)
            return r % 16 == 0 ? 0 : -1;
        size_t count = r % 5 == 0 ? static_cast<size_t>(size) : 1 + r % 64;
        if (count > m_left)
            count = m_left;
        if (count > static_cast<size_t>(size))
            count = static_cast<size_t>(size);
        std::memcpy(buffer, m_data, count);
        m_data += count;
        m_left -= count;
        return static_cast<int>(count);
    }

    bool exhausted() const { return m_left == 0; }

private:
    const uint8_t* m_data;
    size_t m_left;
    uint32_t m_state;
};

std::string Sent(VX_UART_CMD_T cmd, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> frame(VX_UART_FRAME_BUF_SIZE);
    const int size =
        vx_uart_pack_frame(VX_FUZZ_UART_LINK, cmd, data.data(), static_cast<uint16_t>(data.size()),
                           frame.data(), frame.size());
    vxfuzz::require(size > 0, "the packer packs a seed");
    return std::string(frame.begin(), frame.begin() + size);
}

// A frame of the send path in the device's own frame, where the two share their layout: the
// MCU's and the PC tool's differ in their start bytes (and the PC's XOR with them), the UVC's not
// at all; the FPGA's device frame takes the command and the first 8 data bytes.
std::string AsDeviceFrame(std::string frame)
{
    switch (VX_FUZZ_UART_LINK) {
        case VX_UART_LINK_MCU:
            frame[0] = '\xDD';
            frame[1] = '\xEE';
            return frame;
        case VX_UART_LINK_FPGA: {
            std::string device = std::string("\x55\xAA", 2) + frame[11] + '\x08';
            uint8_t s1 = 0;
            uint8_t s2 = 0;
            for (size_t i = 0; i < 8; ++i) {
                const uint8_t byte =
                    i + 12 < frame.size() ? static_cast<uint8_t>(frame[12 + i]) : 0;
                device += static_cast<char>(byte);
                s1 = static_cast<uint8_t>(s1 + byte);
                s2 = static_cast<uint8_t>(s2 + s1);
            }
            return device + static_cast<char>(s1) + static_cast<char>(s2);
        }
        case VX_UART_LINK_UVC:
            return frame;
        default:
            frame[0] = '\xAA';
            frame[frame.size() - 1] = static_cast<char>(frame[frame.size() - 1] ^ 0xAA ^ 0xBB);
            return frame;
    }
}

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    std::vector<std::string> frames;
    const bool uvc = VX_FUZZ_UART_LINK == VX_UART_LINK_UVC;
    for (size_t length : {size_t(0), size_t(1), size_t(8), size_t(200), size_t(uvc ? 255 : 1000)}) {
        std::vector<uint8_t> data;
        for (size_t i = 0; i < length; ++i)
            data.push_back(static_cast<uint8_t>(i * 37 + 3));
        const VX_UART_CMD_T cmd = uvc ? 0xB2 : 0x30;
        const std::string sent = Sent(cmd, data);
        const std::string device = AsDeviceFrame(sent);
        frames.push_back(device);
        for (char steering : {'\x00', '\x5A'}) {
            const std::string tag = std::to_string(length) + "_" + std::to_string(int(steering));
            seeds.add("sent" + tag, steering + sent);
            seeds.add("device" + tag, steering + device);
        }
    }
    // What a line brings: junk first, frames back to back, a frame cut short.
    seeds.add("junkfirst", std::string("\x07\x01\x02\x03", 4) + frames[2]);
    seeds.add("twoframes", std::string(1, '\x11') + frames[1] + frames[3]);
    seeds.add("cutshort",
              std::string(1, '\x22') + frames[3].substr(0, frames[3].size() - 3) + frames[2]);
    seeds.word(frames[0].substr(0, uvc ? 1 : 2));
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static UartFrameReader reader(VX_FUZZ_UART_LINK);
    reader.Reset();
    FuzzLine line(data + 1, size - 1, data[0]);
    for (;;) {
        const UartFrameReader::Result result = reader.ReadFrame(line);
        if (result == UartFrameReader::NO_DATA && line.exhausted())
            break;
        if (result != UartFrameReader::FRAME)
            continue;
        const UartFrame& frame = reader.frame();
        const uint8_t* start = reader.frameBytes();
        vxfuzz::require(reader.frameSize() <= VX_UART_RECV_BUF_SIZE,
                        "a frame fits the receive buffer");
        vxfuzz::require(
            frame.payload >= start && frame.payload + frame.length <= start + reader.frameSize(),
            "the payload lies within its frame");
        vxfuzz::readEvery(frame.payload, frame.length);
    }
    return 0;
}
