// spiburn's own sources in user space, on the board-registers variant: the pin table's GPIO
// registers drive a bit-level SPI NOR model, which checks the wire (mode 0, MSB first, the
// command bytes). Updates land in the sectors the updater asked for; every refusal changes
// nothing; a missing or broken flash fails without hanging; the flash bus goes back to the FPGA.
#include "kernel_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr unsigned kSector = 4096;
constexpr unsigned kW25Q128 = 0xEF4018;  // 16 MiB
constexpr unsigned kW25X40 = 0xEF3013;   // 512 KiB
// Neither 0xFF nor 0x00, so an old sector can be told from an erased one and from one programmed
// to zero.
constexpr unsigned char kOldContent = 0x5A;
constexpr unsigned long kSetHeader = 1;

// Passed to the ioctl by address, so the order and width of these fields are part of the module's
// interface. Type 1 puts the update at address 0 whatever start says; type 2 puts it at start,
// which must be a multiple of 4096. length covers the whole update, which may take several writes.
struct Header {
    int type;
    int length;
    unsigned start;
};

// Bytes of an image, different in every sector and byte.
std::vector<unsigned char> image(size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    // The i * 7 term repeats after 256 bytes and would make all sectors alike; i / 251 sets them
    // apart. With seed 1, byte 0 is 31 and byte 4096 is (28672 + 31 + 16) & 0xFF = 47.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 7 + seed * 31 + i / 251) & 0xFF);
    return bytes;
}

class SpiburnTest : public testing::Test {
protected:
    void SetUp() override { ksim::reset(); }
    // Closes the file before unloading the module, then checks that the module left no faults,
    // allocations or mappings and gave the bus back. The checks must come before the reset, since
    // they look at the state the test left behind.
    void TearDown() override
    {
        if (m_file)
            ksim::close(m_file);
        if (m_loaded)
            ksim::unload();
        EXPECT_EQ(ksim::faults(), std::vector<std::string>());
        EXPECT_EQ(ksim::allocations(), 0u);
        EXPECT_TRUE(ksim::mappings().empty());
        EXPECT_FALSE(spi_nor_pins_bus_with_soc(&m_pins)) << "bus left with the SoC";
        EXPECT_EQ(m_flash.wire_errors, 0u);
        ksim::reset();
    }

    // The flash of the given id, its old content kOldContent, behind the pin table's lines.
    void fitFlash(unsigned id = kW25Q128, unsigned switches = 0)
    {
        // The low byte of the id is the power of two of the size: 0x18 gives 1 << 24 bytes, 16
        // MiB.
        m_memory.assign(1u << (id & 0xFF), 0);
        spi_nor_model_init(&m_flash, m_memory.data(), id);
        // Has to follow the init, which leaves the memory erased to 0xFF.
        std::fill(m_memory.begin(), m_memory.end(), kOldContent);
        m_flash.switches = switches;
        // A line number is group * 8 + bit, and each group's registers lie 0x1000 apart. 99 is
        // group 12, bit 3: the clock, based at 0x11090000 + 12 * 0x1000 = 0x1109c000.
        const unsigned gpio[SPI_NOR_LINES] = {30, 99, 100, 102, 101};
        spi_nor_pins_init(&m_pins, &m_flash, 0x11090000, 0x1000, 0x400, gpio);
        ksim::attach_flash(&m_pins);
    }
    // A failed assertion returns before m_loaded is set, so TearDown does not unload a module that
    // never loaded.
    void load(unsigned id = kW25Q128, unsigned switches = 0)
    {
        fitFlash(id, switches);
        ASSERT_EQ(ksim::load(), 0);
        m_loaded = true;
    }
    void loadAndOpen(unsigned id = kW25Q128)
    {
        load(id);
        ASSERT_EQ(ksim::registered_devices(), std::vector<std::string>{"flashctrl"});
        open();
    }
    void open()
    {
        int result = 0;
        m_file = ksim::open_device("flashctrl", &result);
        ASSERT_NE(m_file, nullptr) << result;
    }
    // Clearing m_file keeps TearDown from closing the file a second time and lets the test open
    // the device again.
    void close()
    {
        EXPECT_EQ(ksim::close(m_file), 0);
        m_file = nullptr;
    }
    long announce(Header header)
    {
        return ksim::ioctl(m_file, kSetHeader, reinterpret_cast<unsigned long>(&header));
    }
    long write(const std::vector<unsigned char>& bytes)
    {
        return ksim::write(m_file, bytes.data(), bytes.size());
    }
    // Copies straight from the model's memory without going through the module, so it also works
    // while the device is closed. The range must lie inside the fitted capacity.
    std::vector<unsigned char> flashAt(unsigned address, size_t size)
    {
        return {m_memory.begin() + address, m_memory.begin() + address + size};
    }

