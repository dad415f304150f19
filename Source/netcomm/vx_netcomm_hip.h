#ifndef VX_NETCOMM_HIP_H
#define VX_NETCOMM_HIP_H

// The fixed binary bodies of the transmitter-receiver messages, as older peers send them.
//
// A record is the body's bytes, exactly as many as the record's size, with typed fields at fixed
// offsets: multi-byte integers little-endian, texts NUL-terminated within their field unless
// they fill it. A record read from a body takes the body's first bytes; what the body lacks is
// zero, what it has beyond the record is not read. The transmitter answers a binary request
// with the request's own record, its answer fields overwritten, so every byte that no field
// names travels back as it came.
//
//   rec.Load(body, length);
//   uint32_t channel = rec.Get(_vx_hip_keepalive::kChannel);
//   rec.Set(_vx_hip_keepalive::kChannel, 149u);
//   rec.SetText(_vx_hip_keepalive::kMac, "001A2B3C4D5E");
//   send(rec.Data(), rec.kSize);

#include "ByteIO.h"
#include "vx_chnlist.h"
#include "vx_input_info.h"

#include <stdint.h>

#include <string>

// An integer field: its type and its offset from the record's start.
template <typename T>
struct vx_hip_int {
    uint32_t u32Offset;
};

// A text field: offset and width in bytes.
struct vx_hip_text {
    uint32_t u32Offset;
    uint32_t u32Width;
};

// A channel list field (`_vx_chnlist_info`, 120 bytes).
struct vx_hip_chnlist {
    uint32_t u32Offset;
};

#define VX_HIP_CHNLIST_SIZE 120

template <uint32_t N>
class vx_hip_record {
public:
    static constexpr uint32_t kSize = N;

    vx_hip_record() : m_au8Bytes{} {}

    // Takes the body's first kSize bytes; the bytes it lacks are zero.
    void Load(const void* pBody, uint32_t u32Len)
    {
        const uint8_t* pu8Body = static_cast<const uint8_t*>(pBody);
        for (uint32_t i = 0; i < N; ++i)
            m_au8Bytes[i] = pu8Body != nullptr && i < u32Len ? pu8Body[i] : 0;
    }
    const uint8_t* Data() const { return m_au8Bytes; }
    uint8_t* Data() { return m_au8Bytes; }

    template <typename T>
    T Get(vx_hip_int<T> field) const
    {
        return ByteReader<T, sizeof(T)>::ReadLittleEndian(m_au8Bytes + field.u32Offset);
    }
    template <typename T, typename V>
    void Set(vx_hip_int<T> field, V value)
    {
        ByteWriter<T, sizeof(T)>::WriteLittleEndian(m_au8Bytes + field.u32Offset,
                                                    static_cast<T>(value));
    }

    // The field's text: up to its first NUL, all of it when it has none.
    std::string GetText(vx_hip_text field) const
    {
        const char* p = reinterpret_cast<const char*>(m_au8Bytes + field.u32Offset);
        uint32_t len = 0;
        while (len < field.u32Width && p[len] != '\0')
            ++len;
        return std::string(p, len);
    }
    // Writes the text cut to the field's width; the rest of the field is zero.
    void SetText(vx_hip_text field, const std::string& text)
    {
        for (uint32_t i = 0; i < field.u32Width; ++i)
            m_au8Bytes[field.u32Offset + i] = i < text.size() ? uint8_t(text[i]) : 0;
    }

    // The channel list as it lies in the record: country, count, 28 channels.
    _vx_chnlist_info GetChnList(vx_hip_chnlist field) const
    {
        _vx_chnlist_info stList{};
        const uint8_t* p = m_au8Bytes + field.u32Offset;
        for (int i = 0; i < 4; ++i)
            stList.country[i] = char(p[i]);
        stList.chnum = ByteReader<int32_t, 4>::ReadLittleEndian(p + 4);
        for (int i = 0; i < 28; ++i)
            stList.chnlist[i] = ByteReader<int32_t, 4>::ReadLittleEndian(p + 8 + 4 * i);
        return stList;
    }
    void SetChnList(vx_hip_chnlist field, const _vx_chnlist_info& stList)
    {
        uint8_t* p = m_au8Bytes + field.u32Offset;
        for (int i = 0; i < 4; ++i)
            p[i] = uint8_t(stList.country[i]);
        ByteWriter<int32_t, 4>::WriteLittleEndian(p + 4, stList.chnum);
        for (int i = 0; i < 28; ++i)
            ByteWriter<int32_t, 4>::WriteLittleEndian(p + 8 + 4 * i, stList.chnlist[i]);
    }

protected:
    // Whether a field lies within the record (the records check each of theirs).
    template <typename T>
    static constexpr bool Fits(vx_hip_int<T> field)
    {
        return field.u32Offset + sizeof(T) <= N;
    }
    static constexpr bool Fits(vx_hip_text field) { return field.u32Offset + field.u32Width <= N; }
    static constexpr bool Fits(vx_hip_chnlist field)
    {
        return field.u32Offset + VX_HIP_CHNLIST_SIZE <= N;
    }

private:
    uint8_t m_au8Bytes[N];
};

