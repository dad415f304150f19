// The spiburn module's device on its flash model, driven as an updater drives /dev/flashctrl:
// the input is a sequence of operations, each one byte of kind and its arguments: an ioctl
// with a 12-byte header (and how many of its bytes copy before the copy faults), a write of up
// to 5000 bytes of the input, a read into a buffer of a given size, a close and reopen, a fault
// of the flash. Beyond "no crash": the wire stays mode 0 and well framed, nothing lands outside
// the flash, and unload leaves nothing held.
#include "FuzzTarget.h"
#include "kernel_sim.h"

#include <string.h>

#include <string>
#include <vector>

namespace {

constexpr unsigned kFlashId = 0xEF3013;  // 512 KiB: every sector is within reach of an input
enum Op : uint8_t { kIoctl, kWrite, kRead, kReopen, kFlashFault, kOpCount };

// Reads the input in turn; zeros once it runs out.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool more() const { return m_at < m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    unsigned u16()
    {
        unsigned low = byte();
        return low | byte() << 8;
    }
    uint32_t u32()
    {
        uint32_t low = u16();
        return low | u16() << 16;
    }
    std::vector<uint8_t> bytes(size_t count)
    {
        std::vector<uint8_t> out(count, 0);
        for (uint8_t& b : out)
            b = byte();
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Writes the same operations, for the seeds.
struct Script {
    std::string bytes;
    void u16(unsigned v) { bytes += char(v & 0xFF), bytes += char(v >> 8); }
    void u32(uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
    void ioctl(uint32_t command, int32_t type, int32_t length, uint32_t start)
    {
        bytes += char(kIoctl);
        u32(command), u32(type), u32(length), u32(start);
        bytes += char(12);  // the whole header copies
    }
    void write(unsigned count, char fill)
    {
        bytes += char(kWrite);
        u16(count);
        bytes += std::string(count, fill);
    }
    void read(unsigned size) { bytes += char(kRead), u16(size); }
};

}  // namespace

void vx_fuzz_seeds(vxfuzz::Seeds& seeds)
{
    Script update;
    update.ioctl(1, 2, 10000, 0x10000);
    update.write(4096, 'a'), update.write(4096, 'b'), update.write(1808, 'c');
    update.read(4096), update.read(4096), update.read(4096);
    seeds.add("update-from-start", update.bytes);
    Script zero;
    zero.ioctl(1, 1, 8192, 0);
    zero.write(4096, 'x'), zero.write(4096, 'y');
    zero.bytes += char(kReopen);
    zero.read(4096), zero.read(100);
    seeds.add("update-from-zero-reopen", zero.bytes);
    Script refused;
    refused.ioctl(1, 2, 4096, 0x10010), refused.ioctl(2, 0, 0, 0);
    refused.write(100, 'z'), refused.ioctl(1, 2, 4096, 0x7F000), refused.write(4096, 'e');
    refused.write(4096, 'f');
    seeds.add("refusals-and-the-end", refused.bytes);
}

void vx_fuzz_prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<unsigned char> memory(1u << (kFlashId & 0xFF));
    spi_nor_model flash;
    spi_nor_pins pins;
    const unsigned gpio[SPI_NOR_LINES] = {30, 99, 100, 102, 101};

    ksim::reset();
    spi_nor_model_init(&flash, memory.data(), kFlashId);
    spi_nor_pins_init(&pins, &flash, 0x11090000, 0x1000, 0x400, gpio);
    ksim::attach_flash(&pins);
    vxfuzz::require(ksim::load() == 0, "the module loads");
    int result = 0;
    ksim::File* file = ksim::open_device("flashctrl", &result);
    vxfuzz::require(file != nullptr, "the device opens");

    Input input(data, size);
    int operations = 0;
    while (input.more() && operations++ < 64) {
        switch (input.byte() % kOpCount) {
            case kIoctl: {
                uint32_t command = input.u32();
                std::vector<uint8_t> header = input.bytes(12);
                size_t copied = input.byte();
                if (copied < header.size())
                    ksim::fault_user_range(header.data() + copied, header.size() - copied);
                ksim::ioctl(file, command, reinterpret_cast<unsigned long>(header.data()));
                break;
            }
            case kWrite: {
                std::vector<uint8_t> bytes = input.bytes(input.u16() % 5001);
                ksim::write(file, bytes.data(), bytes.size());
                break;
            }
            case kRead: {
                std::vector<uint8_t> buffer(input.u16() % 5001);
                ksim::read(file, buffer.data(), buffer.size());
                break;
            }
            case kReopen:
                ksim::close(file);
                file = ksim::open_device("flashctrl", &result);
                vxfuzz::require(file != nullptr, "the device opens again after its release");
                break;
            case kFlashFault:
                flash.switches = input.byte() & (SPI_NOR_STUCK_BUSY | SPI_NOR_LOST_WRITE_ENABLE);
                break;
        }
    }
    ksim::close(file);
    ksim::unload();
    vxfuzz::require(flash.wire_errors == 0, "the wire stays mode 0 and well framed");
    vxfuzz::require(ksim::faults().empty() && ksim::allocations() == 0 && ksim::mappings().empty(),
                    "unload leaves nothing held");
    vxfuzz::require(!spi_nor_pins_bus_with_soc(&pins), "the bus goes back to the FPGA");
    return 0;
}