    // The model works on this buffer in place. Tests may overwrite its bytes after fitFlash but
    // must not resize it, or the model would be left with a dangling pointer.
    std::vector<unsigned char> m_memory;
    spi_nor_model m_flash{};
    spi_nor_pins m_pins{};
    ksim::File* m_file = nullptr;
    bool m_loaded = false;
};

// first_sector is where the data is expected to land, not what is announced: both cases announce
// start 0x10000.
struct UpdateCase {
    const char* name;
    int type;
    unsigned first_sector;
};

class SpiburnUpdateTest : public SpiburnTest, public testing::WithParamInterface<UpdateCase> {};

// Sends 10000 bytes as 4096 + 4096 + 1808. Reaching the announced length is what ends the update,
// seen as a single write-disable command (0x04) after the third write and none before it.
TEST_P(SpiburnUpdateTest, ThreeWritesProgramThreeSectorsAndStopAtTheLength)
{
    const UpdateCase& c = GetParam();
    loadAndOpen();
    std::vector<unsigned char> update = image(10000, 1);
    ASSERT_EQ(announce({c.type, 10000, 0x10000}), 0);
    size_t done = 0;
    for (size_t part : {4096, 4096, 1808}) {
        EXPECT_EQ(m_flash.executed[0x04], 0u) << "write-disable before the last write";
        ASSERT_EQ(write({update.begin() + done, update.begin() + done + part}), 0);
        done += part;
    }
    EXPECT_EQ(m_flash.executed[0x04], 1u);
    EXPECT_EQ(m_flash.executed[0x20], 3u);
    // Three full sectors of 16 pages of 256 bytes. The data alone would need 16 + 16 + 8 = 40 page
    // programs, so the last sector is programmed to its end.
    EXPECT_EQ(m_flash.executed[0x02], 48u);
    EXPECT_EQ(m_flash.refused, 0u);
    EXPECT_TRUE(ksim::logged("write finish(10000)!!!"));
    EXPECT_EQ(flashAt(c.first_sector, 10000), update);
    // The remaining 12288 - 10000 = 2288 bytes of the third sector read as erased, and the sector
    // after it keeps its old content.
    EXPECT_EQ(flashAt(c.first_sector + 10000, 3 * kSector - 10000),
              std::vector<unsigned char>(3 * kSector - 10000, 0xFF));
    EXPECT_EQ(flashAt(c.first_sector + 3 * kSector, kSector),
              std::vector<unsigned char>(kSector, kOldContent));
    // With type 1, sector 0 is itself the target, so this check applies to the other case.
    if (c.first_sector > 0) {
        EXPECT_EQ(flashAt(0, kSector), std::vector<unsigned char>(kSector, kOldContent));
    }
}

