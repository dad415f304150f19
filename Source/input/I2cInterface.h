#ifndef I2CINTERFACE_H
#define I2CINTERFACE_H

// Register access to the HDMI receiver chip over the kernel's I2C character device
// ("/dev/i2c-0", reached through vx_board.h).
//
// The module opens bus entry 0 once (ic2_interface_init) and keeps its descriptor. Every chip
// access first asks the chip-usable check (Ms7200StatusCallback): while it reports 0 the chip is
// held in reset, and the access returns 0 at once, without bus traffic and without touching the
// caller's buffer. Chip addresses are the 8-bit form (0x56); the 7-bit address (0x2B) goes to
// the kernel. Register indices go out least significant byte first (0x23E0 as E0 23), one or
// two bytes; the data bytes follow unchanged.
//
// A read is one I2C_SLAVE_FORCE and one combined I2C_RDWR transfer (write the index, read the
// bytes); a write is one I2C_SLAVE_FORCE and one plain write of index and data. A transfer is at
// most 1024 bytes in all (index included on writes); a longer one is refused and logged.
//
// No lock: every chip access runs on the video input manager's thread, which stops before the
// bus is closed.

#include <stdint.h>

// Transfer buffer size: the largest read, and the largest write with its index.
enum { VX_I2C_TRANSFER_MAX = 1024 };

// The chip-usable check: 1 when the chip may be accessed, 0 while it is held in reset.
typedef int (*Ms7200StatusFn)(void);
// Stores the check; null means the chip is always usable.
void Ms7200StatusCallback(Ms7200StatusFn check);
// The check's answer now: 1 usable (also without a check), 0 held in reset.
int ms7200_chip_usable(void);

// Opens bus entry 0 ("/dev/i2c-0"). szHardId (may be null) is only logged. 0, or -1 when
// already initialised or when the bus does not open (the module counts as initialised then,
// and every access fails at the addressing step).
int ic2_interface_init(const char* szHardId);
// Closes the bus: 0, or -1 when not initialised.
int ic2_interface_uninit(void);

// The chip register access on a descriptor: 0 on success or when skipped in reset, -1 on a
// failed or refused transfer (logged). width is the index width, 1 or 2.
int ms7200_i2c_read(int fd, uint8_t u8Addr, uint16_t u16Index, uint8_t u8Width, uint32_t u32Count,
                    uint8_t* pu8Data);
int ms7200_i2c_write(int fd, uint8_t u8Addr, uint16_t u16Index, uint8_t u8Width, uint32_t u32Count,
                     const uint8_t* pu8Data);

// The same on bus entry 0: the result of the access, or 0 without access when the module is
// not initialised.
int i2c_ms7200_read_byte(uint8_t u8Addr, uint16_t u16Index, uint8_t u8Width, uint8_t* pu8Data,
                         uint32_t u32Count);
int i2c_ms7200_write_byte(uint8_t u8Addr, uint16_t u16Index, uint8_t u8Width,
                          const uint8_t* pu8Data, uint32_t u32Count);
// The same operations under the names of the driver's adapters.
int ms7200_i2c_read_byte(uint8_t u8Addr, uint16_t u16Index, uint8_t u8Width, uint8_t* pu8Data,
                         uint32_t u32Count);
int ms7200_i2c_write_byte(uint8_t u8Addr, uint16_t u16Index, uint8_t u8Width,
                          const uint8_t* pu8Data, uint32_t u32Count);

// Generic byte access for devices with 8-bit register indices on an open bus entry (0 or 1),
// one transfer per register, index sent most significant byte first, no chip-usable check.
// 0, or -1. Nothing in the system calls them.
int i2c_read_byte(uint8_t u8Bus, uint8_t u8Addr, uint8_t u8Index, uint8_t* pu8Data,
                  uint32_t u32Count);
int i2c_write_byte(uint8_t u8Bus, uint8_t u8Addr, uint8_t u8Index, const uint8_t* pu8Data,
                   uint32_t u32Count);

// The chip driver's adapters, index width 2 on bus entry 0. The single read returns the byte,
// 0 when the access was skipped or failed.
uint8_t mculib_i2c_read_16bidx8bval(uint8_t u8Addr, uint16_t u16Index);
void mculib_i2c_write_16bidx8bval(uint8_t u8Addr, uint16_t u16Index, uint8_t u8Value);
// Bursts of consecutive registers: the access result (0, or -1).
int mculib_i2c_burstread_16bidx8bval(uint8_t u8Addr, uint16_t u16Index, uint16_t u16Count,
                                     uint8_t* pu8Data);
int mculib_i2c_burstwrite_16bidx8bval(uint8_t u8Addr, uint16_t u16Index, uint16_t u16Count,
                                      const uint8_t* pu8Data);

// The adapters for 8-bit indices and index-less transfers do no access: each prints
// "[<name>@<line>] ------------- no to do!!!" and those with a result return 0.
uint8_t mculib_i2c_read_noindex(uint8_t u8Addr);
void mculib_i2c_write_noindex(uint8_t u8Addr, uint8_t u8Value);
uint8_t mculib_i2c_read_8bidx8bval(uint8_t u8Addr, uint8_t u8Index);
void mculib_i2c_write_8bidx8bval(uint8_t u8Addr, uint8_t u8Index, uint8_t u8Value);
void mculib_i2c_burstread_8bidx8bval(uint8_t u8Addr, uint8_t u8Index, uint8_t u8Count,
                                     uint8_t* pu8Data);
void mculib_i2c_burstwrite_8bidx8bval(uint8_t u8Addr, uint8_t u8Index, uint8_t u8Count,
                                      const uint8_t* pu8Data);
uint8_t mculib_i2c_rw_register(uint8_t u8Addr, uint8_t u8Index, uint8_t u8Value);
void mculib_i2c_write_blank(uint8_t u8Addr, uint8_t u8Count);
void mculib_i2c_burstread_8bidx8bval_ext(uint8_t u8Addr, uint8_t u8Index, uint16_t u16Count,
                                         uint8_t* pu8Data);

#endif
