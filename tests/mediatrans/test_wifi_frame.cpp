/*
 * Pins the Wi-Fi broadcast frame format byte by byte, in both directions. Frames built by the
 * samples helpers or the writer functions are compared with golden bytes, and the reader functions
 * must give the fields back or refuse a frame whose lengths do not fit. The offsets used
 * throughout follow from the layout: 22 bytes of radiotap, 24 of 802.11 header, 4 reserved, then a
 * 12-byte fragment header, so the fragment part starts at 50 and the payload at 62. The last tests
 * hand the same frames to tshark through a capture file, as a decoder that shares no code with the
 * library, and are skipped where it is not installed.
 */
#include "WifiFrame.h"

#include "GoldenBytes.h"
#include "HostTool.h"
#include "MediatransSamples.h"
#include "vx_path.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using samples::Bytes;
using vxtest::matchesGoldenBytes;

// Gives the first n bytes, or all of them when there are fewer; the clamp keeps the iterator
// inside the vector.
Bytes head(const Bytes& bytes, size_t n)
{
    return Bytes(bytes.begin(), bytes.begin() + std::min(n, bytes.size()));
}

// The counterpart of head: a start past the end gives an empty vector.
Bytes tail(const Bytes& bytes, size_t from)
{
    return Bytes(bytes.begin() + std::min(from, bytes.size()), bytes.end());
}

TEST(WifiFrame, DataFrameHasTheOnAirLayout)
{
    // Counter 0x0123 and block 258 (0x0102) have bytes that differ from each other, so a swapped
    // byte order would show in the comparison.
    Bytes frame =
        samples::frame(RadiotapHeader_(), IEEE80211Header_(), 0x0123, 258, 19, {0xa1, 0xb2, 0xc3});
    const Bytes golden = {
        0x00, 0x00, 0x16, 0x00,                    // radiotap version, pad, length 22
        0x00, 0x80, 0x20, 0x00,                    // present: transmit flags, VHT
        0x08, 0x00,                                // transmit flags: no acknowledgement
        0x41, 0x00, 0x01, 0x01,                    // VHT known: STBC, bandwidth; STBC; 40 MHz
        0x21, 0x00, 0x00, 0x00,                    // MCS 2 on one stream; users 1 to 3
        0x00, 0x00, 0x00, 0x00,                    // coding, group id, partial AID
        0x08, 0x01, 0x00, 0x00,                    // data frame, To-DS; duration
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff,        // address 1: broadcast
        0x57, 0x42, 0xaa, 0xbb, 0xcc, 0xdd,        // address 2
        0x57, 0x42, 0xaa, 0xbb, 0xcc, 0xdd,        // address 3
        0x30, 0x12,                                // sequence control: counter 0x123 << 4, LE
        0x00, 0x00, 0x00, 0x00,                    // reserved
        0x01,                                      // packet type
        0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02,  // block 258: 56 bits, BE
        0x13,                                      // fragment 19
        0x00, 0x00, 0x03,                          // flags; payload length 3, BE
        0xa1, 0xb2, 0xc3,                          // payload
    };
    EXPECT_TRUE(matchesGoldenBytes(frame, golden));
}

TEST(WifiFrame, KeepAliveIsTheHeadersAlone)
{
    // Only the low 12 bits of the counter are kept: 0xffff becomes 4095, and shifted left by 4
    // that is 0xfff0, stored as f0 ff.
    Bytes frame = samples::keepAlive(RadiotapHeader_(), IEEE80211Header_(), 0xffff);
    // 22 + 24 + 4 + 12 bytes, with no payload behind them.
    ASSERT_EQ(frame.size(), 62u);
    const Bytes golden = {
        0xf0, 0xff,                                      // sequence number 4095
        0x00, 0x00, 0x00, 0x00,                          // reserved
        0x01,                                            // packet type
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // block 0, fragment 0
        0x00, 0x00, 0x00,                                // flags; payload length 0
    };
    // Offset 44 is the sequence control, the last two bytes of the 802.11 header. What lies before
    // it does not depend on counter, block or fragment.
    EXPECT_TRUE(matchesGoldenBytes(tail(frame, 44), golden));
    // The headers in front are those of every frame.
    EXPECT_TRUE(matchesGoldenBytes(
        head(frame, 44),
        head(samples::frame(RadiotapHeader_(), IEEE80211Header_(), 0, 0, 0, {}), 44)));
}

