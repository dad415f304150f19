// The HDMI receiver chip's I2C access over the kernel's I2C character devices.
#include "I2cInterface.h"

#include "vx_board.h"
#include "vx_log.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <securec.h>
#include <stdio.h>

namespace {

// Opens one I2C bus, keeps its descriptor and turns register accesses into kernel transfers. An
// access from the chip driver passes through an adapter that fixes the index width, then through
// the initialised check, then through the reset check and size limit, and only then reaches the
// bus. Reads share one static message pair, so two of them must not run at once. The generic byte
// functions at the end take the descriptor directly and go round the initialised and reset checks.
const char* const kLogger = "root";
constexpr int kBusEntries = 2;
constexpr size_t kHardIdMax = 31;

struct BusEntry {
    uint8_t enabled;
    uint8_t number;
};

bool g_bInitialised = false;
BusEntry g_astBus[kBusEntries] = {};
// Starts as 0 and becomes -1 after a failed open or a close, so an entry counts as open only when
// its value is above 0.
int g_aiFd[kBusEntries] = {};
Ms7200StatusFn ms7200_get_status = nullptr;
// The combined transfer of every read: the index write, then the data read.
struct i2c_msg g_astMsg[2];
struct i2c_rdwr_ioctl_data g_stTransfer;

bool ChipUsable()
{
    // Without a registered check the chip counts as usable, so accesses work before
    // Ms7200StatusCallback is called.
    return ms7200_get_status == nullptr || ms7200_get_status() != 0;
}

// Index bytes on the wire: least significant first for two-byte indices.
size_t PutIndex(uint8_t* pu8Out, uint16_t u16Index, uint8_t u8Width)
{
    // A width other than 2 sends the low byte alone, so index 0x0123 with width 1 goes out as 23
    // and the high byte is dropped.
    pu8Out[0] = static_cast<uint8_t>(u16Index & 0xFF);
    if (u8Width == 2) {
        pu8Out[1] = static_cast<uint8_t>(u16Index >> 8);
        return 2;
    }
    return 1;
}

int i2c_open(uint32_t uI2cNo)
{
    if (uI2cNo >= kBusEntries) {
        VX_LOG(kLogger, 2, "####i2c_open error.uI2cNo[%d] error", uI2cNo);
        return -1;
    }
    // Opening an open entry succeeds and keeps the old descriptor, which would otherwise be
    // overwritten and leak.
    if (g_aiFd[uI2cNo] > 0) {
        VX_LOG(kLogger, 3, "#### i2c_open uI2cNo[%d] fd[%d] already open, ", uI2cNo,
               g_aiFd[uI2cNo]);
        return 0;
    }
    char szDev[32];
    snprintf(szDev, sizeof(szDev), "/dev/i2c-%d", g_astBus[uI2cNo].number);
    VX_LOG(kLogger, 5, "open /dev/i2c-%d", g_astBus[uI2cNo].number);
    int fd = vx_dev_open(szDev, O_RDWR);
    if (fd < 0) {
        printf("open %s error\n", szDev);
        g_aiFd[uI2cNo] = -1;
        return -1;
    }
    g_aiFd[uI2cNo] = fd;
    printf("i2c_open %s ok. g_devFd = %d\n", szDev, fd);
    return 0;
}

int i2c_close(uint32_t uI2cNo)
{
    if (uI2cNo >= kBusEntries) {
        VX_LOG(kLogger, 2, "#### i2c_close error.uI2cNo[%d] error", uI2cNo);
        return -1;
    }
    if (g_aiFd[uI2cNo] > 0) {
        vx_dev_close(g_aiFd[uI2cNo]);
        // Marks the entry closed at once, so that a second close cannot hit a descriptor number
        // the process has since reused.
        g_aiFd[uI2cNo] = -1;
        printf("i2c_close uI2cNo[%d] ok.\n", uI2cNo);
    }
    return 0;
}

// One combined transfer: write the index bytes, read count bytes into pu8Data.
int CombinedRead(int fd, uint8_t u8Addr7, const uint8_t* pu8Index, size_t uIndexLen,
                 uint32_t u32Count, uint8_t* pu8Data)
{
    uint8_t au8Index[2];
    // Data lands here first, so the caller's buffer changes only after a complete transfer. The
    // size is not tested here: callers must keep u32Count within VX_I2C_TRANSFER_MAX, as
    // ms7200_i2c_read does by its check and i2c_read_byte by asking for one byte at a time.
    uint8_t au8Buffer[VX_I2C_TRANSFER_MAX];
    memcpy_s(au8Index, sizeof(au8Index), pu8Index, uIndexLen);
    g_astMsg[0].addr = u8Addr7;
    g_astMsg[0].flags = 0;
    g_astMsg[0].len = static_cast<uint16_t>(uIndexLen);
    g_astMsg[0].buf = au8Index;
    g_astMsg[1].addr = u8Addr7;
    g_astMsg[1].flags = I2C_M_RD;
    g_astMsg[1].len = static_cast<uint16_t>(u32Count);
    g_astMsg[1].buf = au8Buffer;
    g_stTransfer.msgs = g_astMsg;
    g_stTransfer.nmsgs = 2;
    int result = vx_dev_ioctl(fd, I2C_RDWR, reinterpret_cast<unsigned long>(&g_stTransfer));
    g_astMsg[0].buf = nullptr;  // the buffers are this call's own
    g_astMsg[1].buf = nullptr;
    // I2C_RDWR returns the number of messages carried out, so only 2 means that both the index
    // write and the data read took place.
    if (result != 2)
        return -1;
    memcpy_s(pu8Data, u32Count, au8Buffer, u32Count);
    return 0;
}

}  // namespace

