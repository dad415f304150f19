// Register and GPIO access on the box's /dev/mem. The mapper opens /dev/mem once per process and
// keeps it open, as on the board, so these tests use the box root of the whole test program
// (made by the shared main) rather than one of their own.
#include "vx_misc.h"

#include "LogCapture.h"
#include "vx_path.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

namespace {

constexpr uint32_t kGpioBase = 0x11090000;
constexpr uint32_t kGroupSize = 0x1000;
constexpr uint32_t kDirection = 0x400;

// Opens a second descriptor on the same file the mapper maps and checks registers with pread() and
// pwrite(), so a check does not pass through the code under test.
class MemFile : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT here skips the test body, but TearDown() still runs, and close(-1) then
        // merely fails.
        m_fd = open(vx_path("/dev/mem").c_str(), O_RDWR);
        ASSERT_GE(m_fd, 0);
    }
    void TearDown() override { close(m_fd); }

    uint32_t word(uint32_t address) const
    {
        uint32_t value = 0;
        EXPECT_EQ(pread(m_fd, &value, sizeof(value), address), static_cast<ssize_t>(sizeof(value)));
        return value;
    }
    // The ASSERT in this helper leaves the helper and not the test that called it, so a failed
    // write is recorded and the test goes on.
    void setWord(uint32_t address, uint32_t value) const
    {
        ASSERT_EQ(pwrite(m_fd, &value, sizeof(value), address),
                  static_cast<ssize_t>(sizeof(value)));
    }

    int m_fd = -1;
};

TEST_F(MemFile, GpioSetMakesThePinAnOutputAndWritesTheMaskedWindow)
{
    // Group 11 starts at 0x11090000 + 11 * 0x1000 = 0x1109b000.
    const uint32_t page = kGpioBase + 11 * kGroupSize;
    setWord(page + kDirection, 0x01);  // pin 0 already an output
    EXPECT_EQ(vx_gpio_set(11, 128, 128), 0);
    // The old output bit must survive: 0x01 | 0x80 = 0x81. A plain store of the mask would leave
    // 0x80.
    EXPECT_EQ(word(page + kDirection), 0x81u);
    // The mask picks the data word: 128 * 4 = 0x200. The largest mask, 0xff, gives 0x3fc, which
    // stays below the direction register at 0x400.
    EXPECT_EQ(word(page + 0x200), 128u);
    EXPECT_EQ(vx_gpio_set(11, 128, 0), 0);
    EXPECT_EQ(word(page + 0x200), 0u);
}

TEST_F(MemFile, GpioGetReadsTheMaskedBitsAndKeepsTheDirection)
{
    const uint32_t page = kGpioBase + 4 * kGroupSize;
    EXPECT_EQ(vx_gpio_set(4, 0x20, 0x20), 0);
    EXPECT_EQ(word(page + kDirection) & 0x20u, 0x20u);
    // The file behind the mapping does no masking, so with 0xff stored here the getter must cut
    // the value down to 0x20 itself.
    setWord(page + 0x20 * 4, 0xff);
    EXPECT_EQ(vx_gpio_get(4, 0x20), 0x20);
    EXPECT_EQ(word(page + kDirection) & 0x20u, 0x20u) << "reading turned an output into an input";
}

// Group 14 is the highest number accepted, with its page at 0x1109e000; 15 is refused in the next
// test.
TEST_F(MemFile, LastGroupIsInsideTheDevice)
{
    const uint32_t page = kGpioBase + 14 * kGroupSize;
    EXPECT_EQ(vx_gpio_set(14, 0xff, 0x5a), 0);
    EXPECT_EQ(word(page + 0xff * 4), 0x5au);
    EXPECT_EQ(vx_gpio_get(14, 0xff), 0x5a);
}

// The calls probe just outside both ranges: group 15 and -1, mask 256 and -1. Five refusals must
// leave five log lines.
TEST(Gpio, BadGroupOrMaskIsRefused)
{
    vxtest::LogCapture log;
    EXPECT_EQ(vx_gpio_set(15, 1, 1), -1);
    EXPECT_EQ(vx_gpio_set(-1, 1, 1), -1);
    EXPECT_EQ(vx_gpio_set(0, 256, 1), -1);
    EXPECT_EQ(vx_gpio_get(15, 1), -1);
    EXPECT_EQ(vx_gpio_get(0, -1), -1);
    EXPECT_EQ(log.find("util.misc", "bad parameter!").size(), 5u);
}

