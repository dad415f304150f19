// The control framings: golden frames written by hand from each header's layout, the outcomes of
// incomplete, broken and oversized frames, and what every framing shares (refusals, round trips,
// sequence counters that many threads advance).
#include "FramingCases.h"
#include "GoldenBytes.h"
#include "LogCapture.h"
#include "vx_netcomm_prt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

using vxtest::Framing;
using vxtest::FramingMessage;
using vxtest::Unpacked;
using Bytes = std::vector<uint8_t>;

// A buffer as large as a session's, with room to spare so that a write past a frame shows.
struct FrameBuffer {
    // The filler is the same in every new buffer, so comparing with a fresh FrameBuffer shows
    // whether a refused call wrote anything, and a single 0xEE behind a frame shows that packing
    // stopped at its end.
    Bytes bytes = Bytes(VX_NETCOMM_MAX_FRAME_SIZE + 64, 0xEE);
    uint8_t* data() { return bytes.data(); }
    // The length must not be negative or exceed the buffer. The tests assert the packer's result
    // before they pass its length here, because a refusal returns -1.
    Bytes frame(int length) const { return Bytes(bytes.begin(), bytes.begin() + length); }
};

// The first argument is taken by value, so the shared golden constants stay as they are when a
// payload is appended.
Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The reference points into the list that vxtest::Framings() gives, so that list has to outlive
// the call. An unknown name throws, so a misspelt framing in a case fails its test at once.
const Framing& FramingNamed(const std::string& name)
{
    for (const Framing& framing : vxtest::Framings())
        if (framing.name == name)
            return framing;
    throw std::invalid_argument(name);
}

// Generic ---------------------------------------------------------------------------------

const Bytes kGenericPayload = {0x01, 0x02, 0x03};
// Bytes 6 and 7 hold the length 5, which counts the two id bytes 12 34 as well as the three
// payload bytes. It is counted from byte 14, so the whole frame has 14 + 5 = 19 bytes.
const Bytes kGenericGolden = Concat({0xAA, 0xBB, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x12, 0x34},
                                    kGenericPayload);

TEST(GenericFraming, PacksTheHeaderBigEndian)
{
    FrameBuffer buffer;
    ASSERT_EQ(vx_netcomm_prt_pack_generic_data(buffer.data(), 0x1234, kGenericPayload.data(), 3, 0),
              19);
    const Bytes frame = buffer.frame(19);
    const auto& seq = FramingNamed("generic").sequence;
    // The sequence number depends on how many frames were packed earlier in the process, so it is
    // read from the frame and set into the golden bytes. Everything else must match as written.
    EXPECT_TRUE(vxtest::matchesGoldenBytes(
        frame, vxtest::WithSequence(kGenericGolden, seq, vxtest::SequenceOf(frame.data(), seq))));
    EXPECT_EQ(buffer.bytes[19], 0xEE);
}

TEST(GenericFraming, TypeTakesTheLowFourBitsOfByteFour)
{
    FrameBuffer buffer;
    ASSERT_EQ(vx_netcomm_prt_pack_generic_data(buffer.data(), 1, nullptr, 0, 1), 16);
    EXPECT_EQ(buffer.bytes[4], 0x01);
    // 0xF1 keeps its low four bits, 0xF1 & 0x0F = 0x01, so the byte is the same as for type 1 and
    // the upper bits are lost without a refusal.
    ASSERT_EQ(vx_netcomm_prt_pack_generic_data(buffer.data(), 1, nullptr, 0, 0xF1), 16);
    EXPECT_EQ(buffer.bytes[4], 0x01);
    EXPECT_EQ(vxtest::UnpackGeneric(buffer.data(), 16).kind, 1);
}

TEST(GenericFraming, AFrameLongerThanTheBufferIsNotPacked)
{
    const Bytes payload(VX_NETCOMM_MAX_FRAME_SIZE, 0x42);
    FrameBuffer buffer;
    // The header takes 16 bytes, so this frame would have 30720 - 15 + 16 = 30721 bytes, one too
    // many. Packing gives 0 here, not -1, and leaves the buffer untouched; one payload byte less
    // fills it exactly.
    EXPECT_EQ(vx_netcomm_prt_pack_generic_data(buffer.data(), 7, payload.data(),
                                               VX_NETCOMM_MAX_FRAME_SIZE - 15, 0),
              0);
    EXPECT_EQ(buffer.bytes, FrameBuffer().bytes);
    EXPECT_EQ(vx_netcomm_prt_pack_generic_data(buffer.data(), 7, payload.data(),
                                               VX_NETCOMM_MAX_FRAME_SIZE - 16, 0),
              VX_NETCOMM_MAX_FRAME_SIZE);
}

