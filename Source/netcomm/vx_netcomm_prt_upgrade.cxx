// The upgrade framing: a 60-byte header with a tag and a checksum, in front of the payload. The
// receiving side finds the next frame of a broken stream by its "HIP." tag.
#include "vx_netcomm_prt.h"

#include "ByteIO.h"
#include "vx_log.h"
#include "vx_netcomm_prt_frame.h"

#include <securec.h>

#include <cstring>

namespace {

const char* const kLogger = "sys.netcommprtupgrade";

const uint8_t kTag[4] = {'H', 'I', 'P', '.'};
const uint32_t kTagSize = sizeof(kTag);
// The tag is looked for once this many bytes are there.
const uint32_t kTagLookAhead = kTagSize + 1;
const uint32_t kChecksumOffset = 59;

bool StartsWithTag(const uint8_t* bytes)
{
    return memcmp(bytes, kTag, kTagSize) == 0;
}

// XOR of the header's bytes before the checksum and of the payload.
uint8_t Checksum(const uint8_t* frame, uint32_t payloadLen)
{
    uint8_t sum = 0;
    for (uint32_t i = 0; i < kChecksumOffset; ++i)
        sum ^= frame[i];
    for (uint32_t i = 0; i < payloadLen; ++i)
        sum ^= frame[VX_NETCOMM_UPGRADE_HEADER_SIZE + i];
    return sum;
}

// The caller drops junk one byte per call, in one pass over its buffer: the run is logged at its
// first byte with the number of bytes the pass will drop, and the rest of it stays quiet. A call
// is the next of the run when its buffer is the run's buffer one byte shorter. Per thread, as a
// session's buffer is cut by one thread.
struct JunkRun {
    uint32_t left = 0;           // bytes of the run still to come
    uint32_t nextAvailable = 0;  // what the next call of the run has
};
thread_local JunkRun t_junkRun;

// The bytes in front that are no tag, as far as the tag is looked for.
uint32_t JunkLength(const uint8_t* bytes, uint32_t available)
{
    uint32_t junk = 0;
    while (available - junk >= kTagLookAhead && !StartsWithTag(bytes + junk))
        ++junk;
    return junk;
}

void NoteJunk(const uint8_t* frame, uint32_t available)
{
    if (t_junkRun.left == 0 || available != t_junkRun.nextAvailable) {
        const uint32_t junk = JunkLength(frame, available);
        VX_LOG(kLogger, VX_LOG_DEBUG, "data tag is error");
        VX_LOG(kLogger, VX_LOG_ERROR, "find tag byte by byte, %u bytes dropped", junk);
        t_junkRun.left = junk;
    }
    --t_junkRun.left;
    t_junkRun.nextAvailable = available - 1;
}

}  // namespace

int vx_netcomm_prt_pack_upgradedata(uint8_t* buffer, uint32_t msgId, const void* payload,
                                    uint16_t payloadLen, const uint8_t* tag, uint8_t flag)
{
    if (buffer == nullptr || tag == nullptr ||
        !vx_netcomm_frame::PayloadReadable(payload, payloadLen)) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "bad param");
        return -1;
    }
    memset_s(buffer, VX_NETCOMM_UPGRADE_HEADER_SIZE, 0, VX_NETCOMM_UPGRADE_HEADER_SIZE);
    memcpy_s(buffer, kTagSize, kTag, kTagSize);
    memcpy_s(buffer + 4, VX_NETCOMM_TAG_SIZE, tag, VX_NETCOMM_TAG_SIZE);
    buffer[16] = flag;
    buffer[20] = static_cast<uint8_t>(msgId);
    buffer[21] = 1;
    ByteWriter<uint16_t, 2>::WriteLittleEndian(buffer + 25, payloadLen);
    if (payloadLen > 0)
        memcpy_s(buffer + VX_NETCOMM_UPGRADE_HEADER_SIZE, payloadLen, payload, payloadLen);
    buffer[kChecksumOffset] = Checksum(buffer, payloadLen);
    return payloadLen + VX_NETCOMM_UPGRADE_HEADER_SIZE;
}

int vx_netcomm_prt_unpack_upgradedata(const uint8_t* frame, uint32_t available, uint32_t* msgId,
                                      const uint8_t** payload, uint32_t* payloadLen)
{
    if (frame == nullptr || msgId == nullptr || payload == nullptr || payloadLen == nullptr) {
        VX_LOG(kLogger, VX_LOG_DEBUG, "bad param");
        return -1;
    }
    *payload = nullptr;
    *payloadLen = 0;
    if (available < kTagLookAhead) {
        VX_LOG(kLogger, VX_LOG_ERROR, "phone upgrade data short!");
        return 0;
    }
    if (!StartsWithTag(frame)) {
        NoteJunk(frame, available);
        return 1;
    }
    t_junkRun.left = 0;
    if (available < VX_NETCOMM_UPGRADE_HEADER_SIZE)
        return 0;
    const uint32_t length = ByteReader<uint32_t, 2>::ReadLittleEndian(frame + 25);
    if (!vx_netcomm_frame::FitsBuffer(VX_NETCOMM_UPGRADE_HEADER_SIZE, length)) {
        // Taken as junk that looks like a tag: the next frame is looked for behind it.
        VX_LOG(kLogger, VX_LOG_ERROR, "msg of %u bytes can never fit the %d-byte buffer",
               length + VX_NETCOMM_UPGRADE_HEADER_SIZE, VX_NETCOMM_MAX_FRAME_SIZE);
        return 1;
    }
    *payload = frame + VX_NETCOMM_UPGRADE_HEADER_SIZE;
    *payloadLen = length;
    const uint32_t frameLen = length + VX_NETCOMM_UPGRADE_HEADER_SIZE;
    if (available < frameLen)
        return 0;
    const uint8_t calc = Checksum(frame, length);
    if (calc != frame[kChecksumOffset]) {
        VX_LOG(kLogger, VX_LOG_ERROR, "two crc (calc:(%#X)  !=  recv:(%#X) value is not the same!!",
               calc, frame[kChecksumOffset]);
        return static_cast<int>(frameLen);
    }
    *msgId = frame[20];
    return static_cast<int>(frameLen);
}
