#ifndef VX_WIFI_FRAME_H
#define VX_WIFI_FRAME_H

#include <cstddef>
#include <cstdint>

// The raw 802.11 frame of the broadcast link, as the transmitter injects it on its monitor
// interface and the receivers capture it.
//
//   offset  0  RadiotapHeader_   22 bytes  (for injection: transmit flags and VHT fields)
//   offset 22  IEEE80211Header_  24 bytes  (data frame, To-DS, broadcast; sequence control)
//   offset 46  reserved           4 bytes  (zero)
//   offset 50  WifiBlockHeader_   9 bytes  (packet type 1; BE (block index << 8) + fragment)
//   offset 59  WifiPacketHeader_  3 bytes  (flags 0; BE payload length n)
//   offset 62  payload            n bytes
//
// Bytes 50 onward (12 + n) are the "fragment": the content of an erasure codeword and, alone,
// the datagram that carries a retransmitted fragment by UDP. Fragments 0 to 7 of a block carry
// media pieces, 8 to 19 the parity codewords; block 0 carries frames outside the erasure code
// (audio pieces and the keep-alive frame, fragment 0).
//
// Each record is kept in memory exactly in its on-air byte order, without gaps (byte arrays
// only, so no padding on any build); multi-byte fields are written and read through ByteWriter
// and ByteReader with the byte order the layout names.

constexpr size_t kWifiFramePrefixSize = 50;     // radiotap, 802.11 header, reserved bytes
constexpr size_t kWifiFragmentHeaderSize = 12;  // block header and packet header
constexpr size_t kWifiFrameHeaderSize = kWifiFramePrefixSize + kWifiFragmentHeaderSize;
constexpr uint8_t kWifiPacketType = 1;
constexpr int kWifiMaxMcs = 19;  // MCS numbers 0 to 9: one stream; 10 to 19: two

// Radiotap header handed to the driver with each injected frame: present fields transmit
// flags (no acknowledgement expected) and VHT (one user). A new header announces 40 MHz, STBC,
// MCS 2 on one stream, no LDPC.
struct RadiotapHeader_ {
    uint8_t u8Version{};
    uint8_t u8Pad{};
    uint8_t au8Length[2]{};    // LE, 22
    uint8_t au8Present[4]{};   // LE, 0x00208000
    uint8_t au8TxFlags[2]{};   // LE, 0x0008
    uint8_t au8VhtKnown[2]{};  // LE
    uint8_t u8VhtFlags{};
    uint8_t u8VhtBandwidth{};   // 0: 20 MHz, 1: 40 MHz
    uint8_t au8VhtMcsNss[4]{};  // per user: MCS index × 16 + spatial streams
    uint8_t u8VhtCoding{};      // bit 0: LDPC for user 0
    uint8_t u8VhtGroupId{};
    uint8_t au8VhtPartialAid[2]{};  // LE

    RadiotapHeader_();

    // Sets the MCS byte of user 0 from an MCS number: 0 to 9 is that MCS on one stream, 10 to
    // 19 is MCS - 10 on two streams. False (header unchanged) for any other number.
    bool SetMcs(int mcs);
    // Sets the link: bandwidth 20 or 40 MHz, short guard interval, STBC and MCS number (as
    // SetMcs); VHT known then says bandwidth known, plus guard interval and STBC known when
    // those are asked for, and the coding byte asks for LDPC. False (header unchanged) for an
    // MCS outside 0 to 19 or another bandwidth.
    bool SetLink(int bandwidthMHz, bool shortGuardInterval, bool stbc, int mcs);
};
static_assert(sizeof(RadiotapHeader_) == 22, "radiotap header of an injected frame");

// 802.11 MAC header: a data frame to the distribution system (frame control bytes 0x08 0x01),
// address 1 broadcast, addresses 2 and 3 the transmitter's (57:42:aa:bb:cc:dd in a new header,
// until the interface's own address is set).
struct IEEE80211Header_ {
    uint8_t au8FrameControl[2]{};
    uint8_t au8Duration[2]{};
    uint8_t au8Address1[6]{};
    uint8_t au8Address2[6]{};
    uint8_t au8Address3[6]{};
    uint8_t au8SequenceControl[2]{};  // LE: sequence number << 4 | fragment number

