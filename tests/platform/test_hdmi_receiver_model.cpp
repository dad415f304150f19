// The simulated I2C bus and HDMI receiver chip: what the driver may rely on.
#include "Polling.h"
#include "board_sim.h"
#include "vx_board.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using boardsim::HdmiReceiverModel;

// Fixture with two views of one chip: the helpers go through the bus as a driver would, with
// address 0x2B, while chip looks at the model's registers directly. A fatal failure in SetUp makes
// gtest skip the test body, so the bodies use chip and fd unchecked; TearDown still runs.
class HdmiReceiverModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        boardsim::reset();
        chip = boardsim::hdmi_receiver();
        ASSERT_TRUE(chip);
        fd = vx_dev_open("/dev/i2c-0", O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(vx_dev_ioctl(fd, I2C_SLAVE_FORCE, 0x2B), 0);
    }
    void TearDown() override
    {
        // The reset line is kept in a file under VX_ROOT, which outlasts the test. A test that
        // stopped with the line low would otherwise leave the chip in reset for the next one.
        setResetLine(true);
        vx_dev_close(fd);
        boardsim::reset();
    }

    // Sends the index low byte first, then the data, in one write. The result counts the two index
    // bytes as well: one data byte gives 3, eight give 10, and a refused write gives -1 with errno
    // set.
    int writeBytes(uint16_t index, std::vector<uint8_t> data)
    {
        data.insert(data.begin(), {static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8)});
        return static_cast<int>(vx_dev_write(fd, data.data(), data.size()));
    }
    int readBytes(uint16_t index, uint8_t* out, uint16_t count)
    {
        uint8_t at[2] = {static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8)};
        // The first message sets the index, the second reads from it in the same transfer.
        // I2C_RDWR returns the number of messages done, so success is 2 whatever the byte count.
        struct i2c_msg messages[2] = {{0x2B, 0, 2, at}, {0x2B, I2C_M_RD, count, out}};
        struct i2c_rdwr_ioctl_data transfer = {messages, 2};
        return vx_dev_ioctl(fd, I2C_RDWR, reinterpret_cast<unsigned long>(&transfer));
    }
    // The reset line in the box's /dev/mem: low drives it as an output at 0.
    void setResetLine(bool high)
    {
        std::string path = std::string(getenv("VX_ROOT")) + "/dev/mem";
        int mem = open(path.c_str(), O_RDWR);
        ASSERT_GE(mem, 0);
        // Both words use bit 1: it is set in the direction word to make the line an output, and
        // the data word then carries 2 for high or 0 for low.
        uint32_t direction = 2, data = high ? 2 : 0;
        ASSERT_EQ(pwrite(mem, &direction, 4, HdmiReceiverModel::kResetDirection), 4);
        ASSERT_EQ(pwrite(mem, &data, 4, HdmiReceiverModel::kResetData), 4);
        close(mem);
    }
    void sendEdidAndHotPlug()
    {
        // The EDID goes in before the hot plug, because a hot plug without one does not start the
        // source. These eight bytes are the fixed header with which an EDID begins.
        ASSERT_EQ(writeBytes(0x0D00, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}), 10);
        ASSERT_EQ(writeBytes(0x0017, {1}), 3);
    }

    std::shared_ptr<HdmiReceiverModel> chip;
    int fd = -1;
};

