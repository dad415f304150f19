/*
 * Cuts a link's incoming bytes into checked frames and packs the frames going out. On the way in,
 * ReadFrame hunts for the start byte, readHeader fills the header and works out the frame's total
 * size, the rest is copied up to that size, and validate checks the whole and points m_frame into
 * m_au8Frame. Input passes through m_au8Recv, which getByte alone refills, so what lies beyond one
 * frame serves the next call. Packing keeps no state and writes into the caller's buffer.
 */
#include "VXUartFrame.h"

#include "ByteIO.h"
#include "vx_crc.h"
#include "vx_log.h"

#include <cstring>

namespace {

const char* const kLogger = "sys.uartcomm";

// What the reader and the packer know of one link type.
struct LinkFormat {
    uint8_t start;       // first byte of a received frame
    int second;          // its second byte, -1 when any value goes
    size_t headerSize;   // bytes up to and including the length field
    size_t trailerSize;  // bytes after the payload
};

// Link types other than MCU, FPGA and UVC are handled as the PC tool's.
uint8_t linkKind(uint8_t linkType)
{
    // Folding unknown types here lets the default branches further down stand for the PC link
    // alone.
    switch (linkType) {
        case VX_UART_LINK_MCU:
        case VX_UART_LINK_FPGA:
        case VX_UART_LINK_UVC:
            return linkType;
        default:
            return VX_UART_LINK_PC;
    }
}

LinkFormat formatOf(uint8_t kind)
{
    switch (kind) {
        case VX_UART_LINK_MCU:
            return {0xDD, 0xEE, 6, 4};  // 4 ignored bytes between the length and the payload
        case VX_UART_LINK_FPGA:
            return {0x55, 0xAA, 4, 2};
        case VX_UART_LINK_UVC:
            return {0x10, -1, 3, 1};
        default:
            return {0xAA, 0xDD, 5, 1};
    }
}

uint8_t xorOf(const uint8_t* bytes, size_t count)
{
    uint8_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value ^= bytes[i];
    return value;
}

uint8_t sumOf(const uint8_t* bytes, size_t count)
{
    uint8_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = static_cast<uint8_t>(value + bytes[i]);
    return value;
}

// 4 header bytes, 8 of data and the two sums.
const size_t kFpgaFrameSize = 14;
const size_t kFpgaDataBytes = 8;
const size_t kMcuOutHeader = 12;  // BB CC 01 03, N, CRC-32, 00, cmd
const size_t kPcOutOverhead = 6;
const size_t kUvcOutOverhead = 4;
const size_t kUvcMaxData = 0xFF;

int refuse()
{
    VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter!");
    return -1;
}

}  // namespace

uint8_t vx_uart_uvc_direction(VX_UART_CMD_T cmd)
{
    // The command itself has no place in a UVC frame. It survives only as this byte, so 0xB0 and
    // 0xB1 look alike on the wire unless their data differ.
    if (cmd == 0xB0 || cmd == 0xB1)
        return 0x80;
    if (cmd >= 0xB2 && cmd <= 0xB5)
        return 0x81;
    if (cmd == 0xB6)
        return 0x69;
    VX_LOG(kLogger, VX_LOG_ERROR, "illegal cmd: %02x", cmd);
    return 0;
}

