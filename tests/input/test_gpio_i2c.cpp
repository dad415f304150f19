// The bit-banged I2C master, watched by a device on its two pins.
#include "GpioI2c.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kGroup = 4;
constexpr int kScl = 0x40;
constexpr int kSda = 0x20;

// An I2C device on the pins: it reads what the master sends on each rising clock edge, sees
// start and stop conditions, acknowledges the bytes it is told to, and sends a byte bit by bit
// (changing SDA while the clock is low) when the master reads.
struct PinDevice {
    bool scl = true, sda = true;  // the master's levels
    bool sdaInput = false;
    int bits = 0;  // clock pulses since the start or the last acknowledge bit
    uint8_t shifted = 0;
    std::vector<std::string> events;
    int acknowledgeBytes = 100;  // bytes still acknowledged
    bool sending = false;
    uint8_t sendByte = 0;
    bool pulledLow = false;  // the device's own pull on SDA

    void edge(bool rising)
    {
        if (rising) {
            if (bits < 8) {
                shifted =
                    static_cast<uint8_t>(shifted << 1 | (sending ? (pulledLow ? 0 : 1) : sda));
            } else {
                char text[16];
                if (sending)
                    snprintf(text, sizeof(text), "%s", sda ? "master nack" : "master ack");
                else
                    snprintf(text, sizeof(text), "%02X %s", shifted, pulledLow ? "ack" : "nack");
                events.push_back(text);
            }
            ++bits;
            return;
        }
        // Falling: the device sets up its next SDA level.
        if (bits == 8 && !sending) {
            pulledLow = acknowledgeBytes-- > 0;
        } else if (bits == 9) {
            bits = 0;
            shifted = 0;
            pulledLow = false;
        }
        if (sending && bits < 8)
            pulledLow = ((sendByte >> (7 - bits)) & 1) == 0;
        else if (sending)
            pulledLow = false;
    }
};

PinDevice g_device;
std::vector<std::string> g_directions;

int Set(int group, int mask, int value)
{
    EXPECT_EQ(group, kGroup);
    bool high = value != 0;
    if (mask == kScl) {
        bool before = g_device.scl;
        g_device.scl = high;
        if (before != high)
            g_device.edge(high);
    } else if (mask == kSda) {
        EXPECT_FALSE(g_device.sdaInput) << "SDA driven while it is an input";
        bool before = g_device.sda;
        g_device.sda = high;
        if (g_device.scl && before != high) {
            g_device.events.push_back(high ? "stop" : "start");
            g_device.bits = 0;
            g_device.shifted = 0;
        }
    } else {
        ADD_FAILURE() << "pin mask " << mask;
    }
    return 0;
}

int Get(int group, int mask)
{
    EXPECT_EQ(group, kGroup);
    EXPECT_EQ(mask, kSda);
    bool level =
        (g_device.sdaInput || g_device.sending ? true : g_device.sda) && !g_device.pulledLow;
    return level ? mask : 0;
}

void SetSdaDir(int input)
{
    g_device.sdaInput = input != 0;
    g_directions.push_back(input ? "in" : "out");
}

void NoWait(unsigned) {}

const GpioI2cPins kTestPins = {Set, Get, SetSdaDir, NoWait};

class GpioI2cTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_device = PinDevice{};
        g_directions.clear();
        vx_ms7200_i2c_init();
        vx_ms7200_gpio_i2c_set_pins(&kTestPins);
    }
    void TearDown() override { vx_ms7200_gpio_i2c_set_pins(nullptr); }
};

TEST_F(GpioI2cTest, WritesBytesMostSignificantFirstAndReadsTheAcknowledge)
{
    g_device.acknowledgeBytes = 2;
    _i2c_start();
    EXPECT_EQ(_i2c_write_byte(0x56), 1);
    EXPECT_EQ(_i2c_write_byte(0xA5), 1);
    EXPECT_EQ(_i2c_write_byte(0x3C), 0) << "the device no longer acknowledges";
    _i2c_stop();
    EXPECT_EQ(g_device.events,
              (std::vector<std::string>{"start", "56 ack", "A5 ack", "3C nack", "stop"}));
    EXPECT_EQ(g_directions, (std::vector<std::string>{"in", "out", "in", "out", "in", "out"}));
}

TEST_F(GpioI2cTest, ReadsTheDevicesByteAndAcknowledgesAsAsked)
{
    _i2c_start();
    EXPECT_EQ(_i2c_write_byte(0x57), 1);
    g_device.sending = true;
    g_device.sendByte = 0xC5;
    g_device.pulledLow = false;  // 0xC5 starts with a 1
    EXPECT_EQ(_i2c_read_byte(0), 0xC5);
    g_device.sendByte = 0x3A;
    g_device.pulledLow = true;  // 0x3A starts with a 0
    EXPECT_EQ(_i2c_read_byte(1), 0x3A);
    g_device.sending = false;
    _i2c_stop();
    EXPECT_EQ(g_device.events,
              (std::vector<std::string>{"start", "57 ack", "master ack", "master nack", "stop"}));
}

}  // namespace