TEST(WifiFrame, PieceOf1472BytesMakesA1534ByteFrame)
{
    Bytes piece = samples::payload(1472);
    Bytes frame = samples::frame(RadiotapHeader_(), IEEE80211Header_(), 1, 1, 0, piece);
    ASSERT_EQ(frame.size(), 1534u);
    // The payload must follow the 62 header bytes unchanged and run to the end of the frame, with
    // nothing appended.
    EXPECT_EQ(tail(frame, 62), piece);
}

struct NumberCase {
    std::string name;
    uint64_t block;
    uint8_t fragment;
    // The eight bytes expected on air: seven of the block index, then one of the fragment index.
    Bytes number;
};

// GoogleTest finds this overload by the argument's type and prints the case name; without it a
// failure would show the struct's raw bytes.
void PrintTo(const NumberCase& c, std::ostream* out)
{
    *out << c.name;
}

class BlockAndFragmentNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(BlockAndFragmentNumber, IsBigEndianAtOffset51)
{
    const NumberCase& c = GetParam();
    Bytes frame =
        samples::frame(RadiotapHeader_(), IEEE80211Header_(), 0, c.block, c.fragment, {0x00});
    // The block index takes offsets 51 to 57 and the fragment index 58. Read as one big-endian
    // number they are block * 256 + fragment: block 258 with fragment 19 gives 0x010213.
    EXPECT_TRUE(matchesGoldenBytes(Bytes(frame.begin() + 51, frame.begin() + 59), c.number));
}

