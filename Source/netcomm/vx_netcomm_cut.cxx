// Cutting a session's received bytes into frames of its instance's framing.
#include "vx_netcomm_session.h"

#include "vx_log.h"

#include <cstring>

namespace {

const char* const kLogger = "sys.netcomm_session_client";

// One frame at the start of the bytes: the unpacker's result, with the event it gives (0: none).
int UnpackOne(const uint8_t* bytes, uint32_t available, uint32_t protocol, bool client,
              vx_netcomm_cut_frame* frame)
{
    // These start as "no message", so an unpacker that returns early without filling them leads to
    // event 0 below.
    uint32_t msgId = 0;
    const uint8_t* payload = nullptr;
    uint32_t payloadLen = 0;
    int result = -1;
    int event = 0;
    switch (protocol) {
        case VX_NETCOMM_PROTOCOL_GENERIC: {
            // 0xFF is neither 0 nor 1, so a type the unpacker leaves unset also ends as no event.
            uint8_t type = 0xFF;
            result = vx_netcomm_prt_unpack_generic_data(bytes, available, &msgId, &payload,
                                                        &payloadLen, &type);
            // Types other than request and response are consumed unseen.
            event = type == 0   ? VX_NETCOMM_EVENT_REQUEST
                    : type == 1 ? VX_NETCOMM_EVENT_RESPONSE
                                : 0;
            break;
        }
        case VX_NETCOMM_PROTOCOL_PHONECTRL:
            result = vx_netcomm_prt_unpack_phonectrldata(bytes, available, &msgId, &payload,
                                                         &payloadLen);
            event = VX_NETCOMM_EVENT_REQUEST;
            break;
        case VX_NETCOMM_PROTOCOL_UPGRADE:
            result =
                vx_netcomm_prt_unpack_upgradedata(bytes, available, &msgId, &payload, &payloadLen);
            event = VX_NETCOMM_EVENT_REQUEST;
            break;
        case VX_NETCOMM_PROTOCOL_WIFI:
            // A server reads no wifi frames: what it buffers is dropped.
            if (!client)
                return -1;
            result =
                vx_netcomm_prt_unpack_wifi_data(bytes, available, &msgId, &payload, &payloadLen);
            event = VX_NETCOMM_EVENT_RESPONSE;
            break;
        default:
            return -1;
    }
    // Message id 0 suppresses the event whatever the protocol, so the caller skips such a frame's
    // bytes without delivering it.
    frame->event = static_cast<_VX_NETCOMM_EVENT>(msgId != 0 ? event : 0);
    frame->msgId = msgId;
    frame->payload = payload;
    frame->payloadLen = payloadLen;
    return result;
}

}  // namespace

// All or nothing: when the bytes do not fit, nothing is copied and the count stays as it was.
bool vx_netcomm_stream_append(uint8_t* buffer, int32_t* buffered, const uint8_t* bytes,
                              uint32_t length)
{
    const uint32_t held = static_cast<uint32_t>(*buffered);
    // The sum is taken in 64 bits, as a huge length could wrap a 32-bit sum and pass the check.
    // Filling the buffer exactly is allowed.
    if (held + static_cast<uint64_t>(length) > VX_NETCOMM_MAX_FRAME_SIZE) {
        VX_LOG(kLogger, VX_LOG_ERROR, "buffer is full!!!");
        return false;
    }
    memcpy(buffer + held, bytes, length);
    *buffered = static_cast<int32_t>(held + length);
    return true;
}

// Delivers the complete frames in order, then moves the rest to the front for the next append.
// With 100 bytes held and two frames of 40, start reaches 80 and the last 20 bytes move to offset
// 0.
void vx_netcomm_stream_cut(uint8_t* buffer, int32_t* buffered, uint32_t protocol, bool client,
                           vx_netcomm_deliver_t deliver, vx_netcomm_running_t running,
                           void* context)
{
    uint32_t start = 0;
    // The count is read once and written back only at the end, so the callbacks must not append to
    // this buffer.
    uint32_t held = static_cast<uint32_t>(*buffered);
    // Asked before each frame, so once a callback stops the session, the frames after it stay
    // buffered.
    while (start < held && running(context)) {
        vx_netcomm_cut_frame frame{};
        const int result = UnpackOne(buffer + start, held - start, protocol, client, &frame);
        // A negative result gives no length to skip by, so everything held is discarded.
        if (result < 0) {
            start = held;
            break;
        }
        // Zero means the frame is still incomplete; its bytes wait for more.
        if (result == 0)
            break;
        // The payload points into the buffer and the move below overwrites it, so the receiver
        // must copy what it keeps.
        if (frame.event != 0)
            deliver(frame, context);
        start += static_cast<uint32_t>(result);
    }
    // Keeps held - start from wrapping below zero when an unpacker reports more bytes than it was
    // given.
    if (start > held)
        start = held;
    if (start > 0)
        memmove(buffer, buffer + start, held - start);
    *buffered = static_cast<int32_t>(held - start);
}

// Takes one frame from the datagram's start and ignores what follows it. The payload points into
// the datagram, so the frame is usable only as long as those bytes are.
bool vx_netcomm_datagram_unpack(const uint8_t* datagram, uint32_t length, uint32_t protocol,
                                vx_netcomm_cut_frame* frame)
{
    uint32_t msgId = 0;
    const uint8_t* payload = nullptr;
    uint32_t payloadLen = 0;
    int result = -1;
    if (protocol == VX_NETCOMM_PROTOCOL_GENERIC) {
        uint8_t kind = 0;
        result = vx_netcomm_prt_unpack_data(datagram, length, &msgId, &payload, &payloadLen, &kind);
    } else if (protocol == VX_NETCOMM_PROTOCOL_PHONECTRL ||
               protocol == VX_NETCOMM_PROTOCOL_UPGRADE) {
        result =
            vx_netcomm_prt_unpack_phonectrldata(datagram, length, &msgId, &payload, &payloadLen);
    }
    // Unlike in a stream, 0 is a failure here, since no later bytes can complete a datagram. Other
    // protocols keep the initial -1 and end here too, with the caller's frame untouched.
    if (result <= 0 || msgId == 0)
        return false;
    frame->event = VX_NETCOMM_EVENT_REQUEST;
    frame->msgId = msgId;
    frame->payload = payload;
    frame->payloadLen = payloadLen;
    return true;
}