// One broken or incomplete variant of a golden frame and what unpacking it gives.
struct UnpackCase {
    std::string name;
    std::string framing;
    Bytes frame;
    // The length told to unpack, which may be less than the frame holds. This is how the cases act
    // out data that has not arrived yet.
    size_t available;
    // Above zero it is the number of bytes to consume, zero means wait for more, and -1 means the
    // data is refused.
    int result;
};

// The framing is part of the name because test names must be unique within an instantiation, and
// the list shared by phonectrl and wifi has a "Complete" for each.
std::string UnpackCaseName(const testing::TestParamInfo<UnpackCase>& info)
{
    return info.param.framing + "_" + info.param.name;
}

// Overwrites in place on a copy and does not lengthen it, so offset plus the number of new bytes
// must stay within the frame.
Bytes Changed(Bytes frame, size_t offset, std::initializer_list<uint8_t> bytes)
{
    std::copy(bytes.begin(), bytes.end(), frame.begin() + offset);
    return frame;
}

// Holds no state. One test body serves four instantiations, one for each list of broken frames
// below.
class FrameUnpack : public testing::TestWithParam<UnpackCase> {};

TEST_P(FrameUnpack, GivesItsResult)
{
    const UnpackCase& c = GetParam();
    Bytes frame = c.frame;
    // Makes sure that as many bytes as are announced can really be read. It does not shorten the
    // frame when fewer are announced, so the rest is still in memory and unpack has to go by the
    // length.
    frame.resize(std::max(frame.size(), c.available));
    const Unpacked u =
        FramingNamed(c.framing).unpack(frame.data(), static_cast<uint32_t>(c.available));
    EXPECT_EQ(u.result, c.result);
    if (c.result <= 0) {
        EXPECT_EQ(u.id, 0u) << "an incomplete or refused frame hands out no message";
    }
}

// 0x7FF3 = 30720 - 14 + 1: the length field of a frame one byte longer than the buffer.
const std::vector<UnpackCase> kGenericUnpackCases = {
    {"Complete", "generic", kGenericGolden, 19, 19},
    {"OneByteShort", "generic", kGenericGolden, 18, 0},
    {"HeaderIncomplete", "generic", kGenericGolden, 15, 0},
    {"ByteFiveNotZero", "generic", Changed(kGenericGolden, 5, {0x01}), 19, -1},
    {"WrongFirstMagic", "generic", Changed(kGenericGolden, 0, {0xAB}), 19, -1},
    {"WrongSecondMagic", "generic", Changed(kGenericGolden, 1, {0xBA}), 19, -1},
    {"LengthFieldOne", "generic", Changed(kGenericGolden, 6, {0x00, 0x01}), 19, -1},
    {"LengthFieldTwoIsAnEmptyPayload", "generic", Changed(kGenericGolden, 6, {0x00, 0x02}), 19, 16},
    {"LongestFrameStillAwaited", "generic", Changed(kGenericGolden, 6, {0x77, 0xF2}), 19, 0},
    {"LengthNeverFits", "generic", Changed(kGenericGolden, 6, {0x77, 0xF3}), 19, -1},
};
// The length is counted from byte 14. A field of 2 is an id alone, 14 + 2 = 16 bytes. 0x77F2 is
// 30706 and makes 30720, which still fits, so the answer is to wait. One more can never fit and is
// refused at once, since waiting for it would not end.
INSTANTIATE_TEST_SUITE_P(Generic, FrameUnpack, testing::ValuesIn(kGenericUnpackCases),
                         UnpackCaseName);

TEST(GenericFraming, UnpackHandsOutThePayloadInPlace)
{
    const Unpacked u = vxtest::UnpackGeneric(kGenericGolden.data(), 19);
    EXPECT_EQ(u.result, 19);
    EXPECT_EQ(u.id, 0x1234u);
    // The payload is a pointer into the caller's buffer and not a copy, so it must be used before
    // that buffer is cut or refilled.
    EXPECT_EQ(u.payload, kGenericGolden.data() + 16);
    EXPECT_EQ(u.payloadLen, 3u);
    EXPECT_EQ(u.kind, 0);
}

