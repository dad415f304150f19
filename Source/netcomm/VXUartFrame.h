#ifndef VXUARTFRAME_H
#define VXUARTFRAME_H

#include <stddef.h>
#include <stdint.h>

// The frames of the serial links: the MCU of the front panel, the factory PC tool, the FPGA of
// the SDI input and a UVC bridge. Each link type has one frame for what the device sends and
// one for what the box sends. Multi-byte fields are big-endian (BE) or little-endian (LE) as
// marked; offsets are from the frame's first byte.
//
//   received (device to box)                          sent (box to device)
//   MCU   DD EE, 2 ignored, L BE16, 4 ignored,        MCU and FPGA: BB CC 01 03, N BE16 (data
//         payload[L]: L + 10 bytes                      + 2), CRC-32 BE over bytes 2-5 and 10
//   PC    AA DD, cmd, L LE16, payload[L], XOR of        onwards, 00, cmd, data: N + 10 bytes
//         all bytes before it: L + 6 bytes            PC (and any other type): BB DD, cmd,
//   FPGA  55 AA, cmd, N, data[8], S1, S2: 14 bytes;     L LE16, data[L], XOR of all bytes
//         N must be 8 (below 9 to be read at all);      before it: L + 6 bytes
//         S1 the sum of the N data bytes, S2 the sum  UVC: 10, direction, L, data[L], sum of
//         of S1's running values (both mod 256)         all bytes before it: L + 4 bytes
//   UVC   10, direction, L, payload[L], sum of all
//         bytes before it (mod 256): L + 4 bytes
//
// The CRC-32 of received MCU frames is not checked (the MCU's firmware does not promise it).
// Nothing here locks; an object belongs to one thread at a time.

// Link types of a serial link (vx_uart_mnt_info_t::u8LinkType); any other value is a PC link.
enum {
    VX_UART_LINK_MCU = 0,
    VX_UART_LINK_PC = 1,
    VX_UART_LINK_FPGA = 3,
    VX_UART_LINK_UVC = 4,
};

// The command code of a frame; its values belong to the command sets of the links' users.
typedef uint8_t VX_UART_CMD_T;

#define VX_UART_RECV_BUF_SIZE 8292   // receive buffer; no received frame is longer
#define VX_UART_FRAME_BUF_SIZE 8302  // no frame, received or sent, is longer

// Packs one frame of the box's side of the link type into out (room for outSize bytes, zeroed
// first up to the frame's length). data may be null when length is 0. The frame's length, or
// -1 ("bad parameter!") when data is null with a length, or when the frame would not fit out or
// VX_UART_FRAME_BUF_SIZE, or its length field (8 bits for UVC) would not hold the data.
int vx_uart_pack_frame(uint8_t linkType, VX_UART_CMD_T cmd, const uint8_t* data, uint16_t length,
                       uint8_t* out, size_t outSize);

// The direction byte of a UVC frame for a command: 0x80 for 0xB0 and 0xB1, 0x81 for 0xB2 to
// 0xB5, 0x69 for 0xB6; 0 for any other command ("illegal cmd: %02x").
uint8_t vx_uart_uvc_direction(VX_UART_CMD_T cmd);

// Where the bytes of a link come from: up to size bytes into buffer, waiting as the link does.
// The number of bytes read, or 0 or less when nothing came in time or the read failed.
class UartByteSource {
public:
    virtual ~UartByteSource() = default;
    virtual int ReadBytes(uint8_t* buffer, int size) = 0;
};

// A frame handed to the owner of a link: the command (MCU: 0, the MCU's command travels in the
// payload; UVC: the direction byte) and the payload, which points into the reader's frame
// buffer and stays valid until its next ReadFrame.
struct UartFrame {
    VX_UART_CMD_T cmd;
    const uint8_t* payload;
    uint16_t length;
};

// Cuts the byte stream of one link into checked frames of its link type. Bytes are taken from
// a receive buffer of VX_UART_RECV_BUF_SIZE, which one read of the source refills when it is
// empty; bytes read past a frame stay there for the next one.
//
// Outside a frame every byte that is not the link's start byte is skipped. A wrong second byte
// puts the reader outside a frame again (that byte is looked at as a start byte itself); a
// declared length that would not fit the receive buffer drops the header read so far. Either
// way the reader looks for the next start byte within the same call.
class UartFrameReader {
public:
    explicit UartFrameReader(uint8_t linkType);
    UartFrameReader(const UartFrameReader&) = delete;
    UartFrameReader& operator=(const UartFrameReader&) = delete;

    enum Result {
        FRAME = 1,      // a good frame: see frame()
        BAD_FRAME = 0,  // a whole frame came but failed its checks (logged); it is dropped
        NO_DATA = -1,   // a read brought nothing: the bytes of a frame begun are dropped
    };
    // Reads until one whole frame has come, or a read of the source brings nothing.
    Result ReadFrame(UartByteSource& source);

    // The last good frame.
    const UartFrame& frame() const { return m_frame; }
    // Its bytes as received, start byte first (valid as frame()'s payload).
    const uint8_t* frameBytes() const { return m_au8Frame; }
    size_t frameSize() const { return m_frameSize; }

    // Forgets the bytes buffered (a port that was closed and opened again).
    void Reset();

private:
    bool getByte(UartByteSource& source, uint8_t* byte);
    bool readHeader(UartByteSource& source, bool* resync);
    bool validate();

    const uint8_t m_u8LinkType;
    uint8_t m_au8Recv[VX_UART_RECV_BUF_SIZE];
    size_t m_readPos = 0;
    size_t m_endPos = 0;
    uint8_t m_au8Frame[VX_UART_FRAME_BUF_SIZE];
    size_t m_frameSize = 0;     // bytes of the frame read so far
    size_t m_frameTotal = 0;    // bytes the frame being read declares
    bool m_bHaveStart = false;  // a start byte waits in m_au8Frame[0] (a wrong second byte)
    UartFrame m_frame = {0, nullptr, 0};
};

#endif