TEST_F(HdmiReceiverModelTest, BusAnswersAsI2cDev)
{
    // 0x80 is the first value outside the 7-bit address range.
    EXPECT_EQ(vx_dev_ioctl(fd, I2C_SLAVE_FORCE, 0x80), -1);
    EXPECT_EQ(errno, EINVAL);
    uint8_t value[4];
    EXPECT_EQ(readBytes(0x0001, value, 1), 2);
    EXPECT_EQ(value[0], 0x72);
    // One message more than the 42 that Linux accepts in a single I2C_RDWR call. The same array is
    // then sent with nmsgs at 42 to show the limit itself is allowed.
    std::vector<struct i2c_msg> many(43, i2c_msg{0x2B, I2C_M_RD, 1, value});
    struct i2c_rdwr_ioctl_data transfer = {many.data(), 43};
    EXPECT_EQ(vx_dev_ioctl(fd, I2C_RDWR, reinterpret_cast<unsigned long>(&transfer)), -1);
    EXPECT_EQ(errno, EINVAL);
    transfer.nmsgs = 42;
    EXPECT_EQ(vx_dev_ioctl(fd, I2C_RDWR, reinterpret_cast<unsigned long>(&transfer)), 42);
    // Selecting an address does not probe it, so this succeeds with no chip there; the write that
    // follows is what reports ENXIO.
    ASSERT_EQ(vx_dev_ioctl(fd, I2C_SLAVE_FORCE, 0x2C), 0);
    EXPECT_EQ(vx_dev_write(fd, value, 3), -1);
    EXPECT_EQ(errno, ENXIO);
}

TEST_F(HdmiReceiverModelTest, SourceSendsOnlyAfterHotPlugWithAnEdid)
{
    EXPECT_EQ(chip->reg32(0x209C), 0u);
    ASSERT_EQ(writeBytes(0x0017, {1}), 3);
    EXPECT_FALSE(chip->tmds());
    sendEdidAndHotPlug();
    EXPECT_TRUE(chip->tmds());
    uint8_t clock[4];
    ASSERT_EQ(readBytes(0x209C, clock, 4), 2);
    // The register comes low byte first, so clock[2] holds bits 16 to 23 and mask 0x02 picks bit
    // 17.
    EXPECT_EQ(clock[2] & 0x02, 0x02);  // bit 17
    EXPECT_TRUE(chip->flags().empty());
}

TEST_F(HdmiReceiverModelTest, FiveVoltEventReachesThePinUntilCleared)
{
    ASSERT_EQ(writeBytes(0x00A7, {1}), 3);
    uint8_t status = 0;
    ASSERT_EQ(readBytes(0x0015, &status, 1), 2);
    EXPECT_EQ(status, 0x05);  // present, rose
    EXPECT_TRUE(chip->interrupt_pin());
    // The bit written is not the bit that clears: 0x02 removes the rise event (0x04) and leaves
    // the level (0x01), taking the status from 0x05 to 0x01.
    ASSERT_EQ(writeBytes(0x0015, {0x02}), 3);
    EXPECT_FALSE(chip->interrupt_pin());
    EXPECT_EQ(chip->reg8(0x0015), 0x01);
}

TEST_F(HdmiReceiverModelTest, PllLocksOnlyInTheClocksBand)
{
    sendEdidAndHotPlug();
    ASSERT_EQ(writeBytes(0x0003, {1}), 3);
    ASSERT_EQ(writeBytes(0x100F, {0x10}), 3);
    ASSERT_EQ(writeBytes(0x1004, {1}), 3);  // 148.5 MHz: band 1
    EXPECT_NE(chip->reg32(0x209C) & (1u << 16), 0u);
    ASSERT_EQ(writeBytes(0x1004, {3}), 3);
    EXPECT_EQ(chip->reg32(0x209C) & (1u << 16), 0u);
    EXPECT_EQ(chip->reg32(0x2FE0) & 0x30, 0x30u);  // locked, then lost
}

TEST_F(HdmiReceiverModelTest, FlagsByteAccessToWordsAndUnknownIndices)
{
    uint8_t value[2];
    readBytes(0x2180, value, 1);
    writeBytes(0x0500, {1});
    std::vector<std::string> flags = chip->flags();
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0], "byte access to 32-bit register 0x2180");
    EXPECT_EQ(flags[1], "unknown index 0x0500");
}