void Ms7200StatusCallback(Ms7200StatusFn check)
{
    ms7200_get_status = check;
}

int ms7200_chip_usable(void)
{
    return ChipUsable() ? 1 : 0;
}

int ic2_interface_init(const char* szHardId)
{
    if (g_bInitialised)
        return -1;
    if (szHardId != nullptr) {
        char szId[kHardIdMax + 1];
        // Copies at most 31 characters and terminates them, so a longer id is cut in the log.
        strncpy_s(szId, sizeof(szId), szHardId, kHardIdMax);
        VX_LOG(kLogger, 5, "szHardId = %s", szId);
    }
    // Must come before i2c_open, which builds the device path from this number.
    g_astBus[0] = BusEntry{1, 0};
    int opened = i2c_open(0);
    // Initialised even without a bus, so that uninit still closes and a second init is refused.
    g_bInitialised = true;
    return opened;
}

int ic2_interface_uninit(void)
{
    if (!g_bInitialised)
        return -1;
    i2c_close(0);
    // Lets ic2_interface_init run again and open the bus anew.
    g_bInitialised = false;
    return 0;
}

int ms7200_i2c_read(int fd, uint8_t u8Addr, uint16_t u16Index, uint8_t u8Width, uint32_t u32Count,
                    uint8_t* pu8Data)
{
    // Comes before the argument checks, so in reset even an oversized count returns 0. A result of
    // 0 therefore does not prove that pu8Data was filled.
    if (!ChipUsable())
        return 0;
    if (u32Count > VX_I2C_TRANSFER_MAX || pu8Data == nullptr) {
        VX_LOG(kLogger, 2, "i2c read refused: %u bytes at reg_addr:0x%02x (at most %d)", u32Count,
               u16Index, VX_I2C_TRANSFER_MAX);
        return -1;
    }
    // The shift drops the lowest bit of the 8-bit form: 0x56 and 0x57 both select 0x2B.
    if (vx_dev_ioctl(fd, I2C_SLAVE_FORCE, u8Addr >> 1) < 0) {
        VX_LOG(kLogger, 2,
               "i2c read error ioctl(I2C_SLAVE_FORCE)  %m, g_devFd = %d reg_addr:0x%02x ", fd,
               u16Index);
        return -1;
    }
    uint8_t au8Index[2];
    size_t uIndexLen = PutIndex(au8Index, u16Index, u8Width);
    if (CombinedRead(fd, static_cast<uint8_t>(u8Addr >> 1), au8Index, uIndexLen, u32Count,
                     pu8Data) != 0) {
        VX_LOG(kLogger, 2, "i2c read error ioctl(I2C_RDWR) %m, g_devFd = %d reg_addr:0x%02x ", fd,
               u16Index);
        return -1;
    }
    return 0;
}