// Both threads update one direction register by adding a bit to what is there. It ends at 0x03
// only if neither update wipes out the other's bit. The data words differ, at offsets 4 and 8.
TEST_F(MemFile, PinsOfOneGroupDrivenFromTwoThreadsKeepTheirDirections)
{
    const uint32_t page = kGpioBase + 7 * kGroupSize;
    setWord(page + kDirection, 0);
    auto toggle = [](int mask) {
        for (int i = 0; i < 300; ++i)
            vx_gpio_set(7, mask, (i & 1) ? mask : 0);
    };
    std::thread first(toggle, 0x01);
    std::thread second(toggle, 0x02);
    first.join();
    second.join();
    EXPECT_EQ(word(page + kDirection), 0x03u);
}

TEST_F(MemFile, RegisterRoundTripAtARealAddress)
{
    vxtest::LogCapture log;
    // 0x11090000 + 0x2000 + 0x3fc = 0x110923fc, the address the log line must show.
    const uint32_t address = kGpioBase + 2 * kGroupSize + 0x3fc;
    EXPECT_EQ(vx_set_reg(address, 0xdeadbeef), 0);
    EXPECT_EQ(word(address), 0xdeadbeefu);
    // Changed behind the mapper's back, so the getter has to read the device and cannot answer
    // with the value last set.
    setWord(address, 0x12345678);
    EXPECT_EQ(vx_get_reg(address), 0x12345678u);
    EXPECT_TRUE(
        log.contains("util.misc", log4cplus::WARN_LOG_LEVEL, "regaddr:0x110923fc, val:0x12345678"));
}

TEST(Registers, UnmappableRegisterIsReported)
{
    vxtest::LogCapture log;
    EXPECT_EQ(vx_set_reg(0x20000000, 1), -1);
    // A failed read returns 0, which a register may also hold; the log line is what tells the two
    // apart.
    EXPECT_EQ(vx_get_reg(0x20000000), 0u);
    EXPECT_TRUE(
        log.contains("util.misc", log4cplus::ERROR_LOG_LEVEL, "memmap():mmap @ 0x20000000 error!"));
}

TEST(Memmap, OnePageIsSharedAndCounted)
{
    const uint32_t page = kGpioBase + 9 * kGroupSize;
    unsigned char* first = static_cast<unsigned char*>(memmap(page + 0x10, 4));
    unsigned char* second = static_cast<unsigned char*>(memmap(page + 0x800, 0x100));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second - first, 0x800 - 0x10);  // one mapping
    // Gives up one of two uses of the page. The store through the second pointer would fault if
    // this had already unmapped it.
    EXPECT_EQ(memunmap(first), 0);
    *reinterpret_cast<volatile uint32_t*>(second) = 7;  // still mapped
    EXPECT_EQ(memunmap(second), 0);
    vxtest::LogCapture log;
    EXPECT_EQ(memunmap(second), -1);
    EXPECT_TRUE(log.contains("util.misc", log4cplus::ERROR_LOG_LEVEL,
                             "memunmap(): address have not been mmaped!"));
    EXPECT_EQ(vx_get_reg(page + 0x800), 7u);
}

TEST(Memmap, RangeAcrossPagesMapsThemAll)
{
    // The last word of group 5's page, 0x11095ffc. Eight bytes from there reach into the page at
    // 0x11096000, so two pages must be mapped side by side.
    const uint32_t address = kGpioBase + 5 * kGroupSize + 0xffc;
    volatile uint32_t* reg = static_cast<volatile uint32_t*>(memmap(address, 8));
    ASSERT_NE(reg, nullptr);
    reg[0] = 1;
    reg[1] = 2;  // first word of the next page
    EXPECT_EQ(memunmap(const_cast<uint32_t*>(reg)), 0);
    EXPECT_EQ(vx_get_reg(address + 4), 2u);
}

TEST(Memmap, ZeroSizeAndUnknownPointerAreRefused)
{
    vxtest::LogCapture log;
    EXPECT_EQ(memmap(kGpioBase, 0), nullptr);
    EXPECT_TRUE(
        log.contains("util.misc", log4cplus::ERROR_LOG_LEVEL, "memmap():size can't be zero!"));
    // A live mapping gives the unknown pointer something to be compared with, and it must still be
    // releasable after the refusal.
    void* reg = memmap(kGpioBase, 4);
    ASSERT_NE(reg, nullptr);
    int local = 0;
    EXPECT_EQ(memunmap(&local), -1);
    EXPECT_EQ(memunmap(reg), 0);
}

}  // namespace
