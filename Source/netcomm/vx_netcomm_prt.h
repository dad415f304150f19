#ifndef VX_NETCOMM_PRT_H
#define VX_NETCOMM_PRT_H

#include <stddef.h>
#include <stdint.h>

// The five framings of the control messages: each wraps one message (an id and a payload) in a
// header of its own. A packer writes the header and the payload into the caller's buffer; an
// unpacker recognises one frame at the start of the caller's buffer and points into it (no copy).
// Nothing allocates, nothing is locked. The state: one process-wide sequence counter for each
// of generic, hip, phonectrl and wifi, an atomic that starts at 0 with the process (a packer
// writes the counter's value and advances it, hip only when it packs a request; no unpacker
// reads the sequence), and, per thread, how far the upgrade unpacker's current run of junk
// bytes has been logged. Each framing logs under its own logger ("sys.netcommprt<framing>").
//
//   framing    header  multi-byte fields  id bits  sequence   carries
//   generic    16      big-endian         16       all        transmitter-receiver TCP sessions
//   hip        32      little-endian      16       requests   local IPC; those sessions' UDP
//   phonectrl  19      little-endian      8        all        the phone app; upload datagrams
//   upgrade    60      little-endian      8        none       firmware upload over TCP
//   wifi       19      length big-endian  8        all        instances of protocol 3
//
// No frame is larger than VX_NETCOMM_MAX_FRAME_SIZE, the size of a session's receive and send
// buffers; the caller keeps the frames it packs within it.
//
// Unpackers take (frame, bytes available, out id, out payload, out payload length[, out type or
// kind]) and return:
//   -1  bad arguments (a null pointer, logged "bad param"), or a header that is no frame the
//       caller can take: for generic and hip a wrong magic; for generic, hip, phonectrl and wifi
//       a declared length that could never fit the buffer. The caller discards what it buffered.
//    0  not complete yet (the header included): the caller keeps the bytes and waits for more.
//   >0  the number of bytes the frame occupies, which the caller removes from the front of its
//       buffer. A frame that yields no message id (upgrade: junk or a bad checksum) is dropped.
// The outputs are written only as each function says; the caller clears the id before each call.

#define VX_NETCOMM_MAX_FRAME_SIZE 30720

#define VX_NETCOMM_GENERIC_HEADER_SIZE 16
#define VX_NETCOMM_HIP_HEADER_SIZE 32
#define VX_NETCOMM_PHONECTRL_HEADER_SIZE 19
#define VX_NETCOMM_UPGRADE_HEADER_SIZE 60
#define VX_NETCOMM_WIFI_HEADER_SIZE 19

// A wifi frame carries at most this many payload bytes; the packer cuts a longer payload.
#define VX_NETCOMM_WIFI_MAX_PAYLOAD 1460

// Bytes of the tag block of a send descriptor; phonectrl and wifi carry its first 8.
#define VX_NETCOMM_TAG_SIZE 12

// What a user of the control-protocol library hands over to send one message.
typedef struct vx_netcomm_msg {
    void* pSession;          // the session handle the library gave with an event
    uint32_t u32MsgId;       // generic and hip send the low 16 bits, the others the low 8
    uint8_t u8Kind;          // generic only: 0 request, 1 response
    const void* pPayload;    // message body, may be null when u32PayloadLen is 0
    uint32_t u32PayloadLen;  // bytes of the body
    uint8_t au8Tag[VX_NETCOMM_TAG_SIZE];  // opaque, carried in phonectrl, wifi and upgrade headers
    uint8_t u8Flag;                       // carried in phonectrl, wifi and upgrade headers
} vx_netcomm_msg_t;

// Generic: 0xAA 0xBB, sequence, type (0 request, 1 response; low 4 bits), 0, payload length + 2,
// extension length 0, four zero bytes, message id, payload. Returns payload length + 16, or 0
// (nothing written, the counter unchanged) when the frame would be longer than the buffer's
// VX_NETCOMM_MAX_FRAME_SIZE, or -1 for a null buffer or a null payload with a non-zero length.
int vx_netcomm_prt_pack_generic_data(uint8_t* buffer, uint16_t msgId, const void* payload,
                                     uint32_t payloadLen, uint8_t type);