int vx_uart_pack_frame(uint8_t linkType, VX_UART_CMD_T cmd, const uint8_t* data, uint16_t length,
                       uint8_t* out, size_t outSize)
{
    // A null pointer with length 0 passes, which is why each memcpy of the data is guarded by a
    // length test.
    if (out == nullptr || (data == nullptr && length > 0))
        return refuse();
    // A larger caller buffer does not allow a longer frame; a smaller one lowers the limit. Totals
    // are formed in size_t, so a length near 65535 cannot wrap past the comparison.
    const size_t room = outSize < VX_UART_FRAME_BUF_SIZE ? outSize : VX_UART_FRAME_BUF_SIZE;
    const uint8_t kind = linkKind(linkType);
    size_t total = 0;
    if (kind == VX_UART_LINK_MCU || kind == VX_UART_LINK_FPGA) {
        total = kMcuOutHeader + length;
        if (total > room)
            return refuse();
        std::memset(out, 0, total);
        // N counts the 00 and the command besides the data: 3 data bytes give N = 5 and a 15-byte
        // frame. The size check above keeps length at 8290 or less, so the cast loses nothing.
        const uint16_t n = static_cast<uint16_t>(length + 2);
        out[0] = 0xBB;
        out[1] = 0xCC;
        out[2] = 0x01;
        out[3] = 0x03;
        ByteWriter<uint16_t, 2>::WriteBigEndian(out + 4, n);
        out[10] = 0x00;
        out[11] = cmd;
        if (length > 0)
            std::memcpy(out + kMcuOutHeader, data, length);
        // One computation over the fixed header bytes 2-5, then over the command and data.
        const unsigned int crc = CRC32(CRC32(0, out + 2, 4), out + 10, n);
        // Stored last, since the checksum covers the command and data just written; its own four
        // bytes, 6 to 9, lie outside both ranges.
        ByteWriter<uint32_t, 4>::WriteBigEndian(out + 6, crc);
    } else if (kind == VX_UART_LINK_UVC) {
        total = kUvcOutOverhead + length;
        // Without the 255 limit the one-byte length field would be cut, 256 becoming 0, while the
        // data still followed.
        if (length > kUvcMaxData || total > room)
            return refuse();
        std::memset(out, 0, total);
        out[0] = 0x10;
        out[1] = vx_uart_uvc_direction(cmd);
        out[2] = static_cast<uint8_t>(length);
        if (length > 0)
            std::memcpy(out + 3, data, length);
        // Command 0xB0 with the one data byte 05 gives 10 80 01 05 and the sum 0x96, 5 bytes in
        // all.
        out[total - 1] = sumOf(out, total - 1);
    } else {
        total = kPcOutOverhead + length;
        if (total > room)
            return refuse();
        std::memset(out, 0, total);
        out[0] = 0xBB;
        out[1] = 0xDD;
        out[2] = cmd;
        ByteWriter<uint16_t, 2>::WriteLittleEndian(out + 3, length);
        if (length > 0)
            std::memcpy(out + 5, data, length);
        // Command 01 with the one data byte 05 gives BB DD 01 01 00 05, whose XOR is 0x63.
        out[total - 1] = xorOf(out, total - 1);
    }
    return static_cast<int>(total);
}

UartFrameReader::UartFrameReader(uint8_t linkType) : m_u8LinkType(linkKind(linkType)) {}

void UartFrameReader::Reset()
{
    // Equal positions mean an empty buffer, so the next getByte goes to the source. The bytes of
    // the last frame are left alone.
    m_readPos = 0;
    m_endPos = 0;
    m_bHaveStart = false;
}

bool UartFrameReader::getByte(UartByteSource& source, uint8_t* byte)
{
    // The source is asked only when nothing is left, so a refill never overwrites unread bytes.
    // After a failed read the positions stay equal and the next call asks again.
    if (m_readPos == m_endPos) {
        const int count = source.ReadBytes(m_au8Recv, static_cast<int>(sizeof(m_au8Recv)));
        if (count <= 0)
            return false;
        m_readPos = 0;
        m_endPos = static_cast<size_t>(count) < sizeof(m_au8Recv) ? static_cast<size_t>(count)
                                                                  : sizeof(m_au8Recv);
    }
    *byte = m_au8Recv[m_readPos++];
    return true;
}