// Login request and answer (0x21).
class _vx_hip_login : public vx_hip_record<203> {
public:
    static constexpr vx_hip_int<uint8_t> kStatus{0};  // answer: 0 accepted, 1 refused
    static constexpr vx_hip_int<uint8_t> kProductType{1};
    static constexpr vx_hip_int<uint8_t> kDevNo{2};  // 0xFF on the 5 GHz link
    static constexpr vx_hip_text kAddr{3, 32};       // the receiver's address, echoed
    static constexpr vx_hip_text kMac{35, 16};       // request: receiver's; answer: transmitter's
    static constexpr vx_hip_text kSerial{51, 8};     // the transmitter's serial number
    static constexpr vx_hip_int<uint32_t> kVidSrcStatus{59};
    static constexpr vx_hip_int<uint32_t> kViMode{63};  // VX_VI_MODE_E
    // The 5 GHz channel list of the answer; receivers read its first 104 bytes (24 channels).
    static constexpr vx_hip_chnlist kChnList{67};
    // Request only, inside the channel list's area, which a request leaves empty.
    static constexpr vx_hip_int<uint8_t> kEnableSendStreamBy2_4G{171};
    static constexpr vx_hip_int<int8_t> kGroupId{172};
    static_assert(Fits(kChnList) && 67 + VX_HIP_CHNLIST_SIZE + 16 == kSize, "16 unused at 187");
};
static_assert(sizeof(_vx_hip_login) == 203, "the login record is 203 bytes");

// Keepalive request and answer (0x22).
class _vx_hip_keepalive : public vx_hip_record<266> {
public:
    static constexpr vx_hip_int<uint32_t> kVidSrcStatus{0};
    static constexpr vx_hip_int<uint32_t> kChannel{4};  // request: receiver's; answer: 5 GHz
    static constexpr vx_hip_int<uint32_t> kSceneMode{8};
    static constexpr vx_hip_int<uint8_t> kClearLastFrame{12};  // the codec's setting itself
    static constexpr vx_hip_int<uint32_t> kViMode{13};
    static constexpr vx_hip_int<uint32_t> kMcs{17};
    static constexpr vx_hip_int<int8_t> kGroupId{21};
    static constexpr vx_hip_chnlist kChnList{22};
    // 32 unused at 142; a float at 174 that the transmitter does not read.
    static constexpr vx_hip_int<int32_t> kWifiSignal2_4{178};  // dBm
    static constexpr vx_hip_int<int32_t> kWifiSignal5{182};    // dBm
    static constexpr vx_hip_int<uint32_t> kTransMode{194};     // 2.4 GHz answer
    // Request: the receiver's MAC; 2.4 GHz broadcast answer: the transmitter's 5 GHz MAC.
    static constexpr vx_hip_text kMac{198, 16};
    static constexpr vx_hip_text kSsid{214, 12};    // 2.4 GHz unicast answer
    static constexpr vx_hip_text kPasswd{226, 16};  // 2.4 GHz unicast answer; never logged
    static constexpr vx_hip_int<uint8_t> kColorSpace{242};
    static constexpr vx_hip_int<uint8_t> kQuantizationRange{243};
    static constexpr vx_hip_int<uint8_t> kAutoChangeChnStatus{244};
    static constexpr vx_hip_int<uint8_t> kProductType{246};
    static constexpr vx_hip_int<uint8_t> kBindSwitch{247};
    static constexpr vx_hip_int<uint8_t> kDeviceType{248};  // the sender's device type
    static_assert(Fits(kDeviceType) && 249 + 17 == kSize, "17 unused at 249");
};
static_assert(sizeof(_vx_hip_keepalive) == 266, "the keepalive record is 266 bytes");

// Stream request and answer (0x2A).
class vx_hip_req_stream : public vx_hip_record<90> {
public:
    static constexpr vx_hip_int<uint8_t> kStatus{0};  // answer: 0 granted, 1 refused
    static constexpr vx_hip_int<int8_t> kGroupId{1};
    static constexpr vx_hip_int<uint32_t> kSinkKind{2};  // receivers send 0
    static constexpr vx_hip_int<uint32_t> kDevNo{6};
    static constexpr vx_hip_text kAddr5G{10, 16};
    static constexpr vx_hip_int<uint16_t> kPort5G{26};
    static constexpr vx_hip_text kAddr24G{28, 16};
    static constexpr vx_hip_int<uint16_t> kPort24G{44};
    static constexpr vx_hip_text kMac{46, 16};     // request: receiver's; answer: transmitter's
    static constexpr vx_hip_text kSsid{62, 12};    // granted answer
    static constexpr vx_hip_text kPasswd{74, 16};  // granted answer; never logged
    static_assert(Fits(kPasswd) && 74 + 16 == kSize, "the pass phrase ends the record");
};
static_assert(sizeof(vx_hip_req_stream) == 90, "the stream request record is 90 bytes");

