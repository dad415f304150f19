/*
 * Builds sample inputs for the broadcast link's parsers. Frames and retransmission requests go
 * through the production writers, while the two received radiotap headers are literal byte tables,
 * since they hold layouts the transmitter's own header does not. The seed functions at the end
 * combine these builders into named inputs for each parser. The results own their bytes and no
 * state is kept between calls.
 */
#include "MediatransSamples.h"

#include "ByteIO.h"

#include <cstring>

namespace samples {

Bytes payload(size_t n)
{
    Bytes bytes(n);
    // The factor 7 is odd, so 256 consecutive bytes all differ and a shifted or swapped piece
    // shows; byte 36 is 255 and byte 37 wraps to 6.
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

Bytes frame(const RadiotapHeader_& radiotap, const IEEE80211Header_& ieee80211,
            uint16_t frameCounter, uint64_t blockIndex, uint8_t fragmentIndex, const Bytes& payload)
{
    // The fragment only points at the caller's payload, which must stay alive until the write
    // below. Its length field has 16 bits, so payloads must not exceed 65535 bytes.
    WifiFragmentInfo fragment;
    fragment.u64BlockIndex = blockIndex;
    fragment.u8FragmentIndex = fragmentIndex;
    fragment.pPayload = payload.data();
    fragment.u16Length = static_cast<uint16_t>(payload.size());
    Bytes bytes(WifiFrameLength(payload.size()));
    int length =
        WifiWriteFrame(bytes.data(), bytes.size(), radiotap, ieee80211, frameCounter, fragment);
    // Trims the buffer to what was written; a negative result from the writer becomes an empty
    // vector, which callers can test for.
    bytes.resize(length < 0 ? 0 : static_cast<size_t>(length));
    return bytes;
}

Bytes keepAlive(const RadiotapHeader_& radiotap, const IEEE80211Header_& ieee80211,
                uint16_t frameCounter)
{
    Bytes bytes(kWifiFrameHeaderSize);
    int length = WifiWriteKeepAlive(bytes.data(), bytes.size(), radiotap, ieee80211, frameCounter);
    bytes.resize(length < 0 ? 0 : static_cast<size_t>(length));
    return bytes;
}

RadiotapHeader_ configuredRadiotap(int mcs)
{
    RadiotapHeader_ radiotap;
    radiotap.SetLink(40, false, true, mcs);
    return radiotap;
}

Bytes capturedRadiotap()
{
    // Three present words follow the 4-byte start, so the fields begin at offset 16, which suits
    // the 8-byte TSFT. The padding at 31 puts the 16-bit receive flags on an even offset. Signals
    // are signed bytes: 0xc4 is 196 - 256 = -60. Adding or removing a field means changing the
    // length 0x26 too.
    return {
        0x00, 0x00, 0x26, 0x00,                          // version, pad, length 38
        0x2f, 0x40, 0x00, 0xa0,                          // 0-3, 5, 14; radiotap ns; ext
        0x20, 0x08, 0x00, 0xa0,                          // 5, 11; radiotap ns; ext
        0x20, 0x08, 0x00, 0x00,                          // 5, 11
        0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,  // 16: TSFT
        0x00,                                            // 24: flags: none
        0x0c,                                            // 25: rate 6 Mbit/s
        0x6c, 0x09, 0xc0, 0x00,                          // 26: channel 2412 MHz, 2 GHz OFDM
        0xc4,                                            // 30: signal -60 dBm
        0x00,                                            // 31: alignment
        0x00, 0x00,                                      // 32: receive flags
        0xc2, 0x00,                                      // 34: signal -62 dBm, antenna 0
        0xc6, 0x01,                                      // 36: signal -58 dBm, antenna 1
    };
}

Bytes vendorRadiotap()
{
    // The vendor item ends its 6-byte head with the data length, 04 00, which lets a parser that
    // does not know the vendor step from offset 24 to the signal at 28.
    return {
        0x00, 0x00, 0x1d, 0x00,              // version, pad, length 29
        0x02, 0x00, 0x00, 0xc0,              // flags; vendor ns; ext
        0x01, 0x00, 0x00, 0xa0,              // vendor field 0; radiotap ns; ext
        0x20, 0x00, 0x00, 0x00,              // signal
        0x00,                                // 16: flags
        0x00,                                // 17: alignment
        0x00, 0x11, 0x22, 0x03, 0x04, 0x00,  // 18: OUI, sub-namespace, 4 data bytes
        0xde, 0xad, 0xbe, 0xef,              // 24: vendor data
        0xc4,                                // 28: signal -60 dBm
    };
}

Bytes capturedFrame()
{
    Bytes bytes = capturedRadiotap();
    Bytes injected = frame(RadiotapHeader_(), IEEE80211Header_(), 7, 1, 2, payload(40));
    // Replaces the injected radiotap header by skipping its fixed size, so the frame built above
    // must be at least that long.
    bytes.insert(bytes.end(), injected.begin() + sizeof(RadiotapHeader_), injected.end());
    return bytes;
}

Bytes nackRequest(uint16_t sequence, const NackInfo& body, uint16_t extensionLength)
{
    MessageHeader header;
    header.u8FirstMarker = kMessageFirstMarker;
    header.u8SecondMarker = kMessageSecondMarker;
    header.u16Sequence = sequence;
    // Covers the 2-byte type and the body, not the extension, which has its own length field.
    header.u16Length = sizeof(uint16_t) + kNackInfoSize;
    header.u16ExtensionLength = extensionLength;
    // The extension length must be set before BodyOffset is asked for. Nothing below writes the
    // extension, so the zero fill supplies its bytes.
    Bytes bytes(header.BodyOffset() + kNackInfoSize, 0);
    header.Serialize(bytes.data(), kMessageHeaderSize);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(bytes.data() + kMessageTypeOffset, kMessageTypeNack);
    body.Serialize(bytes.data() + header.BodyOffset());
    return bytes;
}

namespace {

NackInfo sampleNack()
{
    NackInfo nack;
    nack.u64BlockIndex = 5;
    nack.u32Count = 3;
    nack.u8Attempt = 1;
    const uint8_t address[4] = {192, 168, 219, 20};
    // Copied octet by octet, so the order does not depend on the host's endianness.
    std::memcpy(nack.au8Address, address, sizeof(address));
    nack.s8Signal = -60;
    return nack;
}

}  // namespace

std::vector<NamedBytes> radiotapSeeds()
{
    const RadiotapHeader_ injected = configuredRadiotap(12);
    // Views the header object's own memory as its on-air bytes; the vector below copies them
    // before the local goes away.
    const auto* first = reinterpret_cast<const uint8_t*>(&injected);
    return {
        {"injected", Bytes(first, first + sizeof(injected))},
        {"captured", capturedRadiotap()},
        {"vendor", vendorRadiotap()},
    };
}

std::vector<NamedBytes> frameSeeds()
{
    // Data and parity share block 1 with fragment indexes 0 and 8, audio uses block 0, and the
    // captured frame brings a longer radiotap header, so the 802.11 header starts at a different
    // offset.
    const IEEE80211Header_ ieee80211;
    return {
        {"data", frame(configuredRadiotap(2), ieee80211, 0, 1, 0, payload(1472))},
        {"parity", frame(configuredRadiotap(2), ieee80211, 11, 1, 8, payload(1534))},
        {"audio", frame(configuredRadiotap(2), ieee80211, 12, 0, 0, payload(40))},
        {"keepalive", keepAlive(configuredRadiotap(2), ieee80211, 13)},
        {"captured", capturedFrame()},
    };
}

std::vector<NamedBytes> messageSeeds()
{
    // The second request moves the body 4 bytes further on while its length field stays the same.
    return {
        {"request", nackRequest(1, sampleNack())},
        {"extension", nackRequest(2, sampleNack(), 4)},
    };
}

}  // namespace samples