    IEEE80211Header_();

    // Addresses 2 and 3.
    void SetTransmitterAddress(const uint8_t address[6]);
    // Sequence control of the frame built with this frame counter: fragment number 0, sequence
    // number counter modulo 4096.
    void SetFrameCounter(uint16_t frameCounter);
    uint16_t SequenceNumber() const;
    uint8_t FragmentNumber() const;
};
static_assert(sizeof(IEEE80211Header_) == 24, "802.11 header of an injected frame");

struct WifiBlockHeader_ {
    uint8_t u8PacketType{};
    uint8_t au8Number[8]{};  // BE: (block index << 8) + fragment index

    WifiBlockHeader_(uint64_t blockIndex = 0, uint8_t fragmentIndex = 0);
    // The block index has 56 bits: the top 8 bits of a larger index are lost on the air.
    uint64_t BlockIndex() const;
    uint8_t FragmentIndex() const;
};
static_assert(sizeof(WifiBlockHeader_) == 9, "block header");

struct WifiPacketHeader_ {
    uint8_t u8Flags{};
    uint8_t au8Length[2]{};  // BE: payload length

    WifiPacketHeader_(uint8_t flags = 0, uint16_t length = 0);
    uint16_t Length() const;
};
static_assert(sizeof(WifiPacketHeader_) == 3, "packet header");

// One fragment as written or read: its headers' fields and its payload (read: pointing into the
// bytes that were read).
struct WifiFragmentInfo {
    uint8_t u8PacketType = kWifiPacketType;
    uint64_t u64BlockIndex = 0;
    uint8_t u8FragmentIndex = 0;
    uint8_t u8Flags = 0;
    const uint8_t* pPayload = nullptr;
    uint16_t u16Length = 0;
};

// A frame as read: the radiotap header's own length, the 802.11 header and the fragment.
struct WifiFrameInfo {
    size_t radiotapLength = 0;
    IEEE80211Header_ ieee80211;
    WifiFragmentInfo fragment;
};

// Total length of a frame with a payload of n bytes (62 + n): also the erasure codeword size
// of a block whose longest data payload is n.
constexpr size_t WifiFrameLength(size_t payloadLength)
{
    return kWifiFrameHeaderSize + payloadLength;
}

// Writes the fragment (block header, packet header, payload; 12 + n bytes) at out. Returns its
// length, or -1 when out is null, the room is too small, or the payload is missing.
int WifiWriteFragment(uint8_t* out, size_t capacity, const WifiFragmentInfo& fragment);

// Writes a whole frame at out: the radiotap header, the 802.11 header with the sequence control
// of frameCounter, 4 zero bytes and the fragment. Returns its length (62 + n), or -1 as
// WifiWriteFragment.
int WifiWriteFrame(uint8_t* out, size_t capacity, const RadiotapHeader_& radiotap,
                   const IEEE80211Header_& ieee80211, uint16_t frameCounter,
                   const WifiFragmentInfo& fragment);

// Writes the keep-alive frame: block 0, fragment 0, flags 0, no payload. Returns 62, or -1.
int WifiWriteKeepAlive(uint8_t* out, size_t capacity, const RadiotapHeader_& radiotap,
                       const IEEE80211Header_& ieee80211, uint16_t frameCounter);

// Reads the fragment of length bytes at bytes (a retransmission datagram, bytes 50 onward of a
// frame, or a decoded codeword with its trailing zeros). Returns 0, or -1 when bytes is null,
// fewer than 12 bytes are given, or the payload length runs past them.
int WifiReadFragment(const uint8_t* bytes, size_t length, WifiFragmentInfo* fragment);

// Reads a captured frame (radiotap header of any length first). Returns 0, or -1 when the
// radiotap header is not version 0, is shorter than its fixed 8 bytes or runs past the frame,
// when the 802.11 header, the reserved bytes and the fragment headers do not follow it whole,
// or when the fragment is refused.
int WifiReadFrame(const uint8_t* frame, size_t length, WifiFrameInfo* info);

#endif