TEST(GenericFraming, BadHeaderAndShortDataAreLogged)
{
    // Set up before the two calls, since it has to be in place when they log. The short frame and
    // the bad header each have their own message.
    vxtest::LogCapture log;
    vxtest::UnpackGeneric(kGenericGolden.data(), 18);
    const Bytes bad = Changed(kGenericGolden, 5, {0x01});
    vxtest::UnpackGeneric(bad.data(), 19);
    EXPECT_TRUE(log.contains("sys.netcommprtgeneric", log4cplus::ERROR_LOG_LEVEL, "data short!"));
    EXPECT_TRUE(log.contains("sys.netcommprtgeneric", log4cplus::ERROR_LOG_LEVEL,
                             "bad msg, not the generic msg hdr"));
}

// Hip -------------------------------------------------------------------------------------

const Bytes kHipPayload = {0x61, 0x62};
// Id 0x01B5, a response: sequence 0.
const Bytes kHipResponseGolden =
    Concat({0x44, 0x55, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0xB5, 0x01, 0x00,
            0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
           kHipPayload);

// Packs the golden message without a block for the reserved bytes. The result is 32 header bytes
// plus 2 of payload, 34.
int PackHip(FrameBuffer& buffer, uint8_t kind)
{
    return vx_netcomm_prt_pack_data(buffer.data(), 0x01B5, kHipPayload.data(), 2, kind, nullptr, 0);
}

TEST(HipFraming, AResponseCarriesSequenceZeroAndLeavesTheCounter)
{
    const auto& seq = FramingNamed("hip").sequence;
    // The order of the three packs matters: the response lies between two requests, so if it took
    // a number from the counter, the second request would be two ahead of the first.
    FrameBuffer first, response, second;
    ASSERT_EQ(PackHip(first, 1), 34);
    ASSERT_EQ(PackHip(response, 0), 34);
    ASSERT_EQ(PackHip(second, 1), 34);
    EXPECT_TRUE(vxtest::matchesGoldenBytes(response.frame(34), kHipResponseGolden));
    const uint32_t firstSeq = vxtest::SequenceOf(first.data(), seq);
    // The number has 16 bits, so the mask covers the case where the first request got 0xFFFF and
    // the next starts again at 0.
    EXPECT_EQ(vxtest::SequenceOf(second.data(), seq), (firstSeq + 1) & 0xFFFF);
    EXPECT_TRUE(vxtest::matchesGoldenBytes(
        first.frame(34),
        vxtest::WithSequence(Changed(kHipResponseGolden, 3, {0x40}), seq, firstSeq)));
}

TEST(HipFraming, AnyKindOtherThanOneIsAResponse)
{
    FrameBuffer buffer;
    // Kind 7 stands for any value besides 0 and 1. It gives the same bytes as kind 0, down to the
    // zero sequence number, and is not refused.
    ASSERT_EQ(PackHip(buffer, 7), 34);
    EXPECT_TRUE(vxtest::matchesGoldenBytes(buffer.frame(34), kHipResponseGolden));
}

TEST(HipFraming, AnEmptyPayloadLeavesTheLengthFieldZero)
{
    FrameBuffer buffer;
    // The payload pointer is valid but the length is 0, and the length decides: the frame is the
    // header alone. Id 181 is 0xB5.
    ASSERT_EQ(vx_netcomm_prt_pack_data(buffer.data(), 181, kHipPayload.data(), 0, 0, nullptr, 0),
              32);
    EXPECT_TRUE(vxtest::matchesGoldenBytes(
        buffer.frame(32),
        Changed(Bytes(kHipResponseGolden.begin(), kHipResponseGolden.begin() + 32), 8,
                {0xB5, 0x00, 0x00, 0x00, 0x00, 0x00})));
}

TEST(HipFraming, ABlockFillsTheReservedBytes)
{
    const Bytes block(18, 0x77);
    FrameBuffer buffer;
    // The block covers header bytes 14 to 31, which is exactly 18. The payload still starts at
    // byte 32 and the frame's length stays at 34.
    ASSERT_EQ(
        vx_netcomm_prt_pack_data(buffer.data(), 0x01B5, kHipPayload.data(), 2, 0, block.data(), 18),
        34);
    Bytes golden = kHipResponseGolden;
    std::fill(golden.begin() + 14, golden.begin() + 32, 0x77);
    EXPECT_TRUE(vxtest::matchesGoldenBytes(buffer.frame(34), golden));
    // Nineteen bytes would run over into the payload, and a null block with a length has nothing
    // to copy. Both are refused with -1.
    EXPECT_EQ(vx_netcomm_prt_pack_data(buffer.data(), 1, nullptr, 0, 0, block.data(), 19), -1);
    EXPECT_EQ(vx_netcomm_prt_pack_data(buffer.data(), 1, nullptr, 0, 0, nullptr, 4), -1);
}

TEST(HipFraming, UnpackTellsRequestsFromResponses)
{
    const Unpacked response = vxtest::UnpackHip(kHipResponseGolden.data(), 34);
    EXPECT_EQ(response.result, 34);
    EXPECT_EQ(response.id, 0x01B5u);
    EXPECT_EQ(response.payload, kHipResponseGolden.data() + 32);
    EXPECT_EQ(response.payloadLen, 2u);
    EXPECT_EQ(response.kind, 0);
    const Bytes request = Changed(kHipResponseGolden, 3, {0x40});
    EXPECT_EQ(vxtest::UnpackHip(request.data(), 34).kind, 1);
    // With neither mark in byte 3, unpack leaves the kind as the caller set it. A caller must
    // therefore give it a starting value to tell this case apart.
    const Bytes unmarked = Changed(kHipResponseGolden, 3, {0x00});
    EXPECT_EQ(vxtest::UnpackHip(unmarked.data(), 34).kind, vxtest::kUntouchedKind);
}

// 0x77E1 = 30720 - 32 + 1.
const std::vector<UnpackCase> kHipUnpackCases = {
    {"Complete", "hip", kHipResponseGolden, 34, 34},
    {"PayloadIncomplete", "hip", kHipResponseGolden, 33, 0},
    {"HeaderIncomplete", "hip", kHipResponseGolden, 31, 0},
    {"WrongFirstMagic", "hip", Changed(kHipResponseGolden, 0, {'d'}), 34, -1},
    {"WrongSecondMagic", "hip", Changed(kHipResponseGolden, 1, {'u'}), 34, -1},
    {"WrongVersion", "hip", Changed(kHipResponseGolden, 2, {0x02}), 34, -1},
    {"LongestFrameStillAwaited", "hip", Changed(kHipResponseGolden, 12, {0xE0, 0x77}), 34, 0},
    {"LengthNeverFits", "hip", Changed(kHipResponseGolden, 12, {0xE1, 0x77}), 34, -1},
};
// The length lies low byte first at byte 12 and counts the payload alone. E0 77 is 30688, which
// with the 32 header bytes makes 30720 and is awaited; E1 77 is one over and refused.
INSTANTIATE_TEST_SUITE_P(Hip, FrameUnpack, testing::ValuesIn(kHipUnpackCases), UnpackCaseName);

// Phonectrl and wifi ----------------------------------------------------------------------

const Bytes kShortPayload = {0x7B, 0x7D, 0x0A};
// Id 0x21, flag 1, the manager's tag: its first 8 bytes.
const Bytes kPhonectrlGolden = Concat({0x03, 0x21, 0x03, 0x00, 0x00, 0x00, 0x01, '1', '2', '3', '4',
                                       '5', '6', '7', 0x00, 0x00, 0x00, 0x00, 0x00},
                                      kShortPayload);
// The layout follows the phonectrl frame, with a first byte of 01 and the length 3 written high
// byte first. The header has 1 + 1 + 4 + 1 + 8 + 4 = 19 bytes.
const Bytes kWifiGolden = Concat({0x01, 0x21, 0x00, 0x00, 0x00, 0x03, 0x01, '1', '2', '3', '4', '5',
                                  '6', '7', 0x00, 0x00, 0x00, 0x00, 0x00},
                                 kShortPayload);

TEST(PhonectrlFraming, PacksTheHeaderLittleEndian)
{
    FrameBuffer buffer;
    // The id 0x121 is wider than its one byte in the header, so only 0x21 travels, as the golden
    // frame has it.
    ASSERT_EQ(vx_netcomm_prt_pack_phonectrldata(buffer.data(), 0x121, kShortPayload.data(), 3,
                                                vxtest::ManagerTag().data(), 1),
              22);
    const Bytes frame = buffer.frame(22);
    const auto& seq = FramingNamed("phonectrl").sequence;
    EXPECT_TRUE(vxtest::matchesGoldenBytes(
        frame, vxtest::WithSequence(kPhonectrlGolden, seq, vxtest::SequenceOf(frame.data(), seq))));
}

TEST(WifiFraming, PacksTheLengthBigEndian)
{
    FrameBuffer buffer;
    ASSERT_EQ(vx_netcomm_prt_pack_wifi_data(buffer.data(), 0x21, kShortPayload.data(), 3,
                                            vxtest::ManagerTag().data(), 1),
              22);
    const Bytes frame = buffer.frame(22);
    // Which bytes hold the number is looked up by framing, so the test does not repeat their
    // place.
    const auto& seq = FramingNamed("wifi").sequence;
    EXPECT_TRUE(vxtest::matchesGoldenBytes(
        frame, vxtest::WithSequence(kWifiGolden, seq, vxtest::SequenceOf(frame.data(), seq))));
}

TEST(WifiFraming, APayloadIsCutAt1460Bytes)
{
    // Neighbouring bytes differ by 7, so a payload copied from the wrong place would not match.
    Bytes payload(2000);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 7);
    FrameBuffer buffer;
    ASSERT_EQ(vx_netcomm_prt_pack_wifi_data(buffer.data(), 0x21, payload.data(), 2000,
                                            vxtest::ManagerTag().data(), 1),
              1479);
    // The field holds the length after the cut, 0x05B4 = 1460, not the 2000 asked for. The frame
    // is 19 + 1460 = 1479 bytes, and the caller learns of the cut from this result.
    EXPECT_TRUE(vxtest::matchesGoldenBytes(
        Bytes(buffer.bytes.begin() + 2, buffer.bytes.begin() + 6), {0x00, 0x00, 0x05, 0xB4}));
    EXPECT_TRUE(
        vxtest::matchesGoldenBytes(Bytes(buffer.bytes.begin() + 19, buffer.bytes.begin() + 1479),
                                   Bytes(payload.begin(), payload.begin() + 1460)));
    EXPECT_EQ(buffer.bytes[1479], 0xEE);
}