// The largest case fills all seven block bytes with ones and still expects fragment 7 behind them,
// so neither field may spill into the other.
INSTANTIATE_TEST_SUITE_P(
    WifiFrame, BlockAndFragmentNumber,
    testing::Values(NumberCase{"Block1Fragment0", 1, 0, {0, 0, 0, 0, 0, 0, 0x01, 0x00}},
                    NumberCase{"Block258Fragment19", 258, 19, {0, 0, 0, 0, 0, 0x01, 0x02, 0x13}},
                    NumberCase{"Block0Fragment0", 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
                    NumberCase{"Largest56BitBlock",
                               0x00ffffffffffffffull,
                               7,
                               {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x07}}),
    [](const testing::TestParamInfo<NumberCase>& info) { return info.param.name; });

TEST(WifiFrame, SequenceNumberIsTheFrameCounterModulo4096)
{
    IEEE80211Header_ header;
    // 4101 modulo 4096 is 5. The sequence number sits above the 4-bit fragment number, so the
    // first byte is 5 << 4 = 0x50 and the second 0.
    header.SetFrameCounter(4096 + 5);
    EXPECT_EQ(header.SequenceNumber(), 5);
    EXPECT_EQ(header.FragmentNumber(), 0);
    EXPECT_EQ(header.au8SequenceControl[0], 0x50);
    EXPECT_EQ(header.au8SequenceControl[1], 0x00);
}

TEST(WifiFrame, TransmitterAddressGoesToAddresses2And3)
{
    IEEE80211Header_ header;
    const uint8_t address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    header.SetTransmitterAddress(address);
    Bytes frame = samples::frame(RadiotapHeader_(), header, 0, 1, 0, {0x00});
    // The range covers the three addresses, which start at 26, 32 and 38. Address 1 has to stay
    // broadcast when the transmitter address is set.
    EXPECT_TRUE(matchesGoldenBytes(Bytes(frame.begin() + 26, frame.begin() + 44),
                                   {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x11, 0x22, 0x33,
                                    0x44, 0x55, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
}

// A refused case carries an expected byte too, because the header must then keep its default of
// 0x21.
struct McsCase {
    std::string name;
    int mcs;
    bool accepted;
    uint8_t byte14;
};

void PrintTo(const McsCase& c, std::ostream* out)
{
    *out << c.name;
}

class McsByte : public testing::TestWithParam<McsCase> {};

// Values 10 to 19 stand for MCS 0 to 9 on two streams. For 12 that is MCS 2 with 2 streams, so 2 *
// 16 + 2 = 0x22.
TEST_P(McsByte, IsMcsTimes16PlusStreams)
{
    const McsCase& c = GetParam();
    RadiotapHeader_ header;
    EXPECT_EQ(header.SetMcs(c.mcs), c.accepted);
    Bytes frame = samples::frame(header, IEEE80211Header_(), 0, 1, 0, {0x00});
    // Offset 14 holds the MCS byte of the first user, the only one of the four that is set.
    EXPECT_EQ(frame[14], c.byte14);
}

// The cases sit on the edges of the range: 0 and 19 are the outermost accepted values, 9 and 10
// the step to two streams, -1 and 20 the first ones refused.
INSTANTIATE_TEST_SUITE_P(WifiFrame, McsByte,
                         testing::Values(McsCase{"Mcs0OneStream", 0, true, 0x01},
                                         McsCase{"Mcs9OneStream", 9, true, 0x91},
                                         McsCase{"Mcs10IsMcs0OnTwoStreams", 10, true, 0x02},
                                         McsCase{"Mcs12IsMcs2OnTwoStreams", 12, true, 0x22},
                                         McsCase{"Mcs19IsMcs9OnTwoStreams", 19, true, 0x92},
                                         McsCase{"NegativeKeepsTheDefault", -1, false, 0x21},
                                         McsCase{"Mcs20KeepsTheDefault", 20, false, 0x21}),
                         [](const testing::TestParamInfo<McsCase>& info) {
                             return info.param.name;
                         });

struct LinkCase {
    std::string name;
    int bandwidth;
    bool shortGuardInterval;
    bool stbc;
    int mcs;
    bool accepted;
    Bytes bytes10To18;  // VHT known (LE), flags, bandwidth, MCS bytes of users 0-3, coding
};

void PrintTo(const LinkCase& c, std::ostream* out)
{
    *out << c.name;
}

class LinkSetting : public testing::TestWithParam<LinkCase> {};

// Compares the whole VHT part at offsets 10 to 18, so a setter that changed a neighbouring field
// would be caught.
TEST_P(LinkSetting, RewritesTheVhtFields)
{
    const LinkCase& c = GetParam();
    RadiotapHeader_ header;
    EXPECT_EQ(header.SetLink(c.bandwidth, c.shortGuardInterval, c.stbc, c.mcs), c.accepted);
    Bytes frame = samples::frame(header, IEEE80211Header_(), 0, 1, 0, {0x00});
    EXPECT_TRUE(matchesGoldenBytes(Bytes(frame.begin() + 10, frame.begin() + 19), c.bytes10To18));
}

// STBC and the short guard interval are announced in the known bits only when they are on: STBC
// alone gives 0x41, the guard interval alone 0x44, both 0x45. An accepted setting also turns the
// coding byte to 1. The refused cases expect 0 there, which shows that a refusal leaves the header
// as it was.
INSTANTIATE_TEST_SUITE_P(
    WifiFrame, LinkSetting,
    testing::Values(LinkCase{"TransmitterConfiguration",
                             40,
                             false,
                             true,
                             12,
                             true,
                             {0x41, 0x00, 0x01, 0x01, 0x22, 0x00, 0x00, 0x00, 0x01}},
                    LinkCase{"ShortGuardInterval20MHz",
                             20,
                             true,
                             false,
                             7,
                             true,
                             {0x44, 0x00, 0x04, 0x00, 0x71, 0x00, 0x00, 0x00, 0x01}},
                    LinkCase{"ShortGuardIntervalAndStbc",
                             40,
                             true,
                             true,
                             0,
                             true,
                             {0x45, 0x00, 0x05, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01}},
                    LinkCase{"Bandwidth80IsRefused",
                             80,
                             false,
                             true,
                             2,
                             false,
                             {0x41, 0x00, 0x01, 0x01, 0x21, 0x00, 0x00, 0x00, 0x00}},
                    LinkCase{"Mcs20IsRefused",
                             40,
                             false,
                             true,
                             20,
                             false,
                             {0x41, 0x00, 0x01, 0x01, 0x21, 0x00, 0x00, 0x00, 0x00}}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// The erasure codeword of a data fragment is its bytes from offset 50, zero-padded to the
// block's codeword size: the largest frame length of the block's data frames.
TEST(WifiFrame, ParityFramesOfA1472ByteBlockAre1596BytesLong)
{
    // 62 header bytes and 1472 of payload make 1534. The parity fragment carries a codeword of
    // that size as its payload.
    const size_t codewordSize = WifiFrameLength(1472);
    EXPECT_EQ(codewordSize, 1534u);
    Bytes parity = samples::frame(RadiotapHeader_(), IEEE80211Header_(), 9, 1, 8,
                                  samples::payload(codewordSize));
    EXPECT_EQ(parity.size(), 1596u);
    // The length field is big-endian and counts the codeword, not the media bytes: 1534 is 0x05fe,
    // so 0x05 comes first and 0xfe second.
    EXPECT_EQ(parity[60], 1534 >> 8);
    EXPECT_EQ(parity[61], 1534 & 0xff);
}

TEST(WifiFrame, DecodedCodewordGivesItsPayloadBack)
{
    Bytes piece = samples::payload(100);
    Bytes frame = samples::frame(RadiotapHeader_(), IEEE80211Header_(), 3, 4, 5, piece);
    Bytes codeword = tail(frame, kWifiFramePrefixSize);
    // From offset 50 on the frame has 12 + 100 = 112 bytes; the rest up to 1534 is zero padding,
    // as in a recovered codeword.
    codeword.resize(WifiFrameLength(1472), 0);
    WifiFragmentInfo fragment;
    // The buffer is far longer than the fragment, so the reader has to take the payload size from
    // the length field and accept the padding behind it.
    ASSERT_EQ(WifiReadFragment(codeword.data(), codeword.size(), &fragment), 0);
    EXPECT_EQ(fragment.u64BlockIndex, 4u);
    EXPECT_EQ(fragment.u8FragmentIndex, 5);
    EXPECT_EQ(Bytes(fragment.pPayload, fragment.pPayload + fragment.u16Length), piece);
}

// A datagram written by WifiWriteFragment and the tail of an on-air frame must be the same bytes,
// so that one reader serves both.
TEST(WifiFrame, RetransmissionDatagramIsTheFrameFromOffset50)
{
    Bytes piece = samples::payload(300);
    WifiFragmentInfo fragment;
    fragment.u64BlockIndex = 77;
    fragment.u8FragmentIndex = 14;
    fragment.pPayload = piece.data();
    fragment.u16Length = static_cast<uint16_t>(piece.size());
    Bytes datagram(kWifiFragmentHeaderSize + piece.size());
    // On success the writer returns the number of bytes written, here 12 + 300 = 312.
    ASSERT_EQ(WifiWriteFragment(datagram.data(), datagram.size(), fragment),
              static_cast<int>(datagram.size()));
    // The counter given here does not matter, since the sequence control lies in the part cut off.
    Bytes frame = samples::frame(RadiotapHeader_(), IEEE80211Header_(), 0, 77, 14, piece);
    EXPECT_TRUE(matchesGoldenBytes(datagram, tail(frame, kWifiFramePrefixSize)));
}

TEST(WifiFrame, WriterRefusesTooLittleRoomOrAMissingPayload)
{
    // One byte less than the 62 that a frame without payload needs.
    Bytes out(61);
    WifiFragmentInfo fragment;
    EXPECT_EQ(
        WifiWriteFrame(out.data(), out.size(), RadiotapHeader_(), IEEE80211Header_(), 0, fragment),
        -1);
    Bytes room(kWifiFragmentHeaderSize + 10);
    fragment.u16Length = 10;
    // The room is exactly enough for 10 bytes, so the refusal comes from the missing payload
    // alone.
    EXPECT_EQ(WifiWriteFragment(room.data(), room.size(), fragment), -1);
    Bytes piece = samples::payload(11);
    fragment.pPayload = piece.data();
    fragment.u16Length = 11;
    // Now the payload is there but needs 12 + 11 = 23 bytes, one more than the room.
    EXPECT_EQ(WifiWriteFragment(room.data(), room.size(), fragment), -1);
    EXPECT_EQ(WifiWriteFragment(nullptr, 100, fragment), -1);
}

TEST(WifiFrame, ReaderGivesBackWhatTheWriterWrote)
{
    IEEE80211Header_ header;
    const uint8_t address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    header.SetTransmitterAddress(address);
    Bytes piece = samples::payload(1472);
    // Counter 4097 lies beyond the 12-bit range, so the sequence number read back is 1 and not the
    // counter.
    Bytes frame = samples::frame(samples::configuredRadiotap(12), header, 4097, 258, 7, piece);
    WifiFrameInfo info;
    ASSERT_EQ(WifiReadFrame(frame.data(), frame.size(), &info), 0);
    EXPECT_EQ(info.radiotapLength, sizeof(RadiotapHeader_));
    // The 802.11 header is the 24 bytes behind the 22 of radiotap.
    EXPECT_TRUE(
        vxtest::hasGoldenBytes(info.ieee80211, Bytes(frame.begin() + 22, frame.begin() + 46)));
    EXPECT_EQ(info.ieee80211.SequenceNumber(), 1);
    EXPECT_EQ(info.fragment.u8PacketType, kWifiPacketType);
    EXPECT_EQ(info.fragment.u64BlockIndex, 258u);
    EXPECT_EQ(info.fragment.u8FragmentIndex, 7);
    EXPECT_EQ(info.fragment.u8Flags, 0);
    EXPECT_EQ(Bytes(info.fragment.pPayload, info.fragment.pPayload + info.fragment.u16Length),
              piece);
}

// A captured frame can carry a radiotap header of another size than the one written here. The
// reader has to find the 802.11 header by the length the radiotap header states, not by sizeof.
TEST(WifiFrame, ReaderSkipsACapturedRadiotapHeaderByItsLength)
{
    Bytes frame = samples::capturedFrame();
    WifiFrameInfo info;
    ASSERT_EQ(WifiReadFrame(frame.data(), frame.size(), &info), 0);
    EXPECT_EQ(info.radiotapLength, samples::capturedRadiotap().size());
    EXPECT_EQ(info.ieee80211.au8FrameControl[0], 0x08);
    EXPECT_EQ(info.ieee80211.SequenceNumber(), 7);
    EXPECT_EQ(info.fragment.u64BlockIndex, 1u);
    EXPECT_EQ(info.fragment.u8FragmentIndex, 2);
    EXPECT_EQ(info.fragment.u16Length, 40);
}

struct RefusedFrame {
    std::string name;
    Bytes bytes;
};

void PrintTo(const RefusedFrame& c, std::ostream* out)
{
    *out << c.name;
}

class FrameReaderRefuses : public testing::TestWithParam<RefusedFrame> {};

TEST_P(FrameReaderRefuses, Frame)
{
    const Bytes& bytes = GetParam().bytes;
    WifiFrameInfo info;
    EXPECT_EQ(WifiReadFrame(bytes.data(), bytes.size(), &info), -1);
}

// The base of the refused cases is the shortest frame the reader accepts, so one byte removed or
// changed is enough to cross a bound.
Bytes keepAliveFrame()
{
    return samples::keepAlive(RadiotapHeader_(), IEEE80211Header_(), 0);
}

// Takes its own copy, so the caller's frame stays as it was. The offset must lie inside the frame.
Bytes withByte(Bytes bytes, size_t at, uint8_t value)
{
    bytes[at] = value;
    return bytes;
}

// Offset 2 is the low byte of the radiotap length: 63 is one more than the frame's 62 bytes, and 7
// is less than the 8-byte fixed part. Offsets 60 and 61 are the payload length, so 1 at 61 claims
// one byte that is not there and 0xff at 60 claims 65280.
INSTANTIATE_TEST_SUITE_P(
    WifiFrame, FrameReaderRefuses,
    testing::Values(RefusedFrame{"KeepAliveLessItsLastByte", head(keepAliveFrame(), 61)},
                    RefusedFrame{"SevenBytes", head(keepAliveFrame(), 7)},
                    RefusedFrame{"RadiotapVersion1", withByte(keepAliveFrame(), 0, 1)},
                    RefusedFrame{"RadiotapLengthPastTheFrame", withByte(keepAliveFrame(), 2, 63)},
                    RefusedFrame{"RadiotapLengthBelow8", withByte(keepAliveFrame(), 2, 7)},
                    RefusedFrame{"PayloadLengthPastTheFrame", withByte(keepAliveFrame(), 61, 1)},
                    RefusedFrame{"PayloadLengthFarPastTheFrame",
                                 withByte(keepAliveFrame(), 60, 0xff)}),
    [](const testing::TestParamInfo<RefusedFrame>& info) { return info.param.name; });

TEST(WifiFrame, FragmentReaderRefusesAShortOrInconsistentFragment)
{
    // Twelve bytes remain, a bare fragment header with payload length 0, which is still a valid
    // fragment.
    Bytes datagram = tail(keepAliveFrame(), kWifiFramePrefixSize);
    WifiFragmentInfo fragment;
    EXPECT_EQ(WifiReadFragment(datagram.data(), datagram.size(), &fragment), 0);
    EXPECT_EQ(WifiReadFragment(datagram.data(), datagram.size() - 1, &fragment), -1);
    // Offset 11 is the low byte of the payload length, which now claims one byte beyond the end.
    datagram[11] = 1;
    EXPECT_EQ(WifiReadFragment(datagram.data(), datagram.size(), &fragment), -1);
    EXPECT_EQ(WifiReadFragment(nullptr, 12, &fragment), -1);
}

// Frames written with libpcap into a radiotap capture file (link type 127), decoded by tshark
// and checked field by field.
struct DissectedCase {
    std::string name;
    Bytes frame;
    // Expected tshark fields, in the order of kDissectedFields; empty: not shown (the VHT
    // known bits do not announce it).
    std::vector<std::string> fields;
};

void PrintTo(const DissectedCase& c, std::ostream* out)
{
    *out << c.name;
}

// The order fixes both the columns tshark prints and the entries of each case's fields, so an
// entry added here needs one at the same place in every case.
const char* const kDissectedFields[] = {
    "frame.len",
    "radiotap.length",
    "radiotap.txflags",
    "radiotap.vht.stbc",
    "radiotap.vht.gi",
    "radiotap.vht.bw",
    "radiotap.vht.mcs.0",
    "radiotap.vht.nss.0",
    "radiotap.vht.coding.0",
    "wlan.fc.type_subtype",
    "wlan.fc.tods",
    "wlan.fc.fromds",
    "wlan.ra",
    "wlan.ta",
    "wlan.da",
    "wlan.seq",
    "wlan.frag",
};

IEEE80211Header_ transmitterHeader()
{
    IEEE80211Header_ header;
    const uint8_t address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    header.SetTransmitterAddress(address);
    return header;
}

// Called for the capture file, for the test parameters and again inside the test. It has to return
// the same cases in the same order each time, because rows are matched to cases by position.
std::vector<DissectedCase> dissectedCases()
{
    // The text form of the address that transmitterHeader sets.
    const std::string tx = "02:11:22:33:44:55";
    // The address a new IEEE80211Header_ carries when none was set; the last case relies on it.
    const std::string fallback = "57:42:aa:bb:cc:dd";
    const std::string broadcast = "ff:ff:ff:ff:ff:ff";
    return {
        {"DataFragmentMcs2",
         samples::frame(samples::configuredRadiotap(2), transmitterHeader(), 0, 1, 0,
                        samples::payload(1472)),
         {"1534", "22", "0x0008", "1", "", "1", "2", "1", "1", "0x0020", "1", "0", broadcast, tx,
          tx, "0", "0"}},
        {"ParityFragmentMcs12TwoStreams",
         samples::frame(samples::configuredRadiotap(12), transmitterHeader(), 4097, 258, 19,
                        samples::payload(1534)),
         {"1596", "22", "0x0008", "1", "", "1", "2", "2", "1", "0x0020", "1", "0", broadcast, tx,
          tx, "1", "0"}},
        {"KeepAliveMcs9",
         samples::keepAlive(samples::configuredRadiotap(9), transmitterHeader(), 0xffff),
         {"62", "22", "0x0008", "1", "", "1", "9", "1", "1", "0x0020", "1", "0", broadcast, tx, tx,
          "4095", "0"}},
        {"NewHeadersShortGuardInterval20MHz",
         [] {
             // Built in a lambda because SetLink has to run before the frame is made. Value 17
             // means MCS 7 on two streams, and 40 payload bytes make a frame of 102.
             RadiotapHeader_ radiotap;
             radiotap.SetLink(20, true, false, 17);
             return samples::frame(radiotap, IEEE80211Header_(), 100, 0, 0, samples::payload(40));
         }(),
         {"102", "22", "0x0008", "", "1", "0", "7", "2", "1", "0x0020", "1", "0", broadcast,
          fallback, fallback, "100", "0"}},
    };
}

class Dissected : public testing::TestWithParam<DissectedCase> {
public:
    // Runs once before the parameterised tests: all frames go into one capture, tshark decodes it
    // in a single run, and each test then looks at its own row.
    static void SetUpTestSuite()
    {
        for (const char* tshark : {"/usr/bin/tshark", "/usr/sbin/tshark"}) {
            if (access(tshark, X_OK) == 0)
                s_tshark = tshark;
        }
        // Leaves the rows empty; the tests see the empty tool path and skip.
        if (s_tshark.empty())
            return;
        const std::string capture = vx_path("/tmp/onair.pcap");
        // A handle without a device, which only gives the dumper the link type and the snapshot
        // length.
        pcap_t* dead = pcap_open_dead(DLT_IEEE802_11_RADIO, 65535);
        ASSERT_NE(dead, nullptr);
        pcap_dumper_t* dumper = pcap_dump_open(dead, capture.c_str());
        ASSERT_NE(dumper, nullptr) << pcap_geterr(dead);
        for (const DissectedCase& c : dissectedCases()) {
            pcap_pkthdr record = {};
            // Equal lengths tell the decoder that the record was not truncated.
            record.caplen = record.len = static_cast<bpf_u_int32>(c.frame.size());
            // pcap_dump has the signature of a capture callback, so the dumper is passed as its
            // u_char user argument.
            pcap_dump(reinterpret_cast<u_char*>(dumper), &record, c.frame.data());
        }
        // Closing flushes the file, so it has to come before tshark reads it.
        pcap_dump_close(dumper);
        pcap_close(dead);

        // The -n switch turns name resolution off, so that tshark does not replace numbers with
        // names.
        std::string command = s_tshark + " -n -r '" + capture + "' -T fields -E separator=/t";
        for (const char* field : kDissectedFields)
            command += std::string(" -e ") + field;
        // Error output is discarded, so that warnings cannot be taken for rows.
        std::istringstream rows(vxtest::hostOutput(command + " 2>/dev/null"));
        std::string row;
        while (std::getline(rows, row))
            s_rows.push_back(row);
    }

    // Without this, running the suite again in one process would append to the old rows and break
    // the count.
    static void TearDownTestSuite() { s_rows.clear(); }

protected:
    static std::string s_tshark;
    static std::vector<std::string> s_rows;
};

std::string Dissected::s_tshark;
std::vector<std::string> Dissected::s_rows;

std::vector<std::string> splitTabs(const std::string& row)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(row);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    // getline gives no last field when the row ends in a tab, so the empty one is added here: "1",
    // tab, tab has to become three fields.
    if (!row.empty() && row.back() == '\t')
        fields.push_back("");
    return fields;
}

TEST_P(Dissected, FieldsAreWhatTheFrameSets)
{
    if (s_tshark.empty())
        GTEST_SKIP() << "tshark is not installed";
    const DissectedCase& c = GetParam();
    // The parameter does not know its position, so it is looked up by name, which therefore has to
    // be unique among the cases.
    const std::vector<DissectedCase> cases = dissectedCases();
    size_t index = 0;
    while (index < cases.size() && cases[index].name != c.name)
        ++index;
    // Has to hold before the row is picked: with a frame missing, the index could point to another
    // frame's row or past the end.
    ASSERT_EQ(s_rows.size(), cases.size()) << "tshark read another number of frames";
    std::vector<std::string> fields = splitTabs(s_rows[index]);
    // The loop below indexes both the expected values and the field names by this count, so a
    // mismatch has to stop the test here.
    ASSERT_EQ(fields.size(), c.fields.size()) << s_rows[index];
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i], c.fields[i]) << kDissectedFields[i] << " of " << s_rows[index];
}

INSTANTIATE_TEST_SUITE_P(WifiFrame, Dissected, testing::ValuesIn(dissectedCases()),
                         [](const testing::TestParamInfo<DissectedCase>& info) {
                             return info.param.name;
                         });

}  // namespace