int ms7200_i2c_write(int fd, uint8_t u8Addr, uint16_t u16Index, uint8_t u8Width, uint32_t u32Count,
                     const uint8_t* pu8Data)
{
    if (!ChipUsable())
        return 0;
    // Index and data share one buffer, so the data limit is 1022 bytes with a two-byte index and
    // 1023 otherwise. Null data is accepted with a count of 0, and then only the index is sent.
    if (u32Count > VX_I2C_TRANSFER_MAX - static_cast<uint32_t>(u8Width == 2 ? 2 : 1) ||
        (pu8Data == nullptr && u32Count > 0)) {
        VX_LOG(kLogger, 2, "i2c write refused: %u bytes at reg_addr:0x%02x (at most %d)", u32Count,
               u16Index, VX_I2C_TRANSFER_MAX);
        return -1;
    }
    if (vx_dev_ioctl(fd, I2C_SLAVE_FORCE, u8Addr >> 1) < 0) {
        VX_LOG(kLogger, 2,
               "i2c write error ioctl(I2C_SLAVE_FORCE) %m, g_devFd = %d reg_addr:0x%02x ", fd,
               u16Index);
        return -1;
    }
    uint8_t au8Buffer[VX_I2C_TRANSFER_MAX];
    // The index goes in front of the data because one plain write is one bus message; the device
    // takes the first bytes as the register index.
    size_t uIndexLen = PutIndex(au8Buffer, u16Index, u8Width);
    if (u32Count > 0)
        memcpy_s(au8Buffer + uIndexLen, sizeof(au8Buffer) - uIndexLen, pu8Data, u32Count);
    if (vx_dev_write(fd, au8Buffer, u32Count + uIndexLen) < 0) {
        VX_LOG(kLogger, 2, "i2c write error, g_devFd = %d reg_addr:0x%02x ", fd, u16Index);
        return -1;
    }
    return 0;
}

int i2c_ms7200_read_byte(uint8_t u8Addr, uint16_t u16Index, uint8_t u8Width, uint8_t* pu8Data,
                         uint32_t u32Count)
{
    // The descriptor is looked at only after init; before that the call returns 0 and leaves
    // pu8Data alone.
    if (!g_bInitialised)
        return 0;
    return ms7200_i2c_read(g_aiFd[0], u8Addr, u16Index, u8Width, u32Count, pu8Data);
}

int i2c_ms7200_write_byte(uint8_t u8Addr, uint16_t u16Index, uint8_t u8Width,
                          const uint8_t* pu8Data, uint32_t u32Count)
{
    if (!g_bInitialised)
        return 0;
    return ms7200_i2c_write(g_aiFd[0], u8Addr, u16Index, u8Width, u32Count, pu8Data);
}

int ms7200_i2c_read_byte(uint8_t u8Addr, uint16_t u16Index, uint8_t u8Width, uint8_t* pu8Data,
                         uint32_t u32Count)
{
    return i2c_ms7200_read_byte(u8Addr, u16Index, u8Width, pu8Data, u32Count);
}

int ms7200_i2c_write_byte(uint8_t u8Addr, uint16_t u16Index, uint8_t u8Width,
                          const uint8_t* pu8Data, uint32_t u32Count)
{
    return i2c_ms7200_write_byte(u8Addr, u16Index, u8Width, pu8Data, u32Count);
}

int i2c_read_byte(uint8_t u8Bus, uint8_t u8Addr, uint8_t u8Index, uint8_t* pu8Data,
                  uint32_t u32Count)
{
    if (u8Bus >= kBusEntries || pu8Data == nullptr || g_aiFd[u8Bus] <= 0)
        return -1;
    int fd = g_aiFd[u8Bus];
    if (vx_dev_ioctl(fd, I2C_SLAVE_FORCE, u8Addr >> 1) < 0)
        return -1;
    // The index is cut to 8 bits and wraps: start 0xFE with count 3 reads 0xFE, 0xFF and 0x00.
    // When a read fails, the bytes before it are already in pu8Data.
    for (uint32_t i = 0; i < u32Count; ++i) {
        // An 8-bit index: its one byte is also its most significant one.
        uint8_t u8Reg = static_cast<uint8_t>(u8Index + i);
        if (CombinedRead(fd, static_cast<uint8_t>(u8Addr >> 1), &u8Reg, 1, 1, pu8Data + i) != 0)
            return -1;
    }
    return 0;
}