TEST(PhonectrlFraming, UnpackChecksNoMagicByte)
{
    // A first byte of 0x55 makes no difference in either framing, so a stream that has lost its
    // place is not noticed by this byte.
    const Bytes other = Changed(kPhonectrlGolden, 0, {0x55});
    const Unpacked u = vxtest::UnpackPhonectrl(other.data(), 22);
    EXPECT_EQ(u.result, 22);
    EXPECT_EQ(u.id, 0x21u);
    EXPECT_EQ(u.payload, other.data() + 19);
    EXPECT_EQ(u.payloadLen, 3u);
    const Bytes otherWifi = Changed(kWifiGolden, 0, {0x55});
    EXPECT_EQ(vxtest::UnpackWifi(otherWifi.data(), 22).result, 22);
}

// 30720 - 19 + 1 = 0x77EE.
const std::vector<UnpackCase> kShortUnpackCases = {
    {"Complete", "phonectrl", kPhonectrlGolden, 22, 22},
    {"PayloadIncomplete", "phonectrl", kPhonectrlGolden, 21, 0},
    {"HeaderIncomplete", "phonectrl", kPhonectrlGolden, 5, 0},
    {"LongestFrameStillAwaited", "phonectrl",
     Changed(kPhonectrlGolden, 2, {0xED, 0x77, 0x00, 0x00}), 22, 0},
    {"LengthNeverFits", "phonectrl", Changed(kPhonectrlGolden, 2, {0xEE, 0x77, 0x00, 0x00}), 22,
     -1},
    {"LengthWrapsAround", "phonectrl", Changed(kPhonectrlGolden, 2, {0xFF, 0xFF, 0xFF, 0xFF}), 22,
     -1},
    {"Complete", "wifi", kWifiGolden, 22, 22},
    {"PayloadIncomplete", "wifi", kWifiGolden, 21, 0},
    {"HeaderIncomplete", "wifi", kWifiGolden, 5, 0},
    {"LongestFrameStillAwaited", "wifi", Changed(kWifiGolden, 2, {0x00, 0x00, 0x77, 0xED}), 22, 0},
    {"LengthNeverFits", "wifi", Changed(kWifiGolden, 2, {0x00, 0x00, 0x77, 0xEE}), 22, -1},
};
// 0x77ED is 30701 and makes 30720 with the 19 header bytes, so it is awaited. The length FF FF FF
// FF plus 19 would wrap to 18 in 32 bits and look like a frame that has arrived, so the limit must
// be checked in a way the sum cannot upset.
INSTANTIATE_TEST_SUITE_P(Short, FrameUnpack, testing::ValuesIn(kShortUnpackCases), UnpackCaseName);

