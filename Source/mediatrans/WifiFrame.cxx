/*
 * Builds and parses the raw 802.11 frames of the link, each laid out as radiotap header, MAC
 * header, four reserved bytes and fragment. The record types encode their fields straight into
 * on-air byte order, so writing and reading come down to copying them to and from fixed offsets.
 * WifiWriteFrame puts a prefix in front of what WifiWriteFragment produces, and WifiReadFrame
 * finds the fragment behind the prefix and hands it to WifiReadFragment. The functions keep no
 * state between calls: the frame counter and the two prefix headers come from the caller.
 */
#include "WifiFrame.h"

#include "ByteIO.h"

#include <cstring>

namespace {

constexpr uint8_t kBroadcastAddress[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
// Addresses 2 and 3 until the sender has read its interface's own address.
constexpr uint8_t kFallbackAddress[6] = {0x57, 0x42, 0xaa, 0xbb, 0xcc, 0xdd};

constexpr uint32_t kPresentTxFlagsAndVht = 1u << 15 | 1u << 21;
constexpr uint16_t kTxFlagNoAck = 0x0008;
// The known bits tell the reader of the header which VHT fields carry a value; a flag set without
// its known bit counts as not given.
constexpr uint16_t kVhtKnownStbc = 0x0001;
constexpr uint16_t kVhtKnownGuardInterval = 0x0004;
constexpr uint16_t kVhtKnownBandwidth = 0x0040;
constexpr uint8_t kVhtFlagStbc = 0x01;
constexpr uint8_t kVhtFlagShortGuardInterval = 0x04;
constexpr uint8_t kVhtBandwidth20 = 0;
constexpr uint8_t kVhtBandwidth40 = 1;
constexpr uint8_t kVhtCodingLdpcUser0 = 0x01;
constexpr int kMcsPerStreamCount = 10;

constexpr size_t kRadiotapFixedSize = 8;  // version, padding, length, first present word
constexpr size_t kIeee80211Offset = sizeof(RadiotapHeader_);
constexpr size_t kReservedOffset = kIeee80211Offset + sizeof(IEEE80211Header_);
constexpr size_t kReservedSize = 4;
// 22 + 24 + 4 = 50: a change to either header struct that moves the fragment stops the build here.
static_assert(kReservedOffset + kReservedSize == kWifiFramePrefixSize, "frame prefix layout");
static_assert(sizeof(WifiBlockHeader_) + sizeof(WifiPacketHeader_) == kWifiFragmentHeaderSize,
              "fragment header layout");

}  // namespace

RadiotapHeader_::RadiotapHeader_()
{
    ByteWriter<uint16_t, 2>::WriteLittleEndian(au8Length, sizeof(RadiotapHeader_));
    ByteWriter<uint32_t, 4>::WriteLittleEndian(au8Present, kPresentTxFlagsAndVht);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(au8TxFlags, kTxFlagNoAck);
    ByteWriter<uint16_t, 2>::WriteLittleEndian(au8VhtKnown, kVhtKnownStbc | kVhtKnownBandwidth);
    u8VhtFlags = kVhtFlagStbc;
    u8VhtBandwidth = kVhtBandwidth40;
    SetMcs(2);
}

bool RadiotapHeader_::SetMcs(int mcs)
{
    if (mcs < 0 || mcs > kWifiMaxMcs)
        return false;
    // MCS 13 gives 2 streams and index 3, so the byte becomes 0x32; MCS 2 gives 0x21.
    const int streams = 1 + mcs / kMcsPerStreamCount;
    au8VhtMcsNss[0] = static_cast<uint8_t>((mcs % kMcsPerStreamCount) << 4 | streams);
    return true;
}

bool RadiotapHeader_::SetLink(int bandwidthMHz, bool shortGuardInterval, bool stbc, int mcs)
{
    // Checked before the first write so that a refusal leaves the header as it was; SetMcs below
    // then cannot fail.
    if (mcs < 0 || mcs > kWifiMaxMcs || (bandwidthMHz != 20 && bandwidthMHz != 40))
        return false;
    u8VhtBandwidth = bandwidthMHz == 20 ? kVhtBandwidth20 : kVhtBandwidth40;
    // Known bits and flags are rebuilt from nothing, so the STBC of a new header or of an earlier
    // call does not linger when it is no longer asked for.
    uint16_t known = kVhtKnownBandwidth;
    u8VhtFlags = 0;
    if (shortGuardInterval) {
        known |= kVhtKnownGuardInterval;
        u8VhtFlags |= kVhtFlagShortGuardInterval;
    }
    if (stbc) {
        known |= kVhtKnownStbc;
        u8VhtFlags |= kVhtFlagStbc;
    }
    ByteWriter<uint16_t, 2>::WriteLittleEndian(au8VhtKnown, known);
    u8VhtCoding |= kVhtCodingLdpcUser0;
    SetMcs(mcs);
    return true;
}

IEEE80211Header_::IEEE80211Header_()
{
    au8FrameControl[0] = 0x08;  // type data, subtype 0
    au8FrameControl[1] = 0x01;  // To-DS
    std::memcpy(au8Address1, kBroadcastAddress, sizeof(au8Address1));
    SetTransmitterAddress(kFallbackAddress);
}

void IEEE80211Header_::SetTransmitterAddress(const uint8_t address[6])
{
    std::memcpy(au8Address2, address, sizeof(au8Address2));
    std::memcpy(au8Address3, address, sizeof(au8Address3));
}

void IEEE80211Header_::SetFrameCounter(uint16_t frameCounter)
{
    // The shift leaves the fragment number 0 and the cast drops the counter's top 4 bits: counter
    // 0x1234 is stored as 0x2340, sequence number 0x234.
    ByteWriter<uint16_t, 2>::WriteLittleEndian(au8SequenceControl,
                                               static_cast<uint16_t>(frameCounter << 4));
}

uint16_t IEEE80211Header_::SequenceNumber() const
{
    return ByteReader<uint16_t, 2>::ReadLittleEndian(au8SequenceControl) >> 4;
}

uint8_t IEEE80211Header_::FragmentNumber() const
{
    return ByteReader<uint16_t, 2>::ReadLittleEndian(au8SequenceControl) & 0x0f;
}

WifiBlockHeader_::WifiBlockHeader_(uint64_t blockIndex, uint8_t fragmentIndex)
    : u8PacketType(kWifiPacketType)
{
    // Block 5, fragment 9 gives 0x509, so the last two bytes are 05 09.
    ByteWriter<uint64_t, 8>::WriteBigEndian(au8Number, blockIndex << 8 | fragmentIndex);
}

uint64_t WifiBlockHeader_::BlockIndex() const
{
    return ByteReader<uint64_t, 8>::ReadBigEndian(au8Number) >> 8;
}

uint8_t WifiBlockHeader_::FragmentIndex() const
{
    // In big-endian order the last byte holds the low 8 bits, which are the fragment index.
    return au8Number[7];
}

WifiPacketHeader_::WifiPacketHeader_(uint8_t flags, uint16_t length) : u8Flags(flags)
{
    ByteWriter<uint16_t, 2>::WriteBigEndian(au8Length, length);
}

uint16_t WifiPacketHeader_::Length() const
{
    return ByteReader<uint16_t, 2>::ReadBigEndian(au8Length);
}

int WifiWriteFragment(uint8_t* out, size_t capacity, const WifiFragmentInfo& fragment)
{
    const size_t length = kWifiFragmentHeaderSize + fragment.u16Length;
    // A null payload is accepted with length 0, which the keep-alive frame relies on.
    if (out == nullptr || capacity < length ||
        (fragment.pPayload == nullptr && fragment.u16Length > 0))
        return -1;
    WifiBlockHeader_ block(fragment.u64BlockIndex, fragment.u8FragmentIndex);
    // The constructor fills in the default type; the caller's type replaces it.
    block.u8PacketType = fragment.u8PacketType;
    const WifiPacketHeader_ packet(fragment.u8Flags, fragment.u16Length);
    std::memcpy(out, &block, sizeof(block));
    std::memcpy(out + sizeof(block), &packet, sizeof(packet));
    // memcpy must not be given a null pointer, even for zero bytes.
    if (fragment.u16Length > 0)
        std::memcpy(out + kWifiFragmentHeaderSize, fragment.pPayload, fragment.u16Length);
    return static_cast<int>(length);
}

int WifiWriteFrame(uint8_t* out, size_t capacity, const RadiotapHeader_& radiotap,
                   const IEEE80211Header_& ieee80211, uint16_t frameCounter,
                   const WifiFragmentInfo& fragment)
{
    // Must come before the subtraction below, which would wrap around for a smaller capacity and
    // let the fragment be written past the buffer.
    if (out == nullptr || capacity < kWifiFramePrefixSize)
        return -1;
    // The fragment goes first because it can still be refused, and it checks before writing: on -1
    // nothing at out has changed.
    const int fragmentLength =
        WifiWriteFragment(out + kWifiFramePrefixSize, capacity - kWifiFramePrefixSize, fragment);
    if (fragmentLength < 0)
        return -1;
    // The counter is set in a copy, so the caller can reuse one header for many frames.
    IEEE80211Header_ header = ieee80211;
    header.SetFrameCounter(frameCounter);
    std::memcpy(out, &radiotap, sizeof(radiotap));
    std::memcpy(out + kIeee80211Offset, &header, sizeof(header));
    std::memset(out + kReservedOffset, 0, kReservedSize);
    return static_cast<int>(kWifiFramePrefixSize) + fragmentLength;
}

int WifiWriteKeepAlive(uint8_t* out, size_t capacity, const RadiotapHeader_& radiotap,
                       const IEEE80211Header_& ieee80211, uint16_t frameCounter)
{
    // A default WifiFragmentInfo is already the keep-alive's content.
    return WifiWriteFrame(out, capacity, radiotap, ieee80211, frameCounter, WifiFragmentInfo());
}

int WifiReadFragment(const uint8_t* bytes, size_t length, WifiFragmentInfo* fragment)
{
    if (bytes == nullptr || fragment == nullptr || length < kWifiFragmentHeaderSize)
        return -1;
    WifiBlockHeader_ block;
    WifiPacketHeader_ packet;
    std::memcpy(&block, bytes, sizeof(block));
    std::memcpy(&packet, bytes + sizeof(block), sizeof(packet));
    // Only a payload running past the end is refused; extra bytes after it are ignored, as a
    // codeword padded with zeros needs.
    if (packet.Length() > length - kWifiFragmentHeaderSize)
        return -1;
    fragment->u8PacketType = block.u8PacketType;
    fragment->u64BlockIndex = block.BlockIndex();
    fragment->u8FragmentIndex = block.FragmentIndex();
    fragment->u8Flags = packet.u8Flags;
    fragment->u16Length = packet.Length();
    // Nothing is copied: the caller must keep bytes alive and unchanged while the payload is in
    // use.
    fragment->pPayload = bytes + kWifiFragmentHeaderSize;
    return 0;
}

int WifiReadFrame(const uint8_t* frame, size_t length, WifiFrameInfo* info)
{
    if (frame == nullptr || info == nullptr || length < kRadiotapFixedSize || frame[0] != 0)
        return -1;
    // The header's own length is used because a captured header may carry other fields than the 22
    // bytes written here.
    const size_t radiotapLength = ByteReader<uint16_t, 2>::ReadLittleEndian(frame + 2);
    if (radiotapLength < kRadiotapFixedSize || radiotapLength > length)
        return -1;
    const size_t macOffset = radiotapLength;
    const size_t fragmentOffset = macOffset + sizeof(IEEE80211Header_) + kReservedSize;
    // 28 bytes must follow the radiotap header. This also keeps length - fragmentOffset below from
    // wrapping around.
    if (length - radiotapLength < fragmentOffset - macOffset)
        return -1;
    // Read into a local first, so info is untouched when the fragment is refused.
    WifiFragmentInfo fragment;
    if (WifiReadFragment(frame + fragmentOffset, length - fragmentOffset, &fragment) != 0)
        return -1;
    info->radiotapLength = radiotapLength;
    std::memcpy(&info->ieee80211, frame + macOffset, sizeof(info->ieee80211));
    info->fragment = fragment;
    return 0;
}
