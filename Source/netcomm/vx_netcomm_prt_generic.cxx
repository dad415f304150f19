// The generic framing: a 16-byte big-endian header in front of the payload.
#include "vx_netcomm_prt.h"

#include "ByteIO.h"
#include "vx_log.h"
#include "vx_netcomm_prt_frame.h"

#include <securec.h>

#include <atomic>

namespace {

// Builds and recognises frames with a 16-byte big-endian header that starts with 0xAA 0xBB. The
// packer checks its arguments and the frame size, then takes a sequence number from a process-wide
// atomic counter and writes header and payload. The unpacker goes from header to magic to declared
// length to completeness, and hands out pointers into the caller's bytes only when all of these
// hold, so the payload lives no longer than that buffer.
const char* const kLogger = "sys.netcommprtgeneric";

std::atomic<uint32_t> s_u32GenericSeq{0};

// The length field counts the payload and the 2-byte message id.
const uint32_t kIdSize = 2;

}  // namespace

int vx_netcomm_prt_pack_generic_data(uint8_t* buffer, uint16_t msgId, const void* payload,
                                     uint32_t payloadLen, uint8_t type)
{
    if (buffer == nullptr || !vx_netcomm_frame::PayloadReadable(payload, payloadLen)) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "bad param");
        return -1;
    }
    // This comes before the counter is advanced, so a refused message leaves no gap in the
    // sequence. It also keeps the length field within its 16 bits: the largest payload is 30720 -
    // 16 = 30704.
    if (!vx_netcomm_frame::FitsBuffer(VX_NETCOMM_GENERIC_HEADER_SIZE, payloadLen)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "msg of %u bytes does not fit a %d-byte frame", payloadLen,
               VX_NETCOMM_MAX_FRAME_SIZE);
        return 0;
    }
    // Relaxed order is enough because threads need only distinct values; the counter guards no
    // other data.
    const uint32_t seq = s_u32GenericSeq.fetch_add(1, std::memory_order_relaxed);
    buffer[0] = 0xAA;
    buffer[1] = 0xBB;
    // Only the low 16 bits go out, so the number on the wire returns to 0 after 65535.
    ByteWriter<uint32_t, 2>::WriteBigEndian(buffer + 2, seq);
    buffer[4] = static_cast<uint8_t>(type & 0x0F);
    buffer[5] = 0;
    // A 5-byte payload is announced as 7, while the function returns 21, the bytes to send.
    ByteWriter<uint32_t, 2>::WriteBigEndian(buffer + 6, payloadLen + kIdSize);
    ByteWriter<uint16_t, 2>::WriteBigEndian(buffer + 8, 0);
    ByteWriter<uint32_t, 4>::WriteBigEndian(buffer + 10, 0);
    ByteWriter<uint16_t, 2>::WriteBigEndian(buffer + 14, msgId);
    if (payloadLen > 0)
        memcpy_s(buffer + VX_NETCOMM_GENERIC_HEADER_SIZE, payloadLen, payload, payloadLen);
    return static_cast<int>(payloadLen + VX_NETCOMM_GENERIC_HEADER_SIZE);
}

int vx_netcomm_prt_unpack_generic_data(const uint8_t* frame, uint32_t available, uint32_t* msgId,
                                       const uint8_t** payload, uint32_t* payloadLen, uint8_t* type)
{
    if (frame == nullptr || msgId == nullptr || payload == nullptr || payloadLen == nullptr ||
        type == nullptr) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "bad param");
        return -1;
    }
    // Nothing in the header is read before all 16 bytes are there, so even a wrong magic is
    // reported only then.
    if (available < VX_NETCOMM_GENERIC_HEADER_SIZE) {
        VX_LOG(kLogger, VX_LOG_ERROR, "data short!");
        return 0;
    }
    // The length field counts the payload and the message id; the frame is 14 bytes more.
    const uint32_t length = ByteReader<uint32_t, 2>::ReadBigEndian(frame + 6);
    // The lower bound on the length must hold before the subtractions below, which would otherwise
    // wrap around.
    if (frame[0] != 0xAA || frame[1] != 0xBB || frame[5] != 0 || length < kIdSize) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad msg, not the generic msg hdr");
        return -1;
    }
    const uint32_t frameLen = length - kIdSize + VX_NETCOMM_GENERIC_HEADER_SIZE;
    // This must precede the wait for more bytes: a frame larger than the buffer would never be
    // complete, and the caller would wait forever.
    if (!vx_netcomm_frame::FitsBuffer(VX_NETCOMM_GENERIC_HEADER_SIZE, length - kIdSize)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "msg of %u bytes can never fit the %d-byte buffer", frameLen,
               VX_NETCOMM_MAX_FRAME_SIZE);
        return -1;
    }
    if (available < frameLen) {
        VX_LOG(kLogger, VX_LOG_ERROR, "data short!");
        return 0;
    }
    *payload = frame + VX_NETCOMM_GENERIC_HEADER_SIZE;
    *payloadLen = length - kIdSize;
    *msgId = ByteReader<uint32_t, 2>::ReadBigEndian(frame + 14);
    *type = static_cast<uint8_t>(frame[4] & 0x0F);
    return static_cast<int>(frameLen);
}
