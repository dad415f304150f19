// The HDMI receiver chip's register layer.
#include "ms7200_hal.h"

#include "I2cInterface.h"

#include <securec.h>

namespace {

// Turns register reads and writes of 8, 16 and 32 bits into I2C transfers to one chip, whose bus
// address is the state all calls share. Word and double-word calls are built from the byte calls
// and cost two and four transfers, while the _Ex and block calls move their bytes in one burst.
// The set, clear and toggle helpers end in a read-modify-write with no lock here, so callers
// changing the same register must not overlap.
uint8_t g_u8ChipAddr = 0x56;

}  // namespace

void ms7200_HAL_SetChipAddr(uint8_t u8Addr)
{
    g_u8ChipAddr = u8Addr;
}

uint8_t ms7200_HAL_GetChipAddr(void)
{
    return g_u8ChipAddr;
}

uint8_t ms7200_HAL_ReadByte(uint16_t u16Index)
{
    return mculib_i2c_read_16bidx8bval(g_u8ChipAddr, u16Index);
}

void ms7200_HAL_WriteByte(uint16_t u16Index, uint8_t u8Value)
{
    mculib_i2c_write_16bidx8bval(g_u8ChipAddr, u16Index, u8Value);
}

uint16_t ms7200_HAL_ReadWord(uint16_t u16Index)
{
    // The shift binds tighter than the OR, so only the second byte moves up: 0x34 at the index and
    // 0x12 after it give 0x1234.
    return static_cast<uint16_t>(ms7200_HAL_ReadByte(u16Index) |
                                 ms7200_HAL_ReadByte(static_cast<uint16_t>(u16Index + 1)) << 8);
}

void ms7200_HAL_WriteWord(uint16_t u16Index, uint16_t u16Value)
{
    ms7200_HAL_WriteByte(u16Index, static_cast<uint8_t>(u16Value & 0xFF));
    ms7200_HAL_WriteByte(static_cast<uint16_t>(u16Index + 1), static_cast<uint8_t>(u16Value >> 8));
}

uint32_t ms7200_HAL_ReadDWord(uint16_t u16Index)
{
    // The upper half is widened before the shift, since a promoted int could not hold 0x8000 << 16
    // as a positive value.
    return ms7200_HAL_ReadWord(u16Index) |
           static_cast<uint32_t>(ms7200_HAL_ReadWord(static_cast<uint16_t>(u16Index + 2))) << 16;
}

void ms7200_HAL_WriteDWord(uint16_t u16Index, uint32_t u32Value)
{
    ms7200_HAL_WriteWord(u16Index, static_cast<uint16_t>(u32Value & 0xFFFF));
    ms7200_HAL_WriteWord(static_cast<uint16_t>(u16Index + 2),
                         static_cast<uint16_t>(u32Value >> 16));
}

void ms7200_HAL_ModBits(uint16_t u16Index, uint8_t u8Mask, uint8_t u8Value)
{
    uint8_t u8Now = ms7200_HAL_ReadByte(u16Index);
    // With 0xA5 in the register, mask 0x0F and value 0x3C, this keeps 0xA0, takes 0x0C and writes
    // 0xAC.
    ms7200_HAL_WriteByte(u16Index, static_cast<uint8_t>((u8Now & ~u8Mask) | (u8Value & u8Mask)));
}

void ms7200_HAL_SetBits(uint16_t u16Index, uint8_t u8Mask)
{
    ms7200_HAL_ModBits(u16Index, u8Mask, u8Mask);
}

void ms7200_HAL_ClrBits(uint16_t u16Index, uint8_t u8Mask)
{
    ms7200_HAL_ModBits(u16Index, u8Mask, 0);
}

void ms7200_HAL_ToggleBits(uint16_t u16Index, uint8_t u8Mask, uint8_t bSet)
{
    if (bSet)
        ms7200_HAL_SetBits(u16Index, u8Mask);
    else
        ms7200_HAL_ClrBits(u16Index, u8Mask);
}

void ms7200_HAL_ReadBytes(uint16_t u16Index, uint16_t u16Count, uint8_t* pu8Data)
{
    if (pu8Data == nullptr)
        return;
    memset_s(pu8Data, u16Count, 0, u16Count);
    mculib_i2c_burstread_16bidx8bval(g_u8ChipAddr, u16Index, u16Count, pu8Data);
}

void ms7200_HAL_WriteBytes(uint16_t u16Index, uint16_t u16Count, const uint8_t* pu8Data)
{
    if (pu8Data == nullptr)
        return;
    mculib_i2c_burstwrite_16bidx8bval(g_u8ChipAddr, u16Index, u16Count, pu8Data);
}

uint32_t ms7200_HAL_ReadDWord_Ex(uint16_t u16Index)
{
    uint8_t au8Value[4] = {0, 0, 0, 0};
    mculib_i2c_burstread_16bidx8bval(g_u8ChipAddr, u16Index, 4, au8Value);
    // Only the top byte needs the cast: the others reach 0xFF0000 at most and fit a signed int.
    return au8Value[0] | au8Value[1] << 8 | au8Value[2] << 16 |
           static_cast<uint32_t>(au8Value[3]) << 24;
}

void ms7200_HAL_WriteDWord_Ex(uint16_t u16Index, uint32_t u32Value)
{
    uint8_t au8Value[4] = {static_cast<uint8_t>(u32Value), static_cast<uint8_t>(u32Value >> 8),
                           static_cast<uint8_t>(u32Value >> 16),
                           static_cast<uint8_t>(u32Value >> 24)};
    mculib_i2c_burstwrite_16bidx8bval(g_u8ChipAddr, u16Index, 4, au8Value);
}

void ms7200_HAL_ModBits_Ex(uint16_t u16Index, uint32_t u32Mask, uint32_t u32Value)
{
    uint32_t u32Now = ms7200_HAL_ReadDWord_Ex(u16Index);
    ms7200_HAL_WriteDWord_Ex(u16Index, (u32Now & ~u32Mask) | (u32Value & u32Mask));
}

void ms7200_HAL_SetBits_Ex(uint16_t u16Index, uint32_t u32Mask)
{
    ms7200_HAL_ModBits_Ex(u16Index, u32Mask, u32Mask);
}

void ms7200_HAL_ClrBits_Ex(uint16_t u16Index, uint32_t u32Mask)
{
    ms7200_HAL_ModBits_Ex(u16Index, u32Mask, 0);
}

void ms7200_HAL_ToggleBits_Ex(uint16_t u16Index, uint32_t u32Mask, uint8_t bSet)
{
    if (bSet)
        ms7200_HAL_SetBits_Ex(u16Index, u32Mask);
    else
        ms7200_HAL_ClrBits_Ex(u16Index, u32Mask);
}

void ms7200_HAL_get_trigger_info(uint8_t* pu8Info)
{
    if (pu8Info == nullptr)
        return;
    memset_s(pu8Info, 24, 0, 24);
    mculib_i2c_burstread_16bidx8bval(g_u8ChipAddr, 0x23E0, 4, pu8Info + 1);
    // The header burst filled bytes 1 to 4; its last byte moves to slot 0 before the first payload
    // burst overwrites byte 4.
    pu8Info[0] = pu8Info[4];
    static const uint16_t kPayload[] = {0x2368, 0x236C, 0x2370, 0x2374, 0x2378};
    // The bursts land at offsets 4, 8, 12, 16 and 20, so the last one ends at byte 23, the
    // buffer's end.
    for (int i = 0; i < 5; ++i)
        mculib_i2c_burstread_16bidx8bval(g_u8ChipAddr, kPayload[i], 4, pu8Info + 4 + 4 * i);
}
