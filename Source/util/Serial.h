#ifndef SERIAL_H
#define SERIAL_H

#include "Mutex.h"

#include <cstdint>

// Line speeds of a serial link (there is none for 38400 baud).
enum emSerialBaudRate {
    SERIAL_BAUD_2400 = 0,
    SERIAL_BAUD_4800 = 1,
    SERIAL_BAUD_9600 = 2,
    SERIAL_BAUD_19200 = 3,
    SERIAL_BAUD_57600 = 4,
    SERIAL_BAUD_115200 = 5,
    SERIAL_BAUD_230400 = 6,
    SERIAL_BAUD_460800 = 7,
    SERIAL_BAUD_3000000 = 8,
};

// The description of one serial link, filled by the owner of the link.
struct vx_uart_mnt_info_t {
    char szDevice[64];     // device path, NUL-terminated
    uint32_t u32BaudRate;  // emSerialBaudRate
    uint32_t u32DataBits;  // 0 five, 1 six, 2 seven, 3 eight
    uint32_t u32StopBits;  // 0 one, 1 two
    uint32_t u32Parity;    // 0 none, 1 odd, 2 even, 3 space
    uint32_t u32FlowCtrl;  // 0 none, 1 software (XON/XOFF), 2 hardware (RTS/CTS)
    uint8_t u8LinkType;    // 0 MCU, 1 PC tool, 3 FPGA, 4 UVC
    uint8_t au8Reserved[3];
};
static_assert(sizeof(vx_uart_mnt_info_t) == 88, "a serial link description is 88 bytes");

// A serial port in raw mode: reads with a time-out, whole-buffer writes that never interleave.
class CSerial {
public:
    CSerial();
    ~CSerial();  // closes the port
    CSerial(const CSerial&) = delete;
    CSerial& operator=(const CSerial&) = delete;

    // Opens (or reconfigures) the port described by info, which the caller keeps alive while
    // the port is open. timeout_ms (100 or more) becomes the inter-byte read time-out in tenths
    // of a second, at most 25.5 s. 1 when open and configured; 0 with the port closed.
    int Open(const vx_uart_mnt_info_t* info, int timeout_ms);
    int Close();                             // always 1
    int SetBaudRate(emSerialBaudRate rate);  // 1 or 0
    // plain non-zero: one read that waits for the first byte. Otherwise waits at most
    // timeout_ms for data first. The bytes read, or -1 on a time-out, an error or a closed
    // port (a failed read after data was announced pauses 100 ms first).
    int Read(char* buffer, int size, unsigned char plain, int timeout_ms);
    int Write(const char* data, int length);  // bytes written, or -1

private:
    int configure(int timeout_ms);
    const char* device() const;

    int m_fd;
    const vx_uart_mnt_info_t* m_pInfo;
    CMutex m_mutex;  // serialises Write
};

#endif
