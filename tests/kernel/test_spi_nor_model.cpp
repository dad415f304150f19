// The flash model that the spiburn tests judge the module by: it answers a mode 0, MSB-first
// master as a W25 part does, and counts a wire that is not mode 0 or a byte cut short; erase
// and program need the write-enable latch and wait out the busy bit.
#include "spi_nor_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr unsigned kId = 0xEF4010;  // 64 KiB

// A master on the model's wires: mode 0 (clock idles low), most significant bit first.
class Master {
public:
    explicit Master(spi_nor_model* flash) : m_flash(flash) {}
    void select() { spi_nor_model_drive(m_flash, 0, 0, 0); }
    void deselect() { spi_nor_model_drive(m_flash, 1, 0, 0); }
    unsigned char byte(unsigned char out)
    {
        unsigned char in = 0;
        for (int bit = 7; bit >= 0; --bit) {
            int mosi = (out >> bit) & 1;
            spi_nor_model_drive(m_flash, 0, 0, mosi);
            in = static_cast<unsigned char>(in << 1 | spi_nor_model_drive(m_flash, 0, 1, mosi));
            spi_nor_model_drive(m_flash, 0, 0, mosi);
        }
        return in;
    }
    std::vector<unsigned char> command(std::vector<unsigned char> bytes)
    {
        select();
        for (unsigned char& b : bytes)
            b = byte(b);
        deselect();
        return bytes;
    }

private:
    spi_nor_model* m_flash;
};

class SpiNorModelTest : public testing::Test {
protected:
    SpiNorModelTest() : m_memory(1u << (kId & 0xFF)), m_master(&m_flash)
    {
        spi_nor_model_init(&m_flash, m_memory.data(), kId);
    }
    unsigned char status() { return m_master.command({0x05, 0xFF})[1]; }
    void waitReady()
    {
        for (int polls = 0; status() & 1; ++polls)
            ASSERT_LT(polls, 100);
    }
    void program(unsigned address, std::vector<unsigned char> data)
    {
        m_master.command({0x06});
        std::vector<unsigned char> bytes{0x02, static_cast<unsigned char>(address >> 16),
                                         static_cast<unsigned char>(address >> 8),
                                         static_cast<unsigned char>(address)};
        bytes.insert(bytes.end(), data.begin(), data.end());
        m_master.command(bytes);
    }

    std::vector<unsigned char> m_memory;
    spi_nor_model m_flash;
    Master m_master;
};

TEST_F(SpiNorModelTest, JedecIdComesMostSignificantBitFirst)
{
    EXPECT_EQ(m_master.command({0x9F, 0xFF, 0xFF, 0xFF}),
              (std::vector<unsigned char>{0xFF, 0xEF, 0x40, 0x10}));
    EXPECT_EQ(m_flash.wire_errors, 0u);
    EXPECT_EQ(m_flash.capacity, 64u * 1024);
}

TEST_F(SpiNorModelTest, ClockIdlingHighOrDataMovingWhileHighIsAWireError)
{
    spi_nor_model_drive(&m_flash, 1, 1, 0);  // mode 3: clock high at select
    spi_nor_model_drive(&m_flash, 0, 1, 0);
    EXPECT_EQ(m_flash.wire_errors, 1u);
    spi_nor_model_drive(&m_flash, 0, 1, 1);  // MOSI moves during the high phase
    EXPECT_EQ(m_flash.wire_errors, 2u);
    spi_nor_model_drive(&m_flash, 0, 0, 1);
    spi_nor_model_drive(&m_flash, 0, 1, 1);  // one bit in, then deselected inside the byte
    spi_nor_model_drive(&m_flash, 0, 0, 1);
    spi_nor_model_drive(&m_flash, 1, 0, 1);
    EXPECT_EQ(m_flash.wire_errors, 3u);
}

TEST_F(SpiNorModelTest, ProgramAndsIntoThePageAndNeedsTheLatch)
{
    m_master.command({0x02, 0x00, 0x01, 0x00, 0x0F});  // no write enable: refused
    EXPECT_EQ(m_memory[0x100], 0xFF);
    EXPECT_EQ(m_flash.refused, 1u);
    m_master.command({0x06, 0x00});
    std::vector<unsigned char> bytes{0x02, 0x00, 0x01, 0xFF, 0x3C, 0xF0};
    m_master.command(bytes);
    waitReady();
    EXPECT_EQ(m_memory[0x1FF], 0x3C);
    EXPECT_EQ(m_memory[0x100], 0xF0) << "wraps inside its page";
    program(0x1FF, {0xF3});
    waitReady();
    EXPECT_EQ(m_memory[0x1FF], 0x30) << "programming only clears bits";
}

TEST_F(SpiNorModelTest, EraseSetsTheSectorAndKeepsTheFlashBusy)
{
    program(0x2010, {0x00});
    waitReady();
    m_master.command({0x06});
    m_master.command({0x20, 0x00, 0x20, 0x00});
    EXPECT_TRUE(status() & 1);
    program(0x2010, {0x00});  // while busy: refused
    waitReady();
    EXPECT_EQ(m_memory[0x2010], 0xFF);
    EXPECT_EQ(m_flash.executed[0x20], 1u);
    EXPECT_GE(m_flash.refused, 1u);
}

TEST_F(SpiNorModelTest, ReadStreamsFromTheAddress)
{
    m_memory[0x30] = 1;
    m_memory[0x31] = 2;
    EXPECT_EQ(m_master.command({0x03, 0x00, 0x00, 0x30, 0xFF, 0xFF})[4], 1);
    EXPECT_EQ(m_master.command({0x03, 0x00, 0x00, 0x30, 0xFF, 0xFF})[5], 2);
}

}  // namespace