TEST_F(HdmiReceiverModelTest, ResetHoldsThePowerOnStateSilently)
{
    ASSERT_EQ(writeBytes(0x1281, {5}), 3);
    setResetLine(false);
    uint8_t value = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The model notices the line in its own time, hence the polling. When a read fails, the &&
    // stops before the clock is asked, so errno still belongs to that read.
    while (readBytes(0x1281, &value, 1) != -1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(writeBytes(0x1281, {5}), -1);
    setResetLine(true);
    ASSERT_EQ(readBytes(0x1281, &value, 1), 2);
    EXPECT_EQ(value, 0);
}

TEST_F(HdmiReceiverModelTest, ShortResetPulseIsNotMissed)
{
    ASSERT_EQ(writeBytes(0x1281, {5}), 3);
    setResetLine(false);
    // Nothing touches the bus while the line is low, so the model has to catch the pulse by
    // itself; by the next read the line is high again.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    setResetLine(true);
    uint8_t value = 0xFF;
    ASSERT_EQ(readBytes(0x1281, &value, 1), 2);
    EXPECT_EQ(value, 0);
}

// The box root's settings, written as a person sets up a box; each test's are gone after it.
class HdmiSourceSettingsTest : public HdmiReceiverModelTest {
protected:
    void TearDown() override
    {
        std::filesystem::remove(settingPath("video_input"));
        std::filesystem::remove(settingPath("hdmi_vendor_infoframe"));
        HdmiReceiverModelTest::TearDown();
    }
    static std::string settingPath(const std::string& name)
    {
        return std::string(getenv("VX_ROOT")) + "/sim/" + name;
    }
    static void writeSetting(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories(std::string(getenv("VX_ROOT")) + "/sim");
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the caller starts to poll.
        std::ofstream(settingPath(name)) << text << "\n";
    }
};

TEST_F(HdmiSourceSettingsTest, SourceFollowsAChangedVideoInput)
{
    writeSetting("video_input", "1280x720p50");
    ASSERT_TRUE(vxtest::eventually([&] { return chip->source().width == 1280; }));
    boardsim::HdmiSource source = chip->source();
    EXPECT_EQ(source.height, 720);
    // The rate is in hundredths of a hertz: 50 gives 5000 and 59.94 gives 5994.
    EXPECT_EQ(source.rate, 5000);
    EXPECT_FALSE(source.interlaced);
    EXPECT_EQ(source.vic, 19);
    EXPECT_TRUE(source.plugged);

    writeSetting("video_input", "1920x1080i59.94");
    ASSERT_TRUE(vxtest::eventually([&] { return chip->source().width == 1920; }));
    source = chip->source();
    EXPECT_EQ(source.rate, 5994);
    EXPECT_TRUE(source.interlaced);
    EXPECT_EQ(source.vic, 5);

    writeSetting("video_input", "none");
    ASSERT_TRUE(vxtest::eventually([&] { return !chip->source().plugged; }));
    EXPECT_EQ(chip->reg8(0x0015) & 1, 0) << "no +5 V";
    EXPECT_NE(chip->reg8(0x0015) & 0x08, 0) << "+5 V fell";
}

TEST_F(HdmiSourceSettingsTest, SourceSendsTheVendorInfoframeOfTheSetting)
{
    sendEdidAndHotPlug();
    writeSetting("hdmi_vendor_infoframe",
                 "81 01 05 03 0c 00 20 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11");
    ASSERT_TRUE(vxtest::eventually([&] { return chip->source().vendor_infoframe[0] == 0x81; }));
    EXPECT_EQ(chip->reg32(0x23E0), 0x81030501u)
        << "the three bytes after the first, then the first";
    // Bytes four to seven of the setting, 0c 00 20 01, read as a little-endian word.
    EXPECT_EQ(chip->reg32(0x2368), 0x0120000Cu);
}

TEST_F(HdmiSourceSettingsTest, MalformedSettingFallsBackToTheDefault)
{
    // A valid setting that differs from the default comes first; otherwise a width of 1920 could
    // be the starting value and not the fallback.
    writeSetting("video_input", "1280x720p50");
    ASSERT_TRUE(vxtest::eventually([&] { return chip->source().width == 1280; }));
    writeSetting("video_input", "1280x720p49.95");
    ASSERT_TRUE(vxtest::eventually([&] { return chip->source().width == 1920; }));
    EXPECT_EQ(chip->source().rate, 6000);
}

}  // namespace
