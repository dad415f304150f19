// The audio packetisers: AAC (RFC 3640, mode AAC-hbr, one access unit a packet) and G.711.
#include "vx_log.h"
#include "vx_rtsp_stream.h"
#include "vx_rtsp_stream_rtp.h"

namespace {

const char* const kLogger = kRtspStreamLogger;
const uint32_t kAdtsHeaderSize = 7;
const size_t kAuHeaderSectionSize = 4;

}  // namespace

int vx_rtp_sendaac(vx_rtsp_stream_t* track, const uint8_t* frame, uint32_t length,
                   uint8_t payloadType, uint32_t clock, uint64_t pts)
{
    if (track == nullptr || frame == nullptr || length == 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTP Stream] bad parameter!!!");
        return -1;
    }
    track->u32Timestamp = uint32_t(pts * clock / 1000000u);
    track->u64PrevPts = pts;
    // A frame that holds no access unit, or one too large for a packet, is left out: the
    // stream goes on with the next.
    if (length <= kAdtsHeaderSize ||
        length - kAdtsHeaderSize > vx_rtp_payload_room(track, kAuHeaderSectionSize)) {
        VX_LOG_LIMITED(kLogger, VX_LOG_WARN, "[RTP Stream] aac frame of %u bytes dropped!!!",
                       length);
        return int(length);
    }
    const uint32_t unitLength = length - kAdtsHeaderSize;
    // AU-headers-length 16 bits, then one AU header: a 13-bit size and a 3-bit index 0.
    const uint8_t head[kAuHeaderSectionSize] = {0x00, 0x10, uint8_t(unitLength >> 5),
                                                uint8_t((unitLength << 3) & 0xFF)};
    if (!vx_rtp_send_packet(track, true, payloadType, head, sizeof(head), frame + kAdtsHeaderSize,
                            unitLength)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTP Stream] send data err!!!");
        return -1;
    }
    return int(length);
}

int vx_rtp_sendg7xx(vx_rtsp_stream_t* track, const uint8_t* frame, uint32_t length,
                    uint8_t payloadType, uint32_t clock, uint64_t pts)
{
    if (track == nullptr || frame == nullptr || length == 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTP Stream] bad parameter!!!");
        return -1;
    }
    track->u32Timestamp = vx_rtp_following_timestamp(track, clock, pts);
    const size_t room = vx_rtp_payload_room(track, 0);
    for (uint32_t at = 0; at < length;) {
        const size_t chunk = length - at < room ? length - at : room;
        const bool last = at + chunk == length;
        if (!vx_rtp_send_packet(track, last, payloadType, nullptr, 0, frame + at, chunk)) {
            VX_LOG(kLogger, VX_LOG_ERROR, "[RTP Stream] send data err!!!");
            VX_LOG(kLogger, VX_LOG_ERROR, "[RTP Stream] g7xx send failure!!!\n");
            return -1;
        }
        at += uint32_t(chunk);
    }
    track->u64PrevPts = pts;
    return int(length);
}
