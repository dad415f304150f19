#ifndef MS7200_HAL_H
#define MS7200_HAL_H

// The HDMI receiver chip's register layer over I2cInterface.h: byte registers below 0x2000,
// 32-bit controller registers (0x2000-0x2FFF) as 4-byte bursts, least significant byte first.
//
// Every read destination is preset to 0, single bytes, bursts and 32-bit values alike: an
// access skipped while the chip is held in reset, or one that failed, reads as 0.

#include <stdint.h>

void ms7200_HAL_SetChipAddr(uint8_t u8Addr);
uint8_t ms7200_HAL_GetChipAddr(void);

uint8_t ms7200_HAL_ReadByte(uint16_t u16Index);
void ms7200_HAL_WriteByte(uint16_t u16Index, uint8_t u8Value);
// Two byte accesses, the low byte at the index.
uint16_t ms7200_HAL_ReadWord(uint16_t u16Index);
void ms7200_HAL_WriteWord(uint16_t u16Index, uint16_t u16Value);
// Two word accesses, the low word first.
uint32_t ms7200_HAL_ReadDWord(uint16_t u16Index);
void ms7200_HAL_WriteDWord(uint16_t u16Index, uint32_t u32Value);
// Read-modify-write of a byte: the masked bits from the value, the others kept.
void ms7200_HAL_ModBits(uint16_t u16Index, uint8_t u8Mask, uint8_t u8Value);
void ms7200_HAL_SetBits(uint16_t u16Index, uint8_t u8Mask);
void ms7200_HAL_ClrBits(uint16_t u16Index, uint8_t u8Mask);
void ms7200_HAL_ToggleBits(uint16_t u16Index, uint8_t u8Mask, uint8_t bSet);
// Bursts of consecutive byte registers.
void ms7200_HAL_ReadBytes(uint16_t u16Index, uint16_t u16Count, uint8_t* pu8Data);
void ms7200_HAL_WriteBytes(uint16_t u16Index, uint16_t u16Count, const uint8_t* pu8Data);
// One 32-bit controller register.
uint32_t ms7200_HAL_ReadDWord_Ex(uint16_t u16Index);
void ms7200_HAL_WriteDWord_Ex(uint16_t u16Index, uint32_t u32Value);
void ms7200_HAL_ModBits_Ex(uint16_t u16Index, uint32_t u32Mask, uint32_t u32Value);
void ms7200_HAL_SetBits_Ex(uint16_t u16Index, uint32_t u32Mask);
void ms7200_HAL_ClrBits_Ex(uint16_t u16Index, uint32_t u32Mask);
void ms7200_HAL_ToggleBits_Ex(uint16_t u16Index, uint32_t u32Mask, uint8_t bSet);

// The source's vendor-specific infoframe into 24 bytes: byte 0 the header's fourth byte,
// bytes 1-3 the OUI, then the payload.
void ms7200_HAL_get_trigger_info(uint8_t* pu8Info);

#endif
