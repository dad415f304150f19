// The video packetisers: H.264 (RFC 6184, single NAL unit packets and FU-A) and H.265 (RFC 7798,
// single NAL unit packets and fragmentation units).
#include "vx_log.h"
#include "vx_rtsp_stream.h"
#include "vx_rtsp_stream_rtp.h"

#include <string.h>

namespace {

const char* const kLogger = kRtspStreamLogger;
const uint8_t kVideoPayloadType = 96;

// True when [at, end) begins with 00 00 01.
bool isStartCode(const uint8_t* at, const uint8_t* end)
{
    return end - at >= 3 && at[0] == 0 && at[1] == 0 && at[2] == 1;
}

// The first 00 00 01 in [from, end); end when none. Whole words are tested for a zero byte,
// which every start code holds, and only words with one are looked at byte by byte.
const uint8_t* findThreeByteStartCode(const uint8_t* from, const uint8_t* end)
{
    const uint8_t* at = from;
    while (at < end && (reinterpret_cast<uintptr_t>(at) & 3) != 0) {
        if (isStartCode(at, end))
            return at;
        ++at;
    }
    for (; end - at >= 4; at += 4) {
        uint32_t word;
        memcpy(&word, at, sizeof(word));
        if (((word - 0x01010101u) & ~word & 0x80808080u) == 0)
            continue;
        for (int i = 0; i < 4; ++i) {
            if (isStartCode(at + i, end))
                return at + i;
        }
    }
    for (; at < end; ++at) {
        if (isStartCode(at, end))
            return at;
    }
    return end;
}

// One NAL unit of a frame: [begin, end), never empty.
struct NalUnit {
    const uint8_t* begin;
    const uint8_t* end;
    size_t length() const { return size_t(end - begin); }
};

// The NAL units of a frame, each from the byte after a start code to the next start code.
class NalUnits {
public:
    NalUnits(const uint8_t* frame, uint32_t length) : m_end(frame + length)
    {
        m_next = vx_rtp_find_startcode(frame, m_end);
    }

    // The next unit that is not empty; false when there is none.
    bool next(NalUnit* unit)
    {
        while (m_next < m_end) {
            const uint8_t* begin = m_next;
            while (begin < m_end && *begin == 0)
                ++begin;
            ++begin;  // the start code's 01
            m_next = begin < m_end ? vx_rtp_find_startcode(begin, m_end) : m_end;
            if (begin < m_next) {
                *unit = {begin, m_next};
                return true;
            }
        }
        return false;
    }

private:
    const uint8_t* m_end;
    const uint8_t* m_next;
};

// One H.264 NAL unit: a single packet, or FU-A fragments with the unit's F and NRI bits and
// type. The marker, when asked for, goes on the unit's last packet.
bool sendH264Unit(vx_rtsp_stream_t* track, const NalUnit& unit, bool marker)
{
    if (unit.length() <= vx_rtp_payload_room(track, 0)) {
        if (vx_rtp_send_packet(track, marker, kVideoPayloadType, nullptr, 0, unit.begin,
                               unit.length()))
            return true;
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTP Stream] send data err!!!\n");
        return false;
    }
    const uint8_t header = unit.begin[0];
    const size_t room = vx_rtp_payload_room(track, 2);
    const uint8_t* at = unit.begin + 1;
    bool first = true;
    while (at < unit.end) {
        const size_t remaining = size_t(unit.end - at);
        const bool last = remaining <= room;
        const size_t chunk = last ? remaining : room;
        const uint8_t head[2] = {uint8_t((header & 0xE0) | 28),
                                 uint8_t((first ? 0x80 : 0) | (last ? 0x40 : 0) | (header & 0x1F))};
        if (!vx_rtp_send_packet(track, last && marker, kVideoPayloadType, head, sizeof(head), at,
                                chunk)) {
            VX_LOG(kLogger, VX_LOG_ERROR, "[RTP Stream] send data err!!!");
            return false;
        }
        at += chunk;
        first = false;
    }
    return true;
}

// One H.265 NAL unit: a single packet with the marker, or fragmentation units (payload header
// type 49, layer 0, temporal id 1) with the marker on the last.
bool sendH265Unit(vx_rtsp_stream_t* track, const NalUnit& unit)
{
    if (unit.length() <= vx_rtp_payload_room(track, 0))
        return vx_rtp_send_packet(track, true, kVideoPayloadType, nullptr, 0, unit.begin,
                                  unit.length());
    const uint8_t type = uint8_t((unit.begin[0] >> 1) & 0x3F);
    const size_t room = vx_rtp_payload_room(track, 3);
    const uint8_t* at = unit.begin + 2;
    bool first = true;
    while (at < unit.end) {
        const size_t remaining = size_t(unit.end - at);
        const bool last = remaining <= room;
        const size_t chunk = last ? remaining : room;
        const uint8_t head[3] = {0x62, 0x01,
                                 uint8_t((first ? 0x80 : 0) | (last ? 0x40 : 0) | type)};
        if (!vx_rtp_send_packet(track, last, kVideoPayloadType, head, sizeof(head), at, chunk))
            return false;
        at += chunk;
        first = false;
    }
    return true;
}

}  // namespace

const uint8_t* vx_rtp_find_startcode(const uint8_t* from, const uint8_t* end)
{
    const uint8_t* at = findThreeByteStartCode(from, end);
    if (at < end && at > from && at[-1] == 0)
        --at;
    return at;
}

int vx_rtp_sendh264(vx_rtsp_stream_t* track, const uint8_t* frame, uint32_t length, uint64_t pts)
{
    if (track == nullptr || frame == nullptr || length == 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTP Stream] bad parameter!!!");
        return -1;
    }
    track->u32Timestamp = uint32_t(pts * 9u / 100u);
    NalUnits units(frame, length);
    NalUnit unit;
    bool more = units.next(&unit);
    while (more) {
        // The marker goes on the packet that ends the frame: look at what follows first.
        NalUnit following;
        more = units.next(&following);
        if (!sendH264Unit(track, unit, !more)) {
            VX_LOG(kLogger, VX_LOG_ERROR, "[RTP Stream] send nal failure!!!");
            return -1;
        }
        unit = following;
    }
    track->u64PrevPts = pts;
    return int(length);
}

int vx_rtp_sendh265(vx_rtsp_stream_t* track, const uint8_t* frame, uint32_t length, uint64_t pts)
{
    if (track == nullptr || frame == nullptr || length == 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "[RTP Stream] bad parameter!!!");
        return -1;
    }
    track->u32Timestamp = vx_rtp_following_timestamp(track, 90000, pts);
    NalUnits units(frame, length);
    NalUnit unit;
    while (units.next(&unit)) {
        if (!sendH265Unit(track, unit)) {
            VX_LOG(kLogger, VX_LOG_ERROR, "[RTP Stream] send nal failure!!!");
            return -1;
        }
    }
    track->u64PrevPts = pts;
    return int(length);
}