// Reads the header after the start byte into m_au8Frame. False when a read failed (resync
// false) or the header is no frame's (resync true).
bool UartFrameReader::readHeader(UartByteSource& source, bool* resync)
{
    const LinkFormat format = formatOf(m_u8LinkType);
    *resync = false;
    // The start byte already sits at index 0 and m_frameSize is 1, so each byte lands at its own
    // offset and the length fields can be read in place.
    while (m_frameSize < format.headerSize) {
        uint8_t byte;
        if (!getByte(source, &byte)) {
            VX_LOG(kLogger, VX_LOG_ERROR, "GetChar error. ch = %d", static_cast<int>(m_frameSize));
            return false;
        }
        m_au8Frame[m_frameSize++] = byte;
        if (m_frameSize == 2 && format.second >= 0 && byte != format.second) {
            // The wrong byte may itself begin the next frame.
            if (byte == format.start) {
                // In AA AA DD on a PC link the second AA is kept: the flag lets ReadFrame skip its
                // hunt, and DD then matches as the second byte. Dropping it would lose that frame.
                m_au8Frame[0] = byte;
                m_bHaveStart = true;
            }
            *resync = true;
            return false;
        }
    }
    size_t total = 0;
    switch (m_u8LinkType) {
        case VX_UART_LINK_MCU: {
            const uint16_t length = ByteReader<uint16_t, 2>::ReadBigEndian(m_au8Frame + 4);
            // The 10 is the 6 header bytes plus the 4 ignored ones, so L may be at most 8282.
            total = size_t(length) + 10;
            if (total > VX_UART_RECV_BUF_SIZE) {
                VX_LOG(kLogger, VX_LOG_ERROR, "Get u16DataLen error.");
                *resync = true;
                return false;
            }
            break;
        }
        case VX_UART_LINK_FPGA: {
            const uint8_t n = m_au8Frame[3];
            // A smaller count is let through here but makes a shorter frame, 4 + 5 + 2 = 11 bytes
            // for N = 5, which validate then refuses.
            if (n > kFpgaDataBytes) {
                VX_LOG(kLogger, VX_LOG_ERROR, "Get u16DataLen error. u16DataLen = %d", n);
                *resync = true;
                return false;
            }
            total = format.headerSize + n + format.trailerSize;
            break;
        }
        case VX_UART_LINK_UVC: {
            const uint8_t length = m_au8Frame[2];
            total = format.headerSize + length + format.trailerSize;
            if (total > VX_UART_RECV_BUF_SIZE) {
                VX_LOG(kLogger, VX_LOG_ERROR, "Get u8DataLenLow error. u8DataLenLow = %d", length);
                *resync = true;
                return false;
            }
            break;
        }
        default: {
            const uint16_t length = ByteReader<uint16_t, 2>::ReadLittleEndian(m_au8Frame + 3);
            // The length bytes 02 00 give L = 2 and 5 + 2 + 1 = 8 bytes; L may reach 8286.
            total = format.headerSize + length + format.trailerSize;
            if (total > VX_UART_RECV_BUF_SIZE) {
                VX_LOG(kLogger, VX_LOG_ERROR, "Get u16DataLen error. u16DataLen = %d", length);
                *resync = true;
                return false;
            }
            break;
        }
    }
    // Set only for an accepted header. It is 8292 at most, which the 8302 bytes of m_au8Frame can
    // hold.
    m_frameTotal = total;
    return true;
}