// Upgrade ---------------------------------------------------------------------------------

// Id 0x30, flag 1, the manager's tag, payload A5 5A: the checksum is the XOR of 48 49 50 2E,
// "1234567", 01, 30, 01, 02 and of A5 5A: 0x82.
const Bytes kUpgradeGolden = {
    0x48, 0x49, 0x50, 0x2E, '1',  '2',  '3',  '4',  '5',  '6',  '7',  0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x30, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x82, 0xA5, 0x5A};

TEST(UpgradeFraming, PacksTheHeaderWithItsChecksum)
{
    FrameBuffer buffer;
    const Bytes payload = {0xA5, 0x5A};
    // The id 0x130 is cut to its low byte 0x30. This header has no counter, so the frame is
    // compared as it stands, with no sequence number to set.
    ASSERT_EQ(vx_netcomm_prt_pack_upgradedata(buffer.data(), 0x130, payload.data(), 2,
                                              vxtest::ManagerTag().data(), 1),
              62);
    EXPECT_TRUE(vxtest::matchesGoldenBytes(buffer.frame(62), kUpgradeGolden));
}

TEST(UpgradeFraming, AnEmptyPayloadCompletesAtSixtyBytes)
{
    FrameBuffer buffer;
    ASSERT_EQ(vx_netcomm_prt_pack_upgradedata(buffer.data(), 0x07, nullptr, 0,
                                              vxtest::ManagerTag().data(), 1),
              60);
    // 48 ^ 49 ^ 50 ^ 2E ^ "1234567" ^ 01 ^ 07 ^ 01.
    EXPECT_EQ(buffer.bytes[59], 0x48);
    // Adds up the same byte from the frame itself. The four tag bytes give 7F and the digits 30,
    // together 4F; then 01, 07 and 01 lead to 4E, 49 and 48. The zero bytes change nothing.
    uint8_t xorOfHeader = 0;
    for (size_t i = 0; i < 59; ++i)
        xorOfHeader ^= buffer.bytes[i];
    EXPECT_EQ(buffer.bytes[59], xorOfHeader);
    // With no payload the header alone is a frame, so the step from waiting to complete lies
    // between 59 and 60 bytes.
    EXPECT_EQ(vxtest::UnpackUpgrade(buffer.data(), 59).result, 0);
    const Unpacked u = vxtest::UnpackUpgrade(buffer.data(), 60);
    EXPECT_EQ(u.result, 60);
    EXPECT_EQ(u.id, 0x07u);
    EXPECT_EQ(u.payloadLen, 0u);
}