// Takes the type from the low 4 bits of byte 4. -1 for a wrong magic, a non-zero byte 5 or a
// length field below 2 ("bad msg, not the generic msg hdr"), or a frame longer than the buffer.
int vx_netcomm_prt_unpack_generic_data(const uint8_t* frame, uint32_t available, uint32_t* msgId,
                                       const uint8_t** payload, uint32_t* payloadLen,
                                       uint8_t* type);

// Hip: 'D' 'U' 1, 0x40 for a request (kind 1) or 0x80 for a response (any other kind), id,
// sequence (the counter's low 16 bits in a request, 0 in a response), payload length, the block
// (at most 18 bytes, zero when none) and the payload. The payload and its length field are
// written only when both the payload and its length are non-zero. Returns payload length + 32;
// -1 for a null buffer, a null payload with a non-zero length, or a block that is longer than
// 18 bytes or null with a non-zero length.
int vx_netcomm_prt_pack_data(uint8_t* buffer, uint32_t msgId, const void* payload,
                             uint32_t payloadLen, uint8_t kind, const void* block,
                             uint32_t blockLen);
// Kind 1 when byte 3 marks a request, else 0 when it marks a response; with neither mark the
// kind is not written. -1 for a wrong magic ("bad msg, not the hip msg hdr") or a frame longer
// than the buffer.
int vx_netcomm_prt_unpack_data(const uint8_t* frame, uint32_t available, uint32_t* msgId,
                               const uint8_t** payload, uint32_t* payloadLen, uint8_t* kind);

// Phonectrl: 0x03, id, payload length (32 bits), flag, the first 8 tag bytes, sequence, payload.
// Returns payload length + 19; -1 for a null buffer or tag, or a null payload with a non-zero
// length.
int vx_netcomm_prt_pack_phonectrldata(uint8_t* buffer, uint32_t msgId, const void* payload,
                                      uint32_t payloadLen, const uint8_t* tag, uint8_t flag);
// Checks no magic byte. -1 for a frame longer than the buffer.
int vx_netcomm_prt_unpack_phonectrldata(const uint8_t* frame, uint32_t available, uint32_t* msgId,
                                        const uint8_t** payload, uint32_t* payloadLen);

// Upgrade: "HIP.", the 12 tag bytes, flag, id at 20, 1 at 21, payload length (16 bits) at 25,
// the checksum at 59 (the XOR of bytes 0-58 and of the payload), payload at 60. Returns payload
// length + 60; -1 for a null buffer or tag, or a null payload with a non-zero length.
int vx_netcomm_prt_pack_upgradedata(uint8_t* buffer, uint32_t msgId, const void* payload,
                                    uint16_t payloadLen, const uint8_t* tag, uint8_t flag);
// Clears the payload outputs first. With fewer than 5 bytes: 0. When the bytes do not start with
// "HIP.": 1, so that the caller drops one byte and finds the next tag (one run of such bytes is
// logged once, with its length). With fewer than 60 bytes: 0. A declared frame longer than the
// buffer: 1 as well. Then the payload outputs are set; an incomplete frame gives 0, one whose
// checksum differs the frame's length without a message id, a good one its length and its id.
int vx_netcomm_prt_unpack_upgradedata(const uint8_t* frame, uint32_t available, uint32_t* msgId,
                                      const uint8_t** payload, uint32_t* payloadLen);

// Wifi: as phonectrl with 0x01 in front and the length big-endian; at most
// VX_NETCOMM_WIFI_MAX_PAYLOAD payload bytes are copied and counted in the length field. Returns
// the copied length + 19; -1 for a null buffer or tag, or a null payload with a non-zero length.
int vx_netcomm_prt_pack_wifi_data(uint8_t* buffer, uint32_t msgId, const void* payload,
                                  uint32_t payloadLen, const uint8_t* tag, uint8_t flag);
// Checks no magic byte. -1 for a frame longer than the buffer.
int vx_netcomm_prt_unpack_wifi_data(const uint8_t* frame, uint32_t available, uint32_t* msgId,
                                    const uint8_t** payload, uint32_t* payloadLen);

#endif