// Set-channel request of a receiver (0x18).
class _vx_hip_setchannel : public vx_hip_record<37> {
public:
    static constexpr vx_hip_int<uint32_t> kChannel{1};
    static_assert(Fits(kChannel), "the channel lies within the record");
};
static_assert(sizeof(_vx_hip_setchannel) == 37, "the set-channel record is 37 bytes");

// Set-channel request of the transmitter on the 2.4 GHz link (0x18): the channel alone.
class _vx_hip_channel : public vx_hip_record<4> {
public:
    static constexpr vx_hip_int<uint32_t> kChannel{0};
    static_assert(Fits(kChannel), "the channel is the record");
};
static_assert(sizeof(_vx_hip_channel) == 4, "the transmitter's set-channel body is 4 bytes");

// Version answer of a receiver (0x61).
class _vx_hip_version : public vx_hip_record<25> {
public:
    static constexpr vx_hip_int<uint8_t> kProductId{0};  // receivers send 51
    static constexpr vx_hip_text kSoftVersion{1, 12};
    static constexpr vx_hip_text kHardVersion{13, 12};
    static_assert(Fits(kHardVersion) && 13 + 12 == kSize, "the hardware version ends it");
};
static_assert(sizeof(_vx_hip_version) == 25, "the version record is 25 bytes");

// Version request of a 2.4 GHz receiver (0xFFFF): 0x100 and 1, the rest zero.
class _vx_hip_version_req : public vx_hip_record<40> {
public:
    static constexpr vx_hip_int<uint32_t> kWord0{0};
    static constexpr vx_hip_int<uint32_t> kWord1{4};
    static constexpr uint32_t kWord0Value = 0x100;
    static constexpr uint32_t kWord1Value = 1;
    static_assert(Fits(kWord1), "both words lie within the record");

    _vx_hip_version_req()
    {
        Set(kWord0, kWord0Value);
        Set(kWord1, kWord1Value);
    }
};
static_assert(sizeof(_vx_hip_version_req) == 40, "the version request record is 40 bytes");

// Transport mode change (0x5D).
class _vx_hip_transmode : public vx_hip_record<48> {
public:
    static constexpr vx_hip_int<int32_t> kTransMode{0};  // 0 unicast, otherwise broadcast
    static constexpr vx_hip_text kMac{4, 16};            // broadcast: the 5 GHz MAC
    static constexpr vx_hip_text kSsid{20, 12};          // unicast
    static constexpr vx_hip_text kPasswd{32, 16};        // unicast; never logged
    static_assert(Fits(kPasswd) && 32 + 16 == kSize, "the pass phrase ends the record");
};
static_assert(sizeof(_vx_hip_transmode) == 48, "the transport mode record is 48 bytes");

// Record-trigger state (0x2D).
class _vx_hip_trigger : public vx_hip_record<26> {
public:
    static constexpr vx_hip_int<uint8_t> kSource{0};  // low byte of the video source status
    static constexpr vx_hip_int<uint8_t> kTrigger{1};
    static constexpr uint32_t kInfoframeOffset = 2;  // 24 bytes: zero without an HDMI source
    static_assert(kInfoframeOffset + sizeof(_vx_vendor_specific_infoframe) == kSize,
                  "the infoframe ends the record");

    _vx_vendor_specific_infoframe GetInfoframe() const
    {
        _vx_vendor_specific_infoframe stInfoframe{};
        const uint8_t* p = Data() + kInfoframeOffset;
        stInfoframe.u8Header = p[0];
        for (int i = 0; i < 3; ++i)
            stInfoframe.au8Oui[i] = p[1 + i];
        for (int i = 0; i < 20; ++i)
            stInfoframe.au8Payload[i] = p[4 + i];
        return stInfoframe;
    }
    void SetInfoframe(const _vx_vendor_specific_infoframe& stInfoframe)
    {
        uint8_t* p = Data() + kInfoframeOffset;
        p[0] = stInfoframe.u8Header;
        for (int i = 0; i < 3; ++i)
            p[1 + i] = stInfoframe.au8Oui[i];
        for (int i = 0; i < 20; ++i)
            p[4 + i] = stInfoframe.au8Payload[i];
    }
};
static_assert(sizeof(_vx_hip_trigger) == 26, "the trigger record is 26 bytes");

#endif