INSTANTIATE_TEST_SUITE_P(Types, SpiburnUpdateTest,
                         testing::Values(UpdateCase{"FromStart", 2, 0x10000},
                                         UpdateCase{"FromZero", 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpiburnTest, ReadsGiveTheSectorsFromZeroOn)
{
    load();
    std::vector<unsigned char> content = image(m_memory.size(), 2);
    std::copy(content.begin(), content.end(), m_memory.begin());
    open();
    std::vector<unsigned char> sector(kSector);
    for (unsigned k = 0; k < 3; ++k) {
        // A full read returns 0, not a byte count, and moves the module on to the next sector.
        ASSERT_EQ(ksim::read(m_file, sector.data(), sector.size()), 0);
        EXPECT_EQ(sector, flashAt(k * kSector, kSector)) << "sector " << k;
    }
}

TEST_F(SpiburnTest, ModuleInformationParametersAndNode)
{
    load();
    EXPECT_EQ(ksim::description(), "spi flash driver");
    EXPECT_EQ(ksim::license(), "GPL");
    for (const ksim::ParamInfo& param : ksim::params())
        EXPECT_EQ(param.perm, 0444) << param.name;
    // Also makes sure that the loop above had parameters to check.
    EXPECT_EQ(ksim::params().size(), 2u);
    EXPECT_EQ(ksim::device_mode("flashctrl"), 0600u);
    EXPECT_TRUE(ksim::logged("---soc:0  flash:0 "));
    EXPECT_TRUE(ksim::logged("--- device id = 0xef4018 register flash driver success!"));
    EXPECT_TRUE(ksim::logged("--set spi cs -- mux_reg:0x10ff0110 in_muxvalue:0x1"));
    // The direction register is the group's base plus 0x400. The data address selects the bit
    // through its offset: bit 3 gives 1 << (3 + 2) = 0x20.
    EXPECT_TRUE(
        ksim::logged("--spi_clk--gpio(12_3) gpiobaseaddr:0x1109c000 diraddr:0x1109c400 "
                     "ctladdr:0x1109c020"));
    // A load that finds its flash keeps the bus until the device is released or the module
    // unloaded.
    EXPECT_TRUE(spi_nor_pins_bus_with_soc(&m_pins));
}

// 0x10010 is 16 bytes past a sector boundary. The write after the refusal must still follow the
// earlier header and land at 0x20000.
TEST_F(SpiburnTest, UnalignedStartIsRefusedAndTheHeaderInForceStays)
{
    loadAndOpen();
    ASSERT_EQ(announce({2, 4096, 0x20000}), 0);
    EXPECT_EQ(announce({2, 4096, 0x10010}), -14);
    EXPECT_TRUE(ksim::logged("write flash addr is error, Not a multiple of 4096 "));
    EXPECT_EQ(write(image(4096, 3)), 0);
    EXPECT_EQ(flashAt(0x20000, kSector), image(4096, 3));
}

// start is the last field, so type and length can already be copied when the fault comes. Had they
// replaced the header in force, type 1 would send the write to sector 0, which is checked to be
// untouched.
TEST_F(SpiburnTest, HeaderCopyFaultingPartWayChangesNothing)
{
    loadAndOpen();
    ASSERT_EQ(announce({2, 4096, 0x20000}), 0);
    Header refused{1, 4096, 0};
    ksim::fault_user_range(&refused.start, sizeof refused.start);
    EXPECT_EQ(ksim::ioctl(m_file, kSetHeader, reinterpret_cast<unsigned long>(&refused)), -1);
    EXPECT_EQ(write(image(4096, 4)), 0);
    EXPECT_EQ(flashAt(0x20000, kSector), image(4096, 4));
    EXPECT_EQ(flashAt(0, kSector), std::vector<unsigned char>(kSector, kOldContent));
}

// Before a header is announced the type is 0 and writes fail. A 5000-byte write fails too,
// although the announced length is 10000, because it exceeds one sector.
TEST_F(SpiburnTest, OtherIoctlsAndBadWritesAreRefused)
{
    loadAndOpen();
    EXPECT_EQ(ksim::ioctl(m_file, 2, 0), -14);
    EXPECT_EQ(write(image(4096, 5)), -1);
    EXPECT_TRUE(ksim::logged("write type(0) is error"));
    EXPECT_EQ(announce({3, 4096, 0}), -14);
    ASSERT_EQ(announce({1, 10000, 0}), 0);
    EXPECT_EQ(write(image(5000, 5)), -1);
    // A write whose copy faults part-way programs nothing and keeps the sector counter.
    std::vector<unsigned char> bytes = image(4096, 6);
    ksim::fault_user_range(bytes.data() + 1000, 1);
    EXPECT_EQ(write(bytes), -1);
    EXPECT_EQ(m_flash.executed[0x20], 0u);
    // A separate buffer, allocated while bytes still exists, so it cannot overlap the faulting
    // byte. Its landing in sector 0 shows that the failed writes did not advance the counter.
    std::vector<unsigned char> good = image(4096, 7);
    EXPECT_EQ(write(good), 0);
    EXPECT_EQ(flashAt(0, kSector), good);
}

TEST_F(SpiburnTest, ShortReadIsRefusedAndKeepsTheCounter)
{
    loadAndOpen();
    std::vector<unsigned char> content = image(m_memory.size(), 8);
    std::copy(content.begin(), content.end(), m_memory.begin());
    std::vector<unsigned char> sector(kSector);
    EXPECT_EQ(ksim::read(m_file, sector.data(), 100), -1);
    EXPECT_TRUE(ksim::logged("---spi_read  copy_to_user failed! "));
    ASSERT_EQ(ksim::read(m_file, sector.data(), sector.size()), 0);
    EXPECT_EQ(sector, flashAt(0, kSector));
}

// Covers both ways past the end: headers whose range is too long, and writes or reads that go on
// after the last sector. The second write must fail rather than wrap to sector 0.
TEST_F(SpiburnTest, NothingReachesPastTheCapacity)
{
    constexpr unsigned kCapacity = 512 * 1024;
    loadAndOpen(kW25X40);
    // The 24-bit address would wrap onto sector 0 on a larger part; this one ends first.
    EXPECT_EQ(announce({2, 8192, kCapacity - kSector}), -14);
    EXPECT_EQ(announce({1, kCapacity + 1, 0}), -14);
    EXPECT_EQ(announce({1, -1, 0}), -14);
    ASSERT_EQ(announce({2, 4096, kCapacity - kSector}), 0);
    EXPECT_EQ(write(image(4096, 9)), 0);
    EXPECT_EQ(write(image(4096, 10)), -1);
    EXPECT_EQ(flashAt(0, kSector), std::vector<unsigned char>(kSector, kOldContent));
    std::vector<unsigned char> sector(kSector);
    // 524288 / 4096 = 128 reads succeed. The buffer then holds the last sector, the one just
    // written, and read 129 is refused.
    for (unsigned k = 0; k < kCapacity / kSector; ++k)
        ASSERT_EQ(ksim::read(m_file, sector.data(), sector.size()), 0) << k;
    EXPECT_EQ(sector, image(4096, 9));
    EXPECT_EQ(ksim::read(m_file, sector.data(), sector.size()), -1);
}

struct NoDeviceCase {
    const char* name;
    unsigned flashtype;
    unsigned switches;
    size_t id_errors;  // "no init" lines: the flash layer refused the type
};

class SpiburnNoDeviceTest : public SpiburnTest, public testing::WithParamInterface<NoDeviceCase> {};

// The load itself still succeeds here, so TearDown unloads a module that registered no device. The
// parameter must be set before the load, which is when the flash is probed.
TEST_P(SpiburnNoDeviceTest, LoadsWithoutTheDeviceAndGivesTheBusBack)
{
    const NoDeviceCase& c = GetParam();
    ASSERT_TRUE(ksim::set_param("flashtype", c.flashtype));
    load(kW25Q128, c.switches);
    EXPECT_TRUE(ksim::registered_devices().empty());
    EXPECT_TRUE(ksim::logged("--- get flash device id  error."));
    EXPECT_TRUE(ksim::logged("--- vx_spi_init failed flashId="));
    // Unlike after a successful load, the bus is already back while the module is still loaded.
    EXPECT_FALSE(spi_nor_pins_bus_with_soc(&m_pins));
    EXPECT_EQ(ksim::count_logged("no init!!!"), c.id_errors);
}

INSTANTIATE_TEST_SUITE_P(Flashes, SpiburnNoDeviceTest,
                         testing::Values(NoDeviceCase{"FlashTypeNone", 1, 0, 0},
                                         NoDeviceCase{"BadFlashType", 2, 0, 5},
                                         NoDeviceCase{"MisoLow", 0, SPI_NOR_ABSENT_LOW, 0},
                                         NoDeviceCase{"MisoHigh", 0, SPI_NOR_ABSENT_HIGH, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Here the load fails as a whole. It calls ksim::load directly, so m_loaded stays false and
// TearDown's leak checks show whether the failed load cleaned up after itself.
TEST_F(SpiburnTest, OtherSocTypeRefusesTheLoad)
{
    ASSERT_TRUE(ksim::set_param("soctype", 1));
    fitFlash();
    EXPECT_EQ(ksim::load(), -EINVAL);
    EXPECT_TRUE(ksim::registered_devices().empty());
}

TEST_F(SpiburnTest, BusGoesBackAtReleaseAndUnloadAndOpenTakesIt)
{
    load();
    EXPECT_TRUE(spi_nor_pins_bus_with_soc(&m_pins));
    open();
    close();
    EXPECT_FALSE(spi_nor_pins_bus_with_soc(&m_pins));
    open();
    EXPECT_TRUE(spi_nor_pins_bus_with_soc(&m_pins));
    close();
    EXPECT_TRUE(ksim::logged("--- update fpga over,please restart system. "));
}

// The second round must erase again and start from 0x30000 again. The first byte is 108 in round 0
// and 139 in round 1; programming without an erase would leave 108 & 139 = 8.
TEST_F(SpiburnTest, TwoUpdatesInOneLoad)
{
    load();
    for (unsigned round = 0; round < 2; ++round) {
        open();
        ASSERT_EQ(announce({2, 4096, 0x30000}), 0);
        ASSERT_EQ(write(image(4096, 20 + round)), 0);
        close();
        EXPECT_EQ(flashAt(0x30000, kSector), image(4096, 20 + round)) << round;
    }
}

// The first file stays open throughout, and TearDown closes it.
TEST_F(SpiburnTest, SecondOpenerIsBusy)
{
    loadAndOpen();
    int result = 0;
    EXPECT_EQ(ksim::open_device("flashctrl", &result), nullptr);
    EXPECT_EQ(result, -EBUSY);
}

struct BrokenFlashCase {
    const char* name;
    unsigned switches;
    const char* line;
};

class SpiburnBrokenFlashTest : public SpiburnTest,
                               public testing::WithParamInterface<BrokenFlashCase> {};

TEST_P(SpiburnBrokenFlashTest, WriteFailsWithinItsLimit)
{
    const BrokenFlashCase& c = GetParam();
    loadAndOpen();
    ASSERT_EQ(announce({1, 4096, 0}), 0);
    // The fault is switched on after the load and the open, which need a working flash to register
    // the device.
    m_flash.switches = c.switches;
    long long before = ksim::slept_us();
    EXPECT_EQ(write(image(4096, 11)), -1);
    EXPECT_LE(ksim::slept_us() - before, 1100000);  // the erase limit and one poll
    EXPECT_TRUE(ksim::logged(c.line));
    EXPECT_EQ(flashAt(0, kSector), std::vector<unsigned char>(kSector, kOldContent));
    // Lets the close and unload in TearDown run against a working flash.
    m_flash.switches = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SpiburnBrokenFlashTest,
    testing::Values(BrokenFlashCase{"StuckBusy", SPI_NOR_STUCK_BUSY, "time out"},
                    BrokenFlashCase{"LostWriteEnable", SPI_NOR_LOST_WRITE_ENABLE,
                                    "write enable not latched"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
