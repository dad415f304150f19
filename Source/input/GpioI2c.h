#ifndef GPIOI2C_H
#define GPIOI2C_H

// A bit-banged I2C master on two SoC GPIO pins, speaking the same bytes as the I2C device
// access (I2cInterface.h). Nothing in the system selects it; it is kept beside the device
// access as the board's fallback.
//
// SCL is GPIO group 4 bit 6 (mask 0x40), SDA group 4 bit 5 (mask 0x20, kernel GPIO 37). Pins
// are driven with vx_gpio_set and read with vx_gpio_get; SDA's direction is switched through
// the kernel's sysfs GPIO files (export, then "in" or "out"), run as shell commands that are
// waited for. Every step waits 2 us. The pin operations go through one table
// (GpioI2cPins), which a test may replace to watch the bus.

#include <stdint.h>

// The pin operations the bit-banged bus uses.
struct GpioI2cPins {
    int (*set)(int group, int mask, int value);  // drives the masked pins (vx_gpio_set)
    int (*get)(int group, int mask);             // the masked pins' levels (vx_gpio_get)
    void (*set_sda_dir)(int input);              // 0: SDA an output, 1: an input
    void (*wait_us)(unsigned microseconds);      // one step's wait
};
// Replaces the pin operations; null restores the board's.
void vx_ms7200_gpio_i2c_set_pins(const GpioI2cPins* pins);

// Records the two pins ({group 4, bit 6} SCL, {group 4, bit 5} SDA).
void vx_ms7200_i2c_init(void);
// SDA's direction: 0 output, 1 input ("echo 37 > /sys/class/gpio/export", then the direction).
void vx_ms7200_set_sda_dir(int input);

// Start condition: SDA high, SCL high, SDA low, SCL low.
void _i2c_start(void);
// Stop condition: SDA low, SCL high, SDA high.
void _i2c_stop(void);
// Eight bits, most significant first, then the acknowledge bit: 1 when the device pulled SDA
// low, 0 when not.
int _i2c_write_byte(uint8_t u8Byte);
// Eight bits from the device, then the master's acknowledge (u8NoAck 0) or none (non-zero).
uint8_t _i2c_read_byte(uint8_t u8NoAck);

#endif