TEST(UpgradeFraming, JunkIsDroppedByteByByteAndLoggedOnce)
{
    // The second junk byte is itself 0x48, the first byte of the tag, but 0x48 follows it and not
    // 0x49. It has to be dropped alone, or the true start behind it would be lost.
    const Bytes stream = Concat({0x00, 0x48}, kUpgradeGolden);
    vxtest::LogCapture log;
    std::vector<int> results;
    size_t consumed = 0;
    uint32_t id = 0;
    while (consumed < stream.size()) {
        const Unpacked u = vxtest::UnpackUpgrade(stream.data() + consumed,
                                                 static_cast<uint32_t>(stream.size() - consumed));
        results.push_back(u.result);
        // Needed to end the loop: a result of 0 or less consumes nothing, so the same bytes would
        // be unpacked again without end.
        if (u.result <= 0)
            break;
        consumed += u.result;
        id = u.id;
    }
    EXPECT_EQ(results, (std::vector<int>{1, 1, 62}));
    EXPECT_EQ(id, 0x30u);
    // Two bytes are dropped but the error is logged once, so a long run of junk does not fill the
    // log. The count of dropped bytes follows in a second message.
    EXPECT_EQ(log.find("sys.netcommprtupgrade", "data tag is error").size(), 1u);
    const auto found = log.find("sys.netcommprtupgrade", "find tag byte by byte");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].message.find("2 bytes dropped"), std::string::npos) << found[0].message;
}

