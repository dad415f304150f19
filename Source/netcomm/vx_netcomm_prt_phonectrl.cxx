// The phonectrl and wifi framings: one 19-byte header layout, told apart by the first byte and
// the byte order of the length field; wifi cuts the payload at 1460 bytes. Neither unpacker
// checks the first byte.
#include "vx_netcomm_prt.h"

#include "ByteIO.h"
#include "vx_log.h"
#include "vx_netcomm_prt_frame.h"

#include <securec.h>

#include <atomic>

namespace {

// The tag bytes that the header carries, of the descriptor's 12.
const uint32_t kTagBytes = 8;

// What differs between the two framings, so that one Pack and one Unpack serve both. The logger
// and the counter are part of it, which keeps log lines and sequence numbers of the two apart.
struct Layout {
    const char* logger;
    uint8_t firstByte;
    bool bigEndianLength;
    uint32_t maxPayload;  // a longer payload is cut
    std::atomic<uint32_t>* seq;
};

std::atomic<uint32_t> s_u32PhonectrlSeq{0};
std::atomic<uint32_t> s_u32WifiSeq{0};

// UINT32_MAX as the largest payload means that the cut in Pack never applies here.
const Layout kPhonectrl = {"sys.netcommprtphonectrl", 0x03, false, UINT32_MAX, &s_u32PhonectrlSeq};
const Layout kWifi = {"sys.netcommprtwifi", 0x01, true, VX_NETCOMM_WIFI_MAX_PAYLOAD, &s_u32WifiSeq};

// Only the length field varies in byte order; the sequence is little-endian in both framings.
void WriteLength(const Layout& layout, uint8_t* field, uint32_t length)
{
    if (layout.bigEndianLength)
        ByteWriter<uint32_t, 4>::WriteBigEndian(field, length);
    else
        ByteWriter<uint32_t, 4>::WriteLittleEndian(field, length);
}

// Must mirror WriteLength. Payload length 5 is stored as 05 00 00 00 for phonectrl and as 00 00 00
// 05 for wifi.
uint32_t ReadLength(const Layout& layout, const uint8_t* field)
{
    return layout.bigEndianLength ? ByteReader<uint32_t, 4>::ReadBigEndian(field)
                                  : ByteReader<uint32_t, 4>::ReadLittleEndian(field);
}

// Writes the header and the payload, cut to the layout's largest.
int Pack(const Layout& layout, uint8_t* buffer, uint32_t msgId, const void* payload,
         uint32_t payloadLen, const uint8_t* tag, uint8_t flag)
{
    // The tag is required even when the payload is empty, because its first 8 bytes are copied in
    // every case.
    if (buffer == nullptr || tag == nullptr ||
        !vx_netcomm_frame::PayloadReadable(payload, payloadLen)) {
        VX_LOG(layout.logger, VX_LOG_DEBUG, "bad param");
        return -1;
    }
    // The cut comes before the length is written, so header, copy and return value agree. A
    // 2000-byte wifi payload goes out as 1460 bytes and returns 1479; the caller can tell from the
    // result that 540 bytes were left out.
    if (payloadLen > layout.maxPayload)
        payloadLen = layout.maxPayload;
    buffer[0] = layout.firstByte;
    // Only the low 8 bits of the id travel: 0x121 arrives as 0x21.
    buffer[1] = static_cast<uint8_t>(msgId);
    WriteLength(layout, buffer + 2, payloadLen);
    buffer[6] = flag;
    memcpy_s(buffer + 7, kTagBytes, tag, kTagBytes);
    // Taken after the argument check, so a rejected call uses up no number.
    const uint32_t seq = layout.seq->fetch_add(1, std::memory_order_relaxed);
    ByteWriter<uint32_t, 4>::WriteLittleEndian(buffer + 15, seq);
    if (payloadLen > 0)
        memcpy_s(buffer + VX_NETCOMM_PHONECTRL_HEADER_SIZE, payloadLen, payload, payloadLen);
    return static_cast<int>(payloadLen + VX_NETCOMM_PHONECTRL_HEADER_SIZE);
}

int Unpack(const Layout& layout, const uint8_t* frame, uint32_t available, uint32_t* msgId,
           const uint8_t** payload, uint32_t* payloadLen)
{
    if (frame == nullptr || msgId == nullptr || payload == nullptr || payloadLen == nullptr) {
        VX_LOG(layout.logger, VX_LOG_DEBUG, "bad param");
        return -1;
    }
    // Both framings have a 19-byte header, so the phonectrl constant serves for wifi as well.
    if (available < VX_NETCOMM_PHONECTRL_HEADER_SIZE) {
        VX_LOG(layout.logger, VX_LOG_DEBUG, "data short!");
        return 0;
    }
    const uint32_t length = ReadLength(layout, frame + 2);
    // The length is a full 32-bit value from the wire. The check adds in 64 bits, so a value such
    // as 0xFFFFFFFF is rejected here instead of wrapping to a small frame length in the sum below.
    if (!vx_netcomm_frame::FitsBuffer(VX_NETCOMM_PHONECTRL_HEADER_SIZE, length)) {
        VX_LOG(layout.logger, VX_LOG_ERROR, "msg of %llu bytes can never fit the %d-byte buffer",
               static_cast<unsigned long long>(length) + VX_NETCOMM_PHONECTRL_HEADER_SIZE,
               VX_NETCOMM_MAX_FRAME_SIZE);
        return -1;
    }
    const uint32_t frameLen = length + VX_NETCOMM_PHONECTRL_HEADER_SIZE;
    // The outputs are still unwritten at this point, so a caller that gets 0 finds its variables
    // as it left them.
    if (available < frameLen) {
        VX_LOG(layout.logger, VX_LOG_DEBUG, "data short!");
        return 0;
    }
    *payload = frame + VX_NETCOMM_PHONECTRL_HEADER_SIZE;
    *payloadLen = length;
    *msgId = frame[1];
    return static_cast<int>(frameLen);
}

}  // namespace

// Sends the payload in full; keeping the frame within the session buffer is up to the caller.
int vx_netcomm_prt_pack_phonectrldata(uint8_t* buffer, uint32_t msgId, const void* payload,
                                      uint32_t payloadLen, const uint8_t* tag, uint8_t flag)
{
    return Pack(kPhonectrl, buffer, msgId, payload, payloadLen, tag, flag);
}

int vx_netcomm_prt_unpack_phonectrldata(const uint8_t* frame, uint32_t available, uint32_t* msgId,
                                        const uint8_t** payload, uint32_t* payloadLen)
{
    return Unpack(kPhonectrl, frame, available, msgId, payload, payloadLen);
}

int vx_netcomm_prt_pack_wifi_data(uint8_t* buffer, uint32_t msgId, const void* payload,
                                  uint32_t payloadLen, const uint8_t* tag, uint8_t flag)
{
    return Pack(kWifi, buffer, msgId, payload, payloadLen, tag, flag);
}

// The 1460-byte limit applies to packing only: a received wifi frame may declare up to 30720 - 19
// = 30701 payload bytes.
int vx_netcomm_prt_unpack_wifi_data(const uint8_t* frame, uint32_t available, uint32_t* msgId,
                                    const uint8_t** payload, uint32_t* payloadLen)
{
    return Unpack(kWifi, frame, available, msgId, payload, payloadLen);
}
