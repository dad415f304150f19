#ifndef VX_TEST_FRAMINGCASES_H
#define VX_TEST_FRAMINGCASES_H

// The five control framings behind one face, for the tests that run the same case through each:
// what a frame's header holds where, and the firmware's packer and unpacker of the framing.

#include "vx_netcomm_prt.h"

#include "ByteIO.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxtest {

// Where a framing writes its sequence number (width 0: it has none).
struct SequenceField {
    size_t offset;
    size_t width;
    bool bigEndian;
};

// One message as a user of the library hands it over.
struct FramingMessage {
    uint32_t id;
    uint8_t kind;  // generic: its type; hip: 1 request, other values response
    uint8_t flag;
    std::vector<uint8_t> tag;  // 12 bytes
    std::vector<uint8_t> payload;
};

// What an unpacker handed back.
struct Unpacked {
    int result;
    uint32_t id;
    const uint8_t* payload;
    uint32_t payloadLen;
    uint8_t kind;  // generic: type; hip: kind; the others leave it
};

struct Framing {
    std::string name;
    size_t headerSize;
    SequenceField sequence;
    // How many bytes the longest frame's payload may have.
    size_t maxPayload;
    int (*pack)(uint8_t* buffer, const FramingMessage& message, const void* payload,
                uint32_t payloadLen);
    // Kind and id start as the given values, so that what an unpacker leaves shows.
    Unpacked (*unpack)(const uint8_t* frame, uint32_t available);
};

inline int PackGeneric(uint8_t* buffer, const FramingMessage& m, const void* payload,
                       uint32_t length)
{
    return vx_netcomm_prt_pack_generic_data(buffer, static_cast<uint16_t>(m.id), payload, length,
                                            m.kind);
}
inline int PackHip(uint8_t* buffer, const FramingMessage& m, const void* payload, uint32_t length)
{
    return vx_netcomm_prt_pack_data(buffer, m.id, payload, length, m.kind, nullptr, 0);
}
inline int PackPhonectrl(uint8_t* buffer, const FramingMessage& m, const void* payload,
                         uint32_t length)
{
    return vx_netcomm_prt_pack_phonectrldata(buffer, m.id, payload, length, m.tag.data(), m.flag);
}
inline int PackUpgrade(uint8_t* buffer, const FramingMessage& m, const void* payload,
                       uint32_t length)
{
    return vx_netcomm_prt_pack_upgradedata(buffer, m.id, payload, static_cast<uint16_t>(length),
                                           m.tag.data(), m.flag);
}
inline int PackWifi(uint8_t* buffer, const FramingMessage& m, const void* payload, uint32_t length)
{
    return vx_netcomm_prt_pack_wifi_data(buffer, m.id, payload, length, m.tag.data(), m.flag);
}

const uint8_t kUntouchedKind = 0x5A;

inline Unpacked UnpackGeneric(const uint8_t* frame, uint32_t available)
{
    Unpacked u{0, 0, nullptr, 0, kUntouchedKind};
    u.result = vx_netcomm_prt_unpack_generic_data(frame, available, &u.id, &u.payload,
                                                  &u.payloadLen, &u.kind);
    return u;
}
inline Unpacked UnpackHip(const uint8_t* frame, uint32_t available)
{
    Unpacked u{0, 0, nullptr, 0, kUntouchedKind};
    u.result =
        vx_netcomm_prt_unpack_data(frame, available, &u.id, &u.payload, &u.payloadLen, &u.kind);
    return u;
}
inline Unpacked UnpackPhonectrl(const uint8_t* frame, uint32_t available)
{
    Unpacked u{0, 0, nullptr, 0, kUntouchedKind};
    u.result =
        vx_netcomm_prt_unpack_phonectrldata(frame, available, &u.id, &u.payload, &u.payloadLen);
    return u;
}
inline Unpacked UnpackUpgrade(const uint8_t* frame, uint32_t available)
{
    Unpacked u{0, 0, nullptr, 0, kUntouchedKind};
    u.result =
        vx_netcomm_prt_unpack_upgradedata(frame, available, &u.id, &u.payload, &u.payloadLen);
    return u;
}
inline Unpacked UnpackWifi(const uint8_t* frame, uint32_t available)
{
    Unpacked u{0, 0, nullptr, 0, kUntouchedKind};
    u.result = vx_netcomm_prt_unpack_wifi_data(frame, available, &u.id, &u.payload, &u.payloadLen);
    return u;
}

// The five framings, in protocol order, hip last; the largest payload of each is what a
// 30720-byte frame holds (upgrade: its 16-bit length field allows more than the buffer; wifi:
// its cut).
inline const std::vector<Framing>& Framings()
{
    static const std::vector<Framing> framings = {
        {"generic", 16, {2, 2, true}, 30720 - 16, PackGeneric, UnpackGeneric},
        {"phonectrl", 19, {15, 4, false}, 30720 - 19, PackPhonectrl, UnpackPhonectrl},
        {"upgrade", 60, {0, 0, false}, 30720 - 60, PackUpgrade, UnpackUpgrade},
        {"wifi", 19, {15, 4, false}, 1460, PackWifi, UnpackWifi},
        {"hip", 32, {10, 2, false}, 30720 - 32, PackHip, UnpackHip},
    };
    return framings;
}

inline std::string FramingName(const Framing& framing)
{
    return framing.name;
}

// The sequence number a frame carries.
inline uint32_t SequenceOf(const uint8_t* frame, const SequenceField& field)
{
    if (field.width == 2)
        return field.bigEndian ? ByteReader<uint32_t, 2>::ReadBigEndian(frame + field.offset)
                               : ByteReader<uint32_t, 2>::ReadLittleEndian(frame + field.offset);
    return field.bigEndian ? ByteReader<uint32_t, 4>::ReadBigEndian(frame + field.offset)
                           : ByteReader<uint32_t, 4>::ReadLittleEndian(frame + field.offset);
}

// The hand-written frame with the sequence number a packer wrote in place of its zeros.
inline std::vector<uint8_t> WithSequence(std::vector<uint8_t> golden, const SequenceField& field,
                                         uint32_t sequence)
{
    if (field.width == 2 && field.bigEndian)
        ByteWriter<uint32_t, 2>::WriteBigEndian(golden.data() + field.offset, sequence);
    else if (field.width == 2)
        ByteWriter<uint32_t, 2>::WriteLittleEndian(golden.data() + field.offset, sequence);
    else if (field.width == 4)
        ByteWriter<uint32_t, 4>::WriteLittleEndian(golden.data() + field.offset, sequence);
    return golden;
}

// The tag block the session managers put in: 7 ASCII digits, NUL-padded.
inline std::vector<uint8_t> ManagerTag()
{
    return {'1', '2', '3', '4', '5', '6', '7', 0, 0, 0, 0, 0};
}

}  // namespace vxtest

#endif
