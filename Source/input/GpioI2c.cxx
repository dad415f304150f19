// The bit-banged I2C master on two GPIO pins (GpioI2c.h).
#include "GpioI2c.h"

#include "vx_misc.h"

#include <unistd.h>

namespace {

// Clocks I2C bits out and in on two GPIO pins, with every pin access going through the table that
// g_pins points to. The caller builds a transaction from the pieces: start, then bytes written or
// read, then stop. Start and both byte functions leave SCL low, so that the next piece can change
// SDA without forming a start or stop condition. Pins and table are shared by the whole process,
// without a lock.
struct Pin {
    int group;
    int mask;
};

Pin g_scl = {4, 0x40};
Pin g_sda = {4, 0x20};

void BoardWait(unsigned microseconds)
{
    usleep(microseconds);
}

const GpioI2cPins kBoardPins = {vx_gpio_set, vx_gpio_get, vx_ms7200_set_sda_dir, BoardWait};
const GpioI2cPins* g_pins = &kBoardPins;

constexpr unsigned kStepUs = 2;
constexpr int kAckPolls = 100;

void Drive(const Pin& pin, int high)
{
    // The level sits at the pin's own bit: SDA high passes value 0x20, low passes 0.
    g_pins->set(pin.group, pin.mask, high ? pin.mask : 0);
}

void Wait()
{
    g_pins->wait_us(kStepUs);
}

bool SdaHigh()
{
    return g_pins->get(g_sda.group, g_sda.mask) > 0;
}

}  // namespace

void vx_ms7200_gpio_i2c_set_pins(const GpioI2cPins* pins)
{
    g_pins = pins != nullptr ? pins : &kBoardPins;
}

void vx_ms7200_i2c_init(void)
{
    g_scl = Pin{4, 0x40};
    g_sda = Pin{4, 0x20};
}

void vx_ms7200_set_sda_dir(int input)
{
    vx_system_cmd("echo 37 > /sys/class/gpio/export", 1);
    vx_system_cmd(input ? "echo in > /sys/class/gpio/gpio37/direction"
                        : "echo out > /sys/class/gpio/gpio37/direction",
                  1);
}

void _i2c_start(void)
{
    Drive(g_sda, 1);
    Drive(g_scl, 1);
    Wait();
    Drive(g_sda, 0);
    Wait();
    Drive(g_scl, 0);
}

void _i2c_stop(void)
{
    Drive(g_sda, 0);
    Wait();
    Drive(g_scl, 1);
    Wait();
    Drive(g_sda, 1);
    Wait();
}

int _i2c_write_byte(uint8_t u8Byte)
{
    for (int bit = 7; bit >= 0; --bit) {
        Drive(g_sda, (u8Byte >> bit) & 1);
        Wait();
        Drive(g_scl, 1);
        Wait();
        Drive(g_scl, 0);
        Wait();
    }
    Drive(g_sda, 1);
    Wait();
    Drive(g_scl, 1);
    Wait();
    g_pins->set_sda_dir(1);
    // Ends at the first low level or after 100 reads; the read below decides the result.
    for (int poll = 0; poll < kAckPolls && SdaHigh(); ++poll) {
    }
    int acknowledged = SdaHigh() ? 0 : 1;
    g_pins->set_sda_dir(0);
    Drive(g_scl, 0);
    Wait();
    return acknowledged;
}

uint8_t _i2c_read_byte(uint8_t u8NoAck)
{
    uint8_t byte = 0;
    Drive(g_sda, 1);
    for (int bit = 0; bit < 8; ++bit) {
        Drive(g_scl, 1);
        Wait();
        // The first bit ends up highest: 1, 0, 1 gives 5 after three rounds.
        byte = static_cast<uint8_t>(byte << 1 | (SdaHigh() ? 1 : 0));
        Drive(g_scl, 0);
        Wait();
    }
    Drive(g_sda, u8NoAck == 0 ? 0 : 1);
    Wait();
    Drive(g_scl, 1);
    Wait();
    Drive(g_scl, 0);
    Drive(g_sda, 1);
    Wait();
    return byte;
}