bool UartFrameReader::validate()
{
    // m_frame is filled only once the checks have passed, so use frame() after FRAME alone: a bad
    // frame has already overwritten the bytes an earlier payload pointer refers to.
    const uint8_t* f = m_au8Frame;
    switch (m_u8LinkType) {
        case VX_UART_LINK_MCU:
            if (f[0] != 0xDD || f[1] != 0xEE) {
                VX_LOG(kLogger, VX_LOG_ERROR, "bad mcu msg data buffer!");
                return false;
            }
            m_frame = {0, f + 10, static_cast<uint16_t>(m_frameSize - 10)};
            return true;
        case VX_UART_LINK_FPGA: {
            // The size was built as 4 + N + 2, so 14 bytes mean N = 8, and the two sums are then
            // at bytes 12 and 13.
            if (m_frameSize != kFpgaFrameSize) {
                VX_LOG(kLogger, VX_LOG_ERROR, "bad parameter!, len:%d",
                       static_cast<int>(m_frameSize));
                return false;
            }
            if (f[0] != 0x55 || f[1] != 0xAA) {
                VX_LOG(kLogger, VX_LOG_ERROR, "bad fpga msg data buffer!");
                return false;
            }
            const uint8_t n = f[3];
            uint8_t s1 = 0;
            uint8_t s2 = 0;
            for (size_t i = 0; i < n; ++i) {
                // s2 adds up the running sums, so it notices two neighbouring bytes swapped, which
                // s1 misses. Eight data bytes of 01 give s1 = 8 and s2 = 1 + 2 + ... + 8 = 36.
                s1 = static_cast<uint8_t>(s1 + f[4 + i]);
                s2 = static_cast<uint8_t>(s2 + s1);
            }
            if (s1 != f[12] || s2 != f[13]) {
                VX_LOG(kLogger, VX_LOG_ERROR,
                       "fpga uart data crc is error, calc:0x%x%x, recv:0x%x%x", s1, s2, f[12],
                       f[13]);
                return false;
            }
            m_frame = {f[2], f + 4, n};
            return true;
        }
        case VX_UART_LINK_UVC: {
            const uint8_t sum = sumOf(f, m_frameSize - 1);
            if (sum != f[m_frameSize - 1]) {
                VX_LOG(kLogger, VX_LOG_ERROR, "data crc is error, realcrc(%#x)  recv_len(%#x)!",
                       sum, static_cast<unsigned>(m_frameSize));
                return false;
            }
            if (f[0] != 0x10) {
                VX_LOG(kLogger, VX_LOG_ERROR, "bad msg data buffer!");
                return false;
            }
            m_frame = {f[1], f + 3, f[2]};
            return true;
        }
        default: {
            const uint8_t check = xorOf(f, m_frameSize - 1);
            if (check != f[m_frameSize - 1]) {
                VX_LOG(kLogger, VX_LOG_ERROR, "data crc is error, realcrc(%#x)  recv_len(%#x)!",
                       check, static_cast<unsigned>(m_frameSize));
                return false;
            }
            if (f[0] != 0xAA || f[1] != 0xDD) {
                VX_LOG(kLogger, VX_LOG_ERROR, "bad mcu & PC msg data buffer!");
                return false;
            }
            // The 6 is the 5 header bytes plus the check byte, so this gives back the declared L.
            m_frame = {f[2], f + 5, static_cast<uint16_t>(m_frameSize - 6)};
            return true;
        }
    }
}

UartFrameReader::Result UartFrameReader::ReadFrame(UartByteSource& source)
{
    const uint8_t start = formatOf(m_u8LinkType).start;
    for (;;) {
        if (!m_bHaveStart) {
            uint8_t byte = 0;
            do {
                if (!getByte(source, &byte))
                    return NO_DATA;
            } while (byte != start);
            m_au8Frame[0] = byte;
        }
        // Cleared before the header is read, because readHeader may set it again for the next
        // round.
        m_bHaveStart = false;
        m_frameSize = 1;
        bool resync = false;
        if (!readHeader(source, &resync)) {
            // The hunt goes on from the current position; header bytes already taken are not
            // scanned again, apart from a second byte kept as a start.
            if (resync)
                continue;
            return NO_DATA;
        }
        while (m_frameSize < m_frameTotal) {
            // getByte refills the buffer and yields one byte; those behind it are copied as a
            // block on the next round.
            if (m_readPos == m_endPos) {
                uint8_t byte;
                if (!getByte(source, &byte))
                    return NO_DATA;
                m_au8Frame[m_frameSize++] = byte;
                continue;
            }
            size_t count = m_endPos - m_readPos;
            // Bytes past the frame's end belong to the next one and stay in m_au8Recv: with 3
            // missing and 10 buffered, 3 are copied and 7 remain.
            if (count > m_frameTotal - m_frameSize)
                count = m_frameTotal - m_frameSize;
            std::memcpy(m_au8Frame + m_frameSize, m_au8Recv + m_readPos, count);
            m_readPos += count;
            m_frameSize += count;
        }
        return validate() ? FRAME : BAD_FRAME;
    }
}