TEST(UpgradeFraming, EachRunOfJunkIsLogged)
{
    // Junk, a frame, junk again: as a session cuts its buffer, moving the rest to the front.
    Bytes buffer = Concat(Concat({0x01, 0x02, 0x03}, kUpgradeGolden), {0x04, 0x05, 0, 0, 0, 0});
    vxtest::LogCapture log;
    std::vector<int> results;
    for (;;) {
        const Unpacked u =
            vxtest::UnpackUpgrade(buffer.data(), static_cast<uint32_t>(buffer.size()));
        results.push_back(u.result);
        if (u.result <= 0)
            break;
        // Moving the rest to the front hands the same address to unpack each time, so a run of
        // junk cannot be recognised by where its bytes lie.
        buffer.erase(buffer.begin(), buffer.begin() + u.result);
    }
    // Behind the frame are six bytes. Two are dropped, one at a time, and the four left are fewer
    // than the five needed to judge a tag, so the last result is 0.
    EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 62, 1, 1, 0}));
    const auto found = log.find("sys.netcommprtupgrade", "find tag byte by byte");
    // The second run is reported although no frame follows it. Each message counts its own run, 3
    // and then 2, so the count starts afresh.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NE(found[0].message.find("3 bytes dropped"), std::string::npos) << found[0].message;
    EXPECT_NE(found[1].message.find("2 bytes dropped"), std::string::npos) << found[1].message;
}

TEST(UpgradeFraming, ABadChecksumConsumesTheFrameAndDeliversNothing)
{
    const Bytes broken = Changed(kUpgradeGolden, 61, {0x5B});
    vxtest::LogCapture log;
    const Unpacked u = vxtest::UnpackUpgrade(broken.data(), 62);
    // The whole frame is consumed, so the stream goes on at the next one. The result is the same
    // as for a good frame, and it is the id of 0 that says nothing was delivered.
    EXPECT_EQ(u.result, 62);
    EXPECT_EQ(u.id, 0u);
    EXPECT_TRUE(log.contains("sys.netcommprtupgrade", log4cplus::ERROR_LOG_LEVEL,
                             "two crc (calc:(0X83)  !=  recv:(0X82) value is not the same!!"));
}

// 30720 - 60 + 1 = 0x77C5.
const std::vector<UnpackCase> kUpgradeUnpackCases = {
    {"Complete", "upgrade", kUpgradeGolden, 62, 62},
    {"FewerThanFiveBytes", "upgrade", kUpgradeGolden, 4, 0},
    {"JunkInFront", "upgrade", Changed(kUpgradeGolden, 3, {'!'}), 62, 1},
    {"HeaderIncomplete", "upgrade", kUpgradeGolden, 59, 0},
    {"PayloadIncomplete", "upgrade", kUpgradeGolden, 61, 0},
    {"LongestFrameStillAwaited", "upgrade", Changed(kUpgradeGolden, 25, {0xC4, 0x77}), 62, 0},
    {"LengthNeverFits", "upgrade", Changed(kUpgradeGolden, 25, {0xC5, 0x77}), 62, 1},
};
// The length lies low byte first at byte 25. C4 77 is 30660 and makes 30720 with the 60 header
// bytes. One more gives 1 and not -1: this framing drops a byte and searches on, where the others
// refuse the data.
INSTANTIATE_TEST_SUITE_P(Upgrade, FrameUnpack, testing::ValuesIn(kUpgradeUnpackCases),
                         UnpackCaseName);

TEST(UpgradeFraming, OutputsOfAnIncompleteFrame)
{
    // The payload outputs are cleared first and set once the header is there.
    Unpacked u = vxtest::UnpackUpgrade(kUpgradeGolden.data(), 4);
    EXPECT_EQ(u.payload, nullptr);
    u = vxtest::UnpackUpgrade(kUpgradeGolden.data(), 61);
    // With one byte missing the result is still 0, yet the payload pointer and length are already
    // set. A caller must go by the result or the id, not by a payload that is not null.
    EXPECT_EQ(u.payload, kUpgradeGolden.data() + 60);
    EXPECT_EQ(u.payloadLen, 2u);
    EXPECT_EQ(u.id, 0u);
}

// What every framing shares ---------------------------------------------------------------

class EachFraming : public testing::TestWithParam<Framing> {};

// Used by both instantiations at the end, so the names in the list have to be unique and made of
// characters a test name may hold.
std::string EachFramingName(const testing::TestParamInfo<Framing>& info)
{
    return info.param.name;
}

FramingMessage SomeMessage()
{
    // The id 0x2A fits one byte, so the framings that cut a wider id carry it whole, and the same
    // value can be expected back from each.
    return {0x2A, 0, 1, vxtest::ManagerTag(), {}};
}

TEST_P(EachFraming, RefusesANullPayloadWithALength)
{
    FrameBuffer buffer;
    EXPECT_EQ(GetParam().pack(buffer.data(), SomeMessage(), nullptr, 4), -1);
    // The refusal must come before anything is written, not after the header is already in the
    // buffer.
    EXPECT_EQ(buffer.bytes, FrameBuffer().bytes);
}

