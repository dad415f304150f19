// The hip framing: a 32-byte little-endian header in front of the payload.
#include "vx_netcomm_prt.h"

#include "ByteIO.h"
#include "vx_log.h"
#include "vx_netcomm_prt_frame.h"

#include <securec.h>

#include <atomic>

namespace {

// Packs and unpacks frames with a 32-byte little-endian header that starts with 'D' 'U' and a
// version byte. The packer clears the header first and then fills in only what applies, so absent
// parts read as zero. Requests draw a number from a process-wide atomic counter. The unpacker
// checks magic, declared length and completeness in that order, then points the payload into the
// caller's buffer.
const char* const kLogger = "sys.netcommprthip";

// Advanced by requests only: a response carries sequence 0.
std::atomic<uint32_t> s_u32HipSeq{0};

const uint8_t kVersion = 1;
const uint8_t kRequestMark = 0x40;
const uint8_t kResponseMark = 0x80;
// The numbering is the reverse of the generic framing, where 0 is the request and 1 the response;
// a kind passed from one to the other must be converted.
const uint8_t kRequestKind = 1;
const uint8_t kResponseKind = 0;

// The reserved bytes behind the length field, where a block goes.
const uint32_t kBlockOffset = 14;
// 32 - 14 = 18 bytes, up to the end of the header.
const uint32_t kBlockSpace = VX_NETCOMM_HIP_HEADER_SIZE - kBlockOffset;

}  // namespace

int vx_netcomm_prt_pack_data(uint8_t* buffer, uint32_t msgId, const void* payload,
                             uint32_t payloadLen, uint8_t kind, const void* block,
                             uint32_t blockLen)
{
    // The block limit belongs to the argument check because a longer block would run into the
    // payload at byte 32.
    if (buffer == nullptr || !vx_netcomm_frame::PayloadReadable(payload, payloadLen) ||
        !vx_netcomm_frame::PayloadReadable(block, blockLen) || blockLen > kBlockSpace) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "bad param");
        return -1;
    }
    const bool request = kind == kRequestKind;
    // The later writes skip bytes 4 to 7, the block area when there is no block, and the length
    // field when there is no payload; these go out as zero because of this.
    memset_s(buffer, VX_NETCOMM_HIP_HEADER_SIZE, 0, VX_NETCOMM_HIP_HEADER_SIZE);
    buffer[0] = 'D';
    buffer[1] = 'U';
    buffer[2] = kVersion;
    buffer[3] = request ? kRequestMark : kResponseMark;
    ByteWriter<uint32_t, 2>::WriteLittleEndian(buffer + 8, msgId);
    // A response leaves the counter untouched, so consecutive requests keep consecutive numbers
    // however many responses are packed between them.
    const uint32_t seq = request ? s_u32HipSeq.fetch_add(1, std::memory_order_relaxed) : 0;
    ByteWriter<uint32_t, 2>::WriteLittleEndian(buffer + 10, seq);
    if (blockLen > 0)
        memcpy_s(buffer + kBlockOffset, kBlockSpace, block, blockLen);
    if (payload != nullptr && payloadLen > 0) {
        ByteWriter<uint32_t, 2>::WriteLittleEndian(buffer + 12, payloadLen);
        memcpy_s(buffer + VX_NETCOMM_HIP_HEADER_SIZE, payloadLen, payload, payloadLen);
    }
    return static_cast<int>(payloadLen + VX_NETCOMM_HIP_HEADER_SIZE);
}

int vx_netcomm_prt_unpack_data(const uint8_t* frame, uint32_t available, uint32_t* msgId,
                               const uint8_t** payload, uint32_t* payloadLen, uint8_t* kind)
{
    if (frame == nullptr || msgId == nullptr || payload == nullptr || payloadLen == nullptr ||
        kind == nullptr) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "bad param");
        return -1;
    }
    if (available < VX_NETCOMM_HIP_HEADER_SIZE) {
        VX_LOG(kLogger, VX_LOG_ERROR, "data short!");
        return 0;
    }
    // The version byte counts as part of the magic, so a frame of another version is rejected too.
    if (frame[0] != 'D' || frame[1] != 'U' || frame[2] != kVersion) {
        VX_LOG(kLogger, VX_LOG_ERROR, "bad msg, not the hip msg hdr");
        return -1;
    }
    const uint32_t length = ByteReader<uint32_t, 2>::ReadLittleEndian(frame + 12);
    // Checked before completeness, since a frame beyond the buffer size could never arrive in
    // full. The largest accepted length is 30720 - 32 = 30688.
    if (!vx_netcomm_frame::FitsBuffer(VX_NETCOMM_HIP_HEADER_SIZE, length)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "msg of %u bytes can never fit the %d-byte buffer",
               length + VX_NETCOMM_HIP_HEADER_SIZE, VX_NETCOMM_MAX_FRAME_SIZE);
        return -1;
    }
    const uint32_t frameLen = length + VX_NETCOMM_HIP_HEADER_SIZE;
    if (available < frameLen) {
        VX_LOG(kLogger, VX_LOG_ERROR, "data short!");
        return 0;
    }
    *payload = frame + VX_NETCOMM_HIP_HEADER_SIZE;
    *payloadLen = length;
    *msgId = ByteReader<uint32_t, 2>::ReadLittleEndian(frame + 8);
    // The marks are tested as bits, the request first: 0xC0 counts as a request. With neither bit
    // set the caller's value stays, so it should be initialised before the call.
    if (frame[3] & kRequestMark)
        *kind = kRequestKind;
    else if (frame[3] & kResponseMark)
        *kind = kResponseKind;
    return static_cast<int>(frameLen);
}