int i2c_write_byte(uint8_t u8Bus, uint8_t u8Addr, uint8_t u8Index, const uint8_t* pu8Data,
                   uint32_t u32Count)
{
    if (u8Bus >= kBusEntries || pu8Data == nullptr || g_aiFd[u8Bus] <= 0)
        return -1;
    int fd = g_aiFd[u8Bus];
    if (vx_dev_ioctl(fd, I2C_SLAVE_FORCE, u8Addr >> 1) < 0)
        return -1;
    for (uint32_t i = 0; i < u32Count; ++i) {
        uint8_t au8Frame[2] = {static_cast<uint8_t>(u8Index + i), pu8Data[i]};
        // Both bytes must be taken for the register to count as written. Registers written before
        // a failure keep their new values.
        if (vx_dev_write(fd, au8Frame, sizeof(au8Frame)) != static_cast<ssize_t>(sizeof(au8Frame)))
            return -1;
    }
    return 0;
}

uint8_t mculib_i2c_read_16bidx8bval(uint8_t u8Addr, uint16_t u16Index)
{
    // Set to 0 first because a skipped or failed read leaves it untouched; the caller cannot tell
    // that case from a register that holds 0.
    uint8_t u8Value = 0;
    ms7200_i2c_read_byte(u8Addr, u16Index, 2, &u8Value, 1);
    return u8Value;
}

void mculib_i2c_write_16bidx8bval(uint8_t u8Addr, uint16_t u16Index, uint8_t u8Value)
{
    // The result is dropped: a failed transfer shows only in the log, a skipped one not at all.
    ms7200_i2c_write_byte(u8Addr, u16Index, 2, &u8Value, 1);
}

int mculib_i2c_burstread_16bidx8bval(uint8_t u8Addr, uint16_t u16Index, uint16_t u16Count,
                                     uint8_t* pu8Data)
{
    // u16Count can exceed the transfer limit; above 1024 the whole burst is refused with -1, not
    // split.
    return ms7200_i2c_read_byte(u8Addr, u16Index, 2, pu8Data, u16Count);
}

int mculib_i2c_burstwrite_16bidx8bval(uint8_t u8Addr, uint16_t u16Index, uint16_t u16Count,
                                      const uint8_t* pu8Data)
{
    // With the two-byte index at most 1022 data bytes fit; a longer burst is refused whole.
    return ms7200_i2c_write_byte(u8Addr, u16Index, 2, pu8Data, u16Count);
}

// A macro, so that __func__ and __LINE__ name the adapter that was called; in a helper function
// they would name the helper.
#define VX_I2C_NO_TO_DO() printf("[%s@%d] ------------- no to do!!!\n", __func__, __LINE__)

uint8_t mculib_i2c_read_noindex(uint8_t)
{
    VX_I2C_NO_TO_DO();
    return 0;
}

void mculib_i2c_write_noindex(uint8_t, uint8_t)
{
    VX_I2C_NO_TO_DO();
}

uint8_t mculib_i2c_read_8bidx8bval(uint8_t, uint8_t)
{
    VX_I2C_NO_TO_DO();
    return 0;
}

void mculib_i2c_write_8bidx8bval(uint8_t, uint8_t, uint8_t)
{
    VX_I2C_NO_TO_DO();
}

// The caller's buffer stays as it was and no result says so, so its contents must not be taken for
// register values.
void mculib_i2c_burstread_8bidx8bval(uint8_t, uint8_t, uint8_t, uint8_t*)
{
    VX_I2C_NO_TO_DO();
}

void mculib_i2c_burstwrite_8bidx8bval(uint8_t, uint8_t, uint8_t, const uint8_t*)
{
    VX_I2C_NO_TO_DO();
}

uint8_t mculib_i2c_rw_register(uint8_t, uint8_t, uint8_t)
{
    VX_I2C_NO_TO_DO();
    return 0;
}

void mculib_i2c_write_blank(uint8_t, uint8_t)
{
    VX_I2C_NO_TO_DO();
}

// Leaves the buffer untouched too, whatever the 16-bit count.
void mculib_i2c_burstread_8bidx8bval_ext(uint8_t, uint8_t, uint16_t, uint8_t*)
{
    VX_I2C_NO_TO_DO();
}