TEST_P(EachFraming, RefusesNullArguments)
{
    const FramingMessage message = SomeMessage();
    EXPECT_EQ(GetParam().pack(nullptr, message, nullptr, 0), -1);
    vxtest::LogCapture log;
    EXPECT_EQ(GetParam().unpack(nullptr, 100).result, -1);
    // The logger's name is built from the framing's name, so the two must go on matching. Null
    // arguments are logged at debug level, while a bad generic header is logged as an error.
    EXPECT_TRUE(
        log.contains("sys.netcommprt" + GetParam().name, log4cplus::DEBUG_LOG_LEVEL, "bad param"));
}

TEST_P(EachFraming, AnEmptyPayloadFramesAsTheHeaderAlone)
{
    FrameBuffer buffer;
    const int length = GetParam().pack(buffer.data(), SomeMessage(), nullptr, 0);
    ASSERT_EQ(length, static_cast<int>(GetParam().headerSize));
    const Unpacked u = GetParam().unpack(buffer.data(), static_cast<uint32_t>(length));
    EXPECT_EQ(u.result, length);
    EXPECT_EQ(u.id, 0x2Au);
    EXPECT_EQ(u.payloadLen, 0u);
}

TEST_P(EachFraming, TheLargestPayloadRoundTrips)
{
    const Framing& framing = GetParam();
    Bytes payload(framing.maxPayload);
    // Mixing in the upper bits of the index keeps the pattern from repeating every 256 bytes:
    // index 0 gives 0 and index 256 gives 1. A block copied to the wrong place is then seen.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i ^ (i >> 8));
    FrameBuffer buffer;
    const int length = framing.pack(buffer.data(), SomeMessage(), payload.data(),
                                    static_cast<uint32_t>(payload.size()));
    ASSERT_EQ(length, static_cast<int>(framing.headerSize + payload.size()));
    const Unpacked u = framing.unpack(buffer.data(), static_cast<uint32_t>(length));
    EXPECT_EQ(u.result, length);
    // Must hold before the next line, which reads payloadLen bytes from the pointer.
    ASSERT_EQ(u.payloadLen, payload.size());
    EXPECT_EQ(Bytes(u.payload, u.payload + u.payloadLen), payload);
}

// A fixture of its own, so it can be instantiated with a shorter list. Tests written for
// EachFraming are not run again for it.
class EachCountedFraming : public EachFraming {};

TEST_P(EachCountedFraming, ConcurrentPackersNeverShareASequenceNumber)
{
    const Framing& framing = GetParam();
    constexpr int kThreads = 4;
    // 4 * 2000 = 8000 numbers stay well below the 65536 that a 16-bit counter has before it
    // repeats. Raising either constant past that would give duplicates without any race.
    constexpr int kFrames = 2000;
    // Sized before the threads start, and each thread appends to its own inner vector, so no lock
    // is needed that could hide a race in the packers.
    std::vector<std::vector<uint32_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&framing, &seen, t] {
            FramingMessage message = SomeMessage();
            message.kind = 1;  // a hip request
            // Has to hold the header of each counted framing, since the frames are packed with an
            // empty payload.
            uint8_t frame[64];
            for (int i = 0; i < kFrames; ++i) {
                framing.pack(frame, message, nullptr, 0);
                seen[t].push_back(vxtest::SequenceOf(frame, framing.sequence));
            }
        });
    // All threads must have ended before their numbers are read below.
    for (std::thread& thread : threads)
        thread.join();
    std::set<uint32_t> distinct;
    for (const auto& numbers : seen)
        distinct.insert(numbers.begin(), numbers.end());
    // A set keeps one of each value, so two frames with the same number would leave it smaller
    // than the count of frames packed.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kFrames));
}

INSTANTIATE_TEST_SUITE_P(Framings, EachFraming, testing::ValuesIn(vxtest::Framings()),
                         EachFramingName);

// Leaves out framings whose sequence has width 0, as they have no number in the header to compare.
// A framing added to the list with a wider sequence is tested without a change here.
std::vector<Framing> CountedFramings()
{
    std::vector<Framing> counted;
    for (const Framing& framing : vxtest::Framings())
        if (framing.sequence.width > 0)
            counted.push_back(framing);
    return counted;
}
INSTANTIATE_TEST_SUITE_P(Framings, EachCountedFraming, testing::ValuesIn(CountedFramings()),
                         EachFramingName);

}  // namespace
