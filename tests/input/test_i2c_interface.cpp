// The chip's I2C access on the simulated bus: the transfers it makes, reset, and refusals.
#include "I2cInterface.h"
#include "LogCapture.h"
#include "board_sim.h"
#include "ms7200_hal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The 8-bit form of the chip's address; the bus sees it shifted right by one, 0x56 as 0x2b.
constexpr uint8_t kChip = 0x56;
bool g_usable = true;

// Registered as the status callback. While it returns 0, accesses are skipped without touching the
// bus.
int ChipUsable()
{
    return g_usable ? 1 : 0;
}

class I2cInterfaceTest : public ::testing::Test {
protected:
    // The board is reset before init so that init opens a fresh bus model. Clearing the transfers
    // last makes each expected list start with the test's own traffic.
    void SetUp() override
    {
        boardsim::reset();
        g_usable = true;
        Ms7200StatusCallback(ChipUsable);
        ASSERT_EQ(ic2_interface_init("TX1"), 0);
        bus = boardsim::i2c_bus();
        ASSERT_TRUE(bus);
        bus->clear_transfers();
    }
    // The uninit result is not checked, since a test may already have closed the interface.
    void TearDown() override
    {
        ic2_interface_uninit();
        Ms7200StatusCallback(nullptr);
        boardsim::reset();
    }

    std::shared_ptr<boardsim::I2cBusModel> bus;
};

// The 16-bit register index goes out low byte first, so 0x2180 appears as 80 21.
TEST_F(I2cInterfaceTest, ControllerReadIsAddressingThenOneCombinedTransfer)
{
    uint8_t value[4] = {};
    EXPECT_EQ(i2c_ms7200_read_byte(kChip, 0x2180, 2, value, 4), 0);
    EXPECT_EQ(bus->transfers(),
              (std::vector<std::string>{"SLAVE_FORCE 0x2b", "RDWR w 80 21 | r 4"}));
}

TEST_F(I2cInterfaceTest, ByteWriteIsOnePlainWriteOfIndexAndData)
{
    uint8_t value = 0x05;
    EXPECT_EQ(i2c_ms7200_write_byte(kChip, 0x1281, 2, &value, 1), 0);
    EXPECT_EQ(bus->transfers(), (std::vector<std::string>{"SLAVE_FORCE 0x2b", "write 81 12 05"}));
    EXPECT_EQ(boardsim::hdmi_receiver()->reg8(0x1281), 0x05);
}

TEST_F(I2cInterfaceTest, EdidIsOneBurstOf256Bytes)
{
    uint8_t edid[256];
    for (int i = 0; i < 256; ++i)
        edid[i] = static_cast<uint8_t>(i);
    ms7200_HAL_WriteBytes(0x0D00, 256, edid);
    std::vector<std::string> transfers = bus->transfers();
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[1].rfind("write 00 0d 00 01 02", 0), 0u) << transfers[1];
    // Each byte is logged as a space and two hex digits, three characters, and the burst holds 2
    // index bytes plus 256 data bytes: 5 + 3 * 258 = 779.
    EXPECT_EQ(transfers[1].size(), std::string("write").size() + 3 * 258);
    EXPECT_EQ(boardsim::hdmi_receiver()->edid()[255], 255);
}

TEST_F(I2cInterfaceTest, InResetNothingIsSentAndTheDestinationIsKept)
{
    g_usable = false;
    uint8_t value[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // A skipped access also returns 0, so the return value alone does not tell a caller that its
    // buffer was filled.
    EXPECT_EQ(i2c_ms7200_read_byte(kChip, 0x2180, 2, value, 4), 0);
    EXPECT_EQ(i2c_ms7200_write_byte(kChip, 0x1281, 2, value, 1), 0);
    EXPECT_TRUE(bus->transfers().empty());
    EXPECT_EQ(value[0], 0xAA);
    EXPECT_EQ(value[3], 0xAA);
}

// Unlike the raw read, which leaves the buffer as it was, the register layer gives zeros, so the
// 0xAA filler must be gone.
TEST_F(I2cInterfaceTest, RegisterLayerReadsZeroWhenSkipped)
{
    g_usable = false;
    uint8_t bytes[3] = {0xAA, 0xAA, 0xAA};
    ms7200_HAL_ReadBytes(0x0000, 3, bytes);
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2], 0);
    EXPECT_EQ(ms7200_HAL_ReadDWord_Ex(0x20BC), 0u);
    EXPECT_EQ(ms7200_HAL_ReadByte(0x0001), 0);
    g_usable = true;
    EXPECT_EQ(ms7200_HAL_ReadByte(0x0001), 0x72);
}

TEST_F(I2cInterfaceTest, SecondInitIsRefused)
{
    EXPECT_EQ(ic2_interface_init(nullptr), -1);
    uint8_t value = 0;
    // The refused second init leaves the first one's bus open and working.
    EXPECT_EQ(i2c_ms7200_read_byte(kChip, 0x0001, 2, &value, 1), 0);
    EXPECT_EQ(value, 0x72);
}

TEST_F(I2cInterfaceTest, MissingBusFailsInitAndEveryAccess)
{
    // Closing comes first because an init on an open interface is refused anyway, which would hide
    // the effect of the missing bus.
    ic2_interface_uninit();
    boardsim::unregister_model("/dev/i2c-0");
    vxtest::LogCapture log;
    EXPECT_EQ(ic2_interface_init(nullptr), -1);
    uint8_t value = 0;
    EXPECT_EQ(i2c_ms7200_read_byte(kChip, 0x0001, 2, &value, 1), -1);
    EXPECT_TRUE(log.contains("root", log4cplus::ERROR_LOG_LEVEL, "ioctl(I2C_SLAVE_FORCE)"));
    // Even after a failed init the first uninit succeeds; only the next one finds nothing to
    // close.
    EXPECT_EQ(ic2_interface_uninit(), 0);
    EXPECT_EQ(ic2_interface_uninit(), -1);
}

TEST_F(I2cInterfaceTest, FailedTransferGivesMinusOne)
{
    uint8_t value = 0;
    EXPECT_EQ(i2c_ms7200_read_byte(0x58, 0x0001, 2, &value, 1), -1);  // no chip at 0x2C
    EXPECT_EQ(i2c_ms7200_write_byte(0x58, 0x0001, 2, &value, 1), -1);
}

TEST_F(I2cInterfaceTest, TransfersBeyondTheBufferAreRefused)
{
    vxtest::LogCapture log;
    std::vector<uint8_t> buffer(VX_I2C_TRANSFER_MAX + 1);
    EXPECT_EQ(i2c_ms7200_read_byte(kChip, 0x0D00, 2, buffer.data(), VX_I2C_TRANSFER_MAX + 1), -1);
    // A write also carries its 2 index bytes, so VX_I2C_TRANSFER_MAX - 1 data bytes make one byte
    // more than the limit.
    EXPECT_EQ(i2c_ms7200_write_byte(kChip, 0x0D00, 2, buffer.data(), VX_I2C_TRANSFER_MAX - 1), -1);
    EXPECT_TRUE(bus->transfers().empty());
    EXPECT_EQ(log.find("root", "refused").size(), 2u);
}

TEST_F(I2cInterfaceTest, EightBitAdaptersDoNothing)
{
    // The 0 comes back without any bus traffic, so it is not a register value.
    EXPECT_EQ(mculib_i2c_read_8bidx8bval(kChip, 0x01), 0);
    EXPECT_TRUE(bus->transfers().empty());
}

}  // namespace
