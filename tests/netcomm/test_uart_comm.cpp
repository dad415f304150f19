// The serial links' frame layer on pseudo-terminals linked at the box paths, against the
// independent device peer (tests/peers/uart_peer.py, written from the frame tables alone): what
// the devices send is cut, checked and delivered; what the box sends is what the tables give,
// byte for byte, and what the peer reads back.
#include "GoldenBytes.h"
#include "LogCapture.h"
#include "UartLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vxtest::Bytes;
using vxtest::Delivery;
using vxtest::Hex;
using vxtest::PeerAnswer;
using vxtest::PeerAnswers;
using vxtest::PtyLink;
using vxtest::Unhex;

// Device and type open the box's end of the link, while peerName picks the frame format in
// requests to the peer. The sentinel is cut by position: two hex digits of command, a space, then
// the payload from index 3.
struct LinkOf {
    const char* device;
    uint8_t type;
    const char* peerName;
    const char* sentinel;  // a good frame of the peer, "CMD PAYLOAD", that ends every stream
};

// A sentinel must differ from each frame its link's cases expect, or the wait at the end of a
// stream could be met too early.
const LinkOf kMcu = {"/dev/ttyAMA2", VX_UART_LINK_MCU, "mcu", "00 0040aa"};
const LinkOf kPc = {"/dev/ttyUSB0", VX_UART_LINK_PC, "pc", "7e 55"};
const LinkOf kFpga = {"/dev/ttyAMA3", VX_UART_LINK_FPGA, "fpga", "05 0102030405060708"};
const LinkOf kUvc = {"/dev/ttyUVC0", VX_UART_LINK_UVC, "uvc", "81 99"};

// A received stream: its steps, in order, make the bytes the device sends:
//   "peer CMD PAYLOAD [BREAK]"  the peer's frame     "raw HEX"  bytes as they stand
//   "half CMD PAYLOAD"          the peer's frame in two writes, a short pause between
// Steps without a pause between them go out in one write. The peer's sentinel frame ends the
// stream; what was delivered before it must be the expected frames.
struct StreamCase {
    const char* name;
    LinkOf link;
    std::vector<std::string> steps;
    // The sentinel is left out here; the test takes it off the delivered list before comparing.
    std::vector<Delivery> expected;
};

// Payloads are written as in the peer's requests, with "-" standing for no bytes.
Delivery D(int cmd, const char* payloadHex)
{
    return {cmd, Unhex(payloadHex)};
}

// The MCU length is high byte first and the PC length low byte first: 205b is 8283 and 5f20 is
// 8287. An MCU frame has 10 bytes besides its payload and a PC frame 6, so payloads of 8282 and
// 8286 just fill the 8292-byte buffer. In PcGolden the last byte is the XOR of all before it:
// aa^dd^63^02^00^41^42 = 15; PcWrongXor sends 16 and is dropped. Cases with a bad start or length
// put a good frame behind it, which shows that the receiver finds its place again.
const StreamCase kStreams[] = {
    {"McuGood", kMcu, {"peer 00 00300102"}, {D(0, "00300102")}},
    {"McuEmptyPayload", kMcu, {"peer 00 -"}, {D(0, "-")}},
    {"McuJunkBeforeStart", kMcu, {"raw 00ff1122ee", "peer 00 0033"}, {D(0, "0033")}},
    {"McuWrongSecondByte", kMcu, {"peer 00 0031aa second", "peer 00 0032bb"}, {D(0, "0032bb")}},
    {"McuStartByteTwice", kMcu, {"raw dd", "peer 00 0034"}, {D(0, "0034")}},
    {"McuLengthDoesNotFit", kMcu, {"raw ddee0000ffff", "peer 00 0035"}, {D(0, "0035")}},
    // L = 8283: one byte more than the 8292-byte receive buffer holds.
    {"McuLengthOneByteTooLong", kMcu, {"raw ddee0000205b", "peer 00 0039"}, {D(0, "0039")}},
    {"McuLargestFrame", kMcu, {"peer 00 " + std::string(2 * 8282, 'a')}, {{0, Bytes(8282, 0xAA)}}},
    {"McuSplitOverTwoWrites", kMcu, {"half 00 00360102"}, {D(0, "00360102")}},
    {"McuBackToBack", kMcu, {"peer 00 0037", "peer 00 0038"}, {D(0, "0037"), D(0, "0038")}},
    {"PcGolden", kPc, {"raw aadd630200414215"}, {D(0x63, "4142")}},
    {"PcWrongXor", kPc, {"raw aadd630200414216"}, {}},
    {"PcBadCheckOfPeer", kPc, {"peer 63 4142 check"}, {}},
    {"PcEmptyPayload", kPc, {"peer 05 -"}, {D(0x05, "-")}},
    {"PcJunkBeforeStart", kPc, {"raw 0001dd02", "peer 10 0203"}, {D(0x10, "0203")}},
    {"PcWrongSecondByte", kPc, {"peer 11 01 second", "peer 12 02"}, {D(0x12, "02")}},
    {"PcStartByteTwice", kPc, {"raw aa", "peer 13 03"}, {D(0x13, "03")}},
    {"PcLengthDoesNotFit", kPc, {"raw aadd01ffff", "peer 14 04"}, {D(0x14, "04")}},
    // L = 8287: one byte more than the 8292-byte receive buffer holds.
    {"PcLengthOneByteTooLong", kPc, {"raw aadd015f20", "peer 18 05"}, {D(0x18, "05")}},
    {"PcLargestFrame", kPc, {"peer 19 " + std::string(2 * 8286, 'b')}, {{0x19, Bytes(8286, 0xBB)}}},
    {"PcSplitOverTwoWrites", kPc, {"half 15 0102030405"}, {D(0x15, "0102030405")}},
    {"PcBackToBack", kPc, {"peer 16 01", "peer 17 02"}, {D(0x16, "01"), D(0x17, "02")}},
    {"FpgaGood", kFpga, {"peer 02 1122334455667788"}, {D(0x02, "1122334455667788")}},
    {"FpgaSevenBytesRefused", kFpga, {"peer 02 11223344556677"}, {}},
    {"FpgaWrongS1", kFpga, {"peer 02 1122334455667788 s1"}, {}},
    {"FpgaWrongS2", kFpga, {"peer 02 1122334455667788 s2"}, {}},
    {"FpgaNineBytesRejected",
     kFpga,
     {"raw 55aa0209", "peer 03 0102030405060708"},
     {D(0x03, "0102030405060708")}},
    {"FpgaJunkBeforeStart",
     kFpga,
     {"raw 00aa01", "peer 04 0807060504030201"},
     {D(0x04, "0807060504030201")}},
    {"FpgaWrongSecondByte",
     kFpga,
     {"peer 02 0102030405060708 second", "peer 06 0101010101010101"},
     {D(0x06, "0101010101010101")}},
    {"FpgaStartByteTwice",
     kFpga,
     {"raw 55", "peer 07 0202020202020202"},
     {D(0x07, "0202020202020202")}},
    {"FpgaSplitOverTwoWrites", kFpga, {"half 08 0102030405060708"}, {D(0x08, "0102030405060708")}},
    {"UvcGood", kUvc, {"peer 80 0102"}, {D(0x80, "0102")}},
    {"UvcEmptyPayload", kUvc, {"peer 69 -"}, {D(0x69, "-")}},
    {"UvcBadSum", kUvc, {"peer 80 0102 check"}, {}},
    {"UvcJunkBeforeStart", kUvc, {"raw 00ffee", "peer 81 03"}, {D(0x81, "03")}},
    {"UvcSplitOverTwoWrites", kUvc, {"half 80 01020304"}, {D(0x80, "01020304")}},
    {"UvcBackToBack", kUvc, {"peer 80 01", "peer 81 02"}, {D(0x80, "01"), D(0x81, "02")}},
};

class ReceivedStream : public testing::TestWithParam<StreamCase> {};

// The peer builds the frames first, then the steps are joined into writes, sent, and the
// deliveries compared once the sentinel has arrived.
TEST_P(ReceivedStream, DeliversTheGoodFramesOnly)
{
    const StreamCase& c = GetParam();
    // The peer's frames of the case, the sentinel last.
    std::vector<std::string> requests;
    // "peer" and "half" both have four letters, so substr(4) keeps the space: "peer 00 0033"
    // becomes "frame mcu 00 0033". A trailing word such as "check" or "second" goes along to the
    // peer, which then spoils that part of the frame.
    for (const std::string& step : c.steps)
        if (step.rfind("raw ", 0) != 0)
            requests.push_back(std::string("frame ") + c.link.peerName + step.substr(4));
    requests.push_back(std::string("frame ") + c.link.peerName + " " + c.link.sentinel);
    const std::vector<std::string> frames = PeerAnswers(requests);
    // Stopping here matters because the frames are taken by index below, one for each request.
    ASSERT_EQ(frames.size(), requests.size()) << "the peer did not answer: run scripts/setup";

    PtyLink link(c.link.device, c.link.type);
    ASSERT_TRUE(link.start());

    // The writes: the bytes of consecutive steps together, a half frame ends a write.
    std::vector<Bytes> writes(1);
    // Counts the peer's frames only. Raw steps made no request, so they must not move it on.
    size_t next = 0;
    for (const std::string& step : c.steps) {
        if (step.rfind("raw ", 0) == 0) {
            const Bytes raw = Unhex(step.substr(4));
            writes.back().insert(writes.back().end(), raw.begin(), raw.end());
            continue;
        }
        const Bytes frame = Unhex(frames[next++]);
        if (step.rfind("half ", 0) == 0) {
            // For the 14-byte frame of McuSplitOverTwoWrites the cut is at 7, inside the 10 bytes
            // before the payload, so the receiver has to keep an unfinished header until the rest
            // comes.
            const size_t cut = frame.size() / 2;
            writes.back().insert(writes.back().end(), frame.begin(), frame.begin() + cut);
            // The second half opens a new write, and the bytes of later steps, or the sentinel,
            // are joined to it.
            writes.emplace_back(frame.begin() + cut, frame.end());
        } else {
            writes.back().insert(writes.back().end(), frame.begin(), frame.end());
        }
    }
    const Bytes sentinel = Unhex(frames.back());
    writes.back().insert(writes.back().end(), sentinel.begin(), sentinel.end());
    for (size_t i = 0; i < writes.size(); ++i) {
        // The pause gives the receiver time to read the first half by itself; without it both
        // writes could arrive in one read and the split would not be tested.
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(link.write(writes[i]));
    }

    std::string sentinelCmd = c.link.sentinel;
    // An MCU frame is delivered with command 0, its own command staying inside the payload. On the
    // other links the command is parsed from the sentinel, so "7e 55" becomes {0x7e, {0x55}}.
    const Delivery last = {
        c.link.type == VX_UART_LINK_MCU
            ? 0
            : static_cast<int>(std::stoul(sentinelCmd.substr(0, 2), nullptr, 16)),
        Unhex(sentinelCmd.substr(3))};
    // Frames are delivered in the order of the stream, so once the last one is here the fate of
    // those before it is settled. This is also how a case that expects nothing can end without a
    // fixed wait.
    ASSERT_TRUE(link.deliveries().waitFor(last)) << "the sentinel frame never came";
    std::vector<Delivery> got = link.deliveries().frames();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), last);
    got.pop_back();
    // The whole list is compared, so a frame too many, a missing one or a changed order fails as
    // well.
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Links, ReceivedStream, testing::ValuesIn(kStreams),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                             // The name becomes part of the test's name, where GoogleTest takes
                             // only letters, digits and underscores and wants each one to be
                             // unique.
                             return std::string(info.param.name);
                         });

// Frames the box sends: the golden bytes, written by hand from the tables (the CRC-32 is zlib's
// over bytes 2-5 and 10 onwards), and what the peer reads from them.
struct SentCase {
    // The golden column is the complete frame on the line, and peerReads is the peer's answer in
    // the form "ok CMD PAYLOAD".
    const char* name;
    const char* device;
    uint8_t linkType;
    const char* peerName;
    VX_UART_CMD_T cmd;
    const char* data;
    const char* golden;
    const char* peerReads;
};

// The MCU length counts the data and the two command bytes, so one byte of data gives 0003. PC
// frames end in an XOR: bb^dd^62^03^00^01^02^03 = 07. UVC frames end in the low byte of a sum:
// 10+69+01+ff = 179, sent as 79. Their command is turned into a direction byte, which is why the
// peer reads 80 for B0. The FPGA link receives frames of its own kind but sends the MCU's, and an
// unknown link type falls back to PC frames.
const SentCase kSent[] = {
    {"McuInitInfoWithoutData", "/dev/ttyAMA2", VX_UART_LINK_MCU, "mcu", 0x30, "-",
     "bbcc010300021863ec140030", "ok 30 -"},
    {"McuWithOneByte", "/dev/ttyAMA2", VX_UART_LINK_MCU, "mcu", 0x34, "01",
     "bbcc01030003"
     "6317caeb"
     "003401",
     "ok 34 01"},
    {"FpgaSharesTheMcuFrame", "/dev/ttyAMA3", VX_UART_LINK_FPGA, "fpga", 0x10, "aabb",
     "bbcc01030004"
     "799dfebd"
     "0010aabb",
     "ok 10 aabb"},
    {"PcWithThreeBytes", "/dev/ttyUSB0", VX_UART_LINK_PC, "pc", 0x62, "010203",
     "bbdd62030001020307", "ok 62 010203"},
    {"PcWithoutData", "/dev/ttyUSB0", VX_UART_LINK_PC, "pc", 0x05, "-", "bbdd05000063", "ok 05 -"},
    {"OtherLinkTypeSendsPcFrames", "/dev/ttyUSB0", 7, "pc", 0x62, "010203", "bbdd62030001020307",
     "ok 62 010203"},
    {"UvcB0IsDirection80", "/dev/ttyUVC0", VX_UART_LINK_UVC, "uvc", 0xB0, "0102", "108002010295",
     "ok 80 0102"},
    {"UvcB1IsDirection80", "/dev/ttyUVC0", VX_UART_LINK_UVC, "uvc", 0xB1, "-", "10800090",
     "ok 80 -"},
    {"UvcB3IsDirection81", "/dev/ttyUVC0", VX_UART_LINK_UVC, "uvc", 0xB3, "-", "10810091",
     "ok 81 -"},
    {"UvcB5IsDirection81", "/dev/ttyUVC0", VX_UART_LINK_UVC, "uvc", 0xB5, "07", "1081010799",
     "ok 81 07"},
    {"UvcB6IsDirection69", "/dev/ttyUVC0", VX_UART_LINK_UVC, "uvc", 0xB6, "ff", "106901ff79",
     "ok 69 ff"},
    {"UvcOtherCommandIsDirection0", "/dev/ttyUVC0", VX_UART_LINK_UVC, "uvc", 0x42, "-", "10000010",
     "ok 00 -"},
};

class SentFrame : public testing::TestWithParam<SentCase> {};

// Each frame is checked three ways: the returned length, the bytes read from the line, and the
// independent peer's reading of those same bytes.
TEST_P(SentFrame, IsTheGoldenFrameThePeerReads)
{
    const SentCase& c = GetParam();
    vxtest::LogCapture log;
    PtyLink link(c.device, c.linkType);
    ASSERT_TRUE(link.start());
    const Bytes data = Unhex(c.data);
    const Bytes golden = Unhex(c.golden);
    // The result is the length of the whole frame and not of the data. Without data a null pointer
    // is passed, which is accepted as long as the length is 0.
    EXPECT_EQ(link.link().SendFrame(c.cmd, data.empty() ? nullptr : data.data(),
                                    static_cast<unsigned short>(data.size())),
              static_cast<int>(golden.size()));
    const Bytes sent = link.read(golden.size());
    EXPECT_TRUE(vxtest::matchesGoldenBytes(sent, golden));
    char cmd[4];
    // Two lower-case hex digits serve both the peer's request and the log text, for example
    // "illegal cmd: 42".
    snprintf(cmd, sizeof(cmd), "%02x", c.cmd);
    EXPECT_EQ(PeerAnswer(std::string("read ") + c.peerName + " " + cmd + " " + Hex(sent)),
              c.peerReads);
    // A UVC command outside B0 to B6 is reported but still sent, with direction 0, so its golden
    // frame is checked like the others.
    const bool illegal = c.linkType == VX_UART_LINK_UVC && (c.cmd < 0xB0 || c.cmd > 0xB6);
    EXPECT_EQ(log.contains("sys.uartcomm", log4cplus::ERROR_LOG_LEVEL,
                           std::string("illegal cmd: ") + cmd),
              illegal);
}

INSTANTIATE_TEST_SUITE_P(Links, SentFrame, testing::ValuesIn(kSent),
                         [](const testing::TestParamInfo<SentCase>& info) {
                             return std::string(info.param.name);
                         });

// The largest data each frame holds, and one byte more: the frame buffer is 8302 bytes, a UVC
// frame's length field 8 bits.
struct LimitCase {
    const char* name;
    uint8_t linkType;
    // The largest data length that can still be packed; one more must be refused.
    size_t largest;
};

// Sent MCU and FPGA frames have 12 bytes around the data and PC frames 6, which leaves 8302 - 12 =
// 8290 and 8302 - 6 = 8296.
const LimitCase kLimits[] = {
    {"Mcu", VX_UART_LINK_MCU, 8290},
    {"Fpga", VX_UART_LINK_FPGA, 8290},
    {"Pc", VX_UART_LINK_PC, 8296},
    {"Uvc", VX_UART_LINK_UVC, 255},
};

class FrameLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(FrameLimit, LargerDataIsRefused)
{
    const LimitCase& c = GetParam();
    vxtest::LogCapture log;
    // Big enough for the 65535-byte call below, so the source stays in bounds even if a length
    // were wrongly accepted.
    Bytes data(0x10000, 0x5A);
    // With 16 bytes more than the frame buffer, the refusal of one byte too many must come from
    // the frame's own limit and not from a lack of room.
    Bytes out(VX_UART_FRAME_BUF_SIZE + 16);
    const int largest = vx_uart_pack_frame(
        c.linkType, 0x30, data.data(), static_cast<uint16_t>(c.largest), out.data(), out.size());
    EXPECT_GT(largest, 0);
    EXPECT_LE(largest, VX_UART_FRAME_BUF_SIZE);
    // For UVC this is 256, which would become 0 in the 8-bit length field.
    EXPECT_EQ(vx_uart_pack_frame(c.linkType, 0x30, data.data(),
                                 static_cast<uint16_t>(c.largest + 1), out.data(), out.size()),
              -1);
    // 65535 bytes: the MCU's N (data + 2) would wrap to 1.
    EXPECT_EQ(vx_uart_pack_frame(c.linkType, 0x30, data.data(), 0xFFFF, out.data(), out.size()),
              -1);
    EXPECT_TRUE(log.contains("sys.uartcomm", log4cplus::ERROR_LOG_LEVEL, "bad parameter!"));
    // Nor does a frame go beyond the room the caller gives.
    EXPECT_EQ(vx_uart_pack_frame(c.linkType, 0x30, data.data(), 4, out.data(), 4), -1);
    // A null pointer is refused because the length is 4; with length 0 it is the normal way to
    // send a frame without data.
    EXPECT_EQ(vx_uart_pack_frame(c.linkType, 0x30, nullptr, 4, out.data(), out.size()), -1);
}

INSTANTIATE_TEST_SUITE_P(Links, FrameLimit, testing::ValuesIn(kLimits),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                             return std::string(info.param.name);
                         });

// 8291 bytes is one more than the MCU frame's limit of 8290. The refusal must reach the caller as
// -1, without part of a frame on the line.
TEST(UartComm, SendFrameRefusesDataBeyondTheFrameBuffer)
{
    vxtest::LogCapture log;
    PtyLink link("/dev/ttyAMA2", VX_UART_LINK_MCU);
    ASSERT_TRUE(link.start());
    Bytes data(8291, 0x01);
    EXPECT_EQ(link.link().SendFrame(0x30, data.data(), static_cast<unsigned short>(data.size())),
              -1);
    EXPECT_TRUE(log.contains("sys.uartcomm", log4cplus::ERROR_LOG_LEVEL, "Send Frame error!"));
    // Nothing went out: the next frame is the first on the line.
    ASSERT_EQ(link.link().SendFrame(0x30, nullptr, 0), 12);
    EXPECT_EQ(Hex(link.read(12)), "bbcc010300021863ec140030");
}

// The bytes start with 01 and carry no valid check, so a header or checksum added by the link
// would show up in the count or in what is read.
TEST(UartComm, SendRawFrameWritesTheBytesAsTheyStand)
{
    PtyLink link("/dev/ttyUSB0", VX_UART_LINK_PC);
    ASSERT_TRUE(link.start());
    const Bytes raw = {0x01, 0xBB, 0xDD, 0x00};
    EXPECT_EQ(link.link().SendRawFrame(raw.data(), static_cast<unsigned short>(raw.size())), 4);
    EXPECT_EQ(link.read(4), raw);
}

// The settings belong to the terminal and not to the process, so stty can read them from the slave
// side while the link holds it open.
TEST(UartComm, TheLineIsSetAsTheLinkDescriptionSays)
{
    PtyLink link("/dev/ttyAMA2", VX_UART_LINK_MCU);
    ASSERT_TRUE(link.start());
    // Asked after start(), because opening the port is what applies the settings.
    const std::string settings = vxtest::hostOutput("stty -a -F " + link.pty().slaveName());
    EXPECT_NE(settings.find("speed 115200 baud"), std::string::npos) << settings;
    std::set<std::string> words;
    std::istringstream split(settings);
    // The words are compared whole, without the semicolon some of them end in. A text search for
    // "-echo" would also be satisfied by "-echoprt".
    for (std::string word; split >> word;)
        words.insert(word.back() == ';' ? word.substr(0, word.size() - 1) : word);
    for (const char* expected :
         {"cs8", "-parenb", "-cstopb", "-icanon", "-echo", "-crtscts", "-ixon", "-opost"})
        EXPECT_EQ(words.count(expected), 1u) << expected << " in " << settings;
}

// The dump leaves out the frames of the commands 0x31 and 0xA3 (byte 11) in both directions,
// and never reads byte 11 of a shorter frame.
TEST(UartComm, DumpShowsFramesButNotThoseThatCarrySecrets)
{
    // The link is never opened here: the dump works on the bytes it is given and needs no port.
    vx_uart_mnt_info_t info = vxtest::LinkDescription("/dev/ttyAMA2", VX_UART_LINK_MCU);
    CVXUartComm link("CVXUart2Mcu", &info);
    vxtest::LogCapture log;
    Bytes frame = Unhex("bbcc010300021863ec140030");
    link.DumpMcuFrameInfo("SOC->MCU", frame.data(), static_cast<int>(frame.size()));
    EXPECT_TRUE(log.contains("sys.uartcomm", log4cplus::DEBUG_LOG_LEVEL,
                             "SOC->MCU, len=12, bb cc 01 03 00 02 18 63 ec 14 00 30 "));
    for (uint8_t secret : {0x31, 0xA3}) {
        // Earlier dumps must go first, since the search for "len=" would find them and fail the
        // check.
        log.clear();
        // Byte 11 is the last of this 12-byte frame, the low byte of the command that was 0x30
        // before.
        frame[11] = secret;
        link.DumpMcuFrameInfo("MCU->SOC", frame.data(), static_cast<int>(frame.size()));
        EXPECT_TRUE(log.find("sys.uartcomm", "len=").empty()) << int(secret);
    }
    // Eleven bytes on the heap: a read of byte 11 would be outside them.
    log.clear();
    // The copy has its own allocation of exactly 11 bytes, so a memory checker would notice a read
    // of the twelfth, which inside the longer frame would go unseen.
    std::vector<uint8_t> shortFrame(frame.begin(), frame.begin() + 11);
    link.DumpMcuFrameInfo("MCU->SOC", shortFrame.data(), static_cast<int>(shortFrame.size()));
    EXPECT_EQ(log.find("sys.uartcomm", "MCU->SOC, len=11").size(), 1u);
}

// The payload starts at byte 10, so 0031aabb puts 0x31 at byte 11 and is left out, while 0032 is
// dumped.
TEST(UartComm, ReceivedMcuFramesAreDumpedUnlessSecret)
{
    vxtest::LogCapture log;
    PtyLink link("/dev/ttyAMA2", VX_UART_LINK_MCU);
    ASSERT_TRUE(link.start());
    const std::vector<std::string> frames =
        PeerAnswers({"frame mcu 00 0031aabb", "frame mcu 00 0032"});
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_TRUE(link.write(Unhex(frames[0])));
    ASSERT_TRUE(link.write(Unhex(frames[1])));
    // Waiting for the second frame is enough for both, as the first was handled before it. The
    // dump must already be in the log when the callback is called, or the search below could come
    // too early.
    ASSERT_TRUE(link.deliveries().waitFor({0, Unhex("0032")}));
    const auto dumps = log.find("sys.uartcomm", "MCU->SOC");
    ASSERT_EQ(dumps.size(), 1u);
    // 10 bytes before the payload and 2 of payload make 12; the frame left out would have shown
    // 14.
    EXPECT_NE(dumps[0].message.find("len=12, dd ee"), std::string::npos) << dumps[0].message;
}

// The same frame is sent twice, first with nobody registered and then with a callback that returns
// an error. In both cases the link only logs and goes on receiving.
TEST(UartComm, CallbackResultAndMissingCallbackAreLogged)
{
    vxtest::LogCapture log;
    vx_uart_mnt_info_t info = vxtest::LinkDescription("/dev/ttyUSB0", VX_UART_LINK_PC);
    vxtest::PtyPair pty("/dev/ttyUSB0");
    ASSERT_TRUE(pty.ok());
    CVXUartComm link("CVXUart2Pc", &info);
    ASSERT_EQ(link.Init(), 1);
    ASSERT_TRUE(pty.write(vxtest::AsString(Unhex("aadd630200414215"))));
    // The warning has to be seen before the callback is registered; otherwise the first frame
    // might still reach it and the count would be 2.
    ASSERT_TRUE(vxtest::eventually([&] {
        return log.contains("sys.uartcomm", log4cplus::WARN_LOG_LEVEL,
                            "Not Register UartEvent Callback!");
    }));

    // Static, so that the lambda can use it without capturing; only a lambda without captures
    // converts to the plain function pointer that the registration takes.
    static std::atomic<int> calls{0};
    auto failing = [](VX_UART_CMD_T, const unsigned char*, unsigned short, void*) {
        ++calls;
        return 7;
    };
    ASSERT_EQ(link.RegisterUartEventCallback(failing, &link), 1);
    ASSERT_TRUE(pty.write(vxtest::AsString(Unhex("aadd630200414215"))));
    ASSERT_TRUE(vxtest::eventually([&] {
        return log.contains("sys.uartcomm", log4cplus::ERROR_LOG_LEVEL,
                            "Do _notifyUartEvent Error. s32Ret = 7");
    }));
    // The frame is not delivered again after the callback's error.
    EXPECT_EQ(calls.load(), 1);
    link.CleanUp();
}

// There is one place for a callback, and it is identified by function and user pointer together.
// While a holds it, b can neither register nor remove it, though the function is the same; once a
// has left, b gets in.
TEST(UartComm, RegistrationTakesOneCallbackAndUnregistersOnlyItsPair)
{
    vx_uart_mnt_info_t info = vxtest::LinkDescription("/dev/ttyUSB0", VX_UART_LINK_PC);
    CVXUartComm link("CVXUart2Pc", &info);
    vxtest::Deliveries a;
    vxtest::Deliveries b;
    EXPECT_EQ(link.RegisterUartEventCallback(nullptr, &a), 0);
    EXPECT_EQ(link.RegisterUartEventCallback(&vxtest::Deliveries::Callback, &a), 1);
    EXPECT_EQ(link.RegisterUartEventCallback(&vxtest::Deliveries::Callback, &b), 0);
    EXPECT_EQ(link.UnregisterUartEventCallback(&vxtest::Deliveries::Callback, &b), 0);
    EXPECT_EQ(link.UnregisterUartEventCallback(&vxtest::Deliveries::Callback, &a), 1);
    EXPECT_EQ(link.UnregisterUartEventCallback(&vxtest::Deliveries::Callback, &a), 0);
    EXPECT_EQ(link.RegisterUartEventCallback(&vxtest::Deliveries::Callback, &b), 1);
}

// Without the device the thread idles; Start opens the port once it exists and says 0 before.
TEST(UartComm, InitOnAMissingDeviceLeavesTheThreadIdleUntilStart)
{
    vxtest::LogCapture log;
    vx_uart_mnt_info_t info = vxtest::LinkDescription("/dev/ttyUSB0", VX_UART_LINK_PC);
    vxtest::Deliveries deliveries;
    CVXUartComm link("CVXUart2Pc", &info);
    // Registering before Init is allowed, and the callback stays in place through the failed opens
    // until the port appears.
    ASSERT_EQ(link.RegisterUartEventCallback(&vxtest::Deliveries::Callback, &deliveries), 1);
    // Init reports success even though the open failed; the missing device shows only in the
    // warning and in Start returning 0.
    EXPECT_EQ(link.Init(), 1);
    EXPECT_TRUE(log.contains("sys.uartcomm", log4cplus::WARN_LOG_LEVEL, "OPEN SERIAL ERROR!"));
    EXPECT_EQ(link.Start(), 0);
    EXPECT_TRUE(log.contains("sys.uartcomm", log4cplus::ERROR_LOG_LEVEL, "Restart Serial error!"));
    // Idle: no read errors pile up.
    EXPECT_TRUE(log.find("util.serial", "SafeRead").empty());

    vxtest::PtyPair pty("/dev/ttyUSB0");
    ASSERT_TRUE(pty.ok());
    // The pseudo-terminal now exists at the device path, so the same call that failed above opens
    // it, with no second Init.
    EXPECT_EQ(link.Start(), 1);
    ASSERT_TRUE(pty.write(vxtest::AsString(Unhex("aadd630200414215"))));
    EXPECT_TRUE(deliveries.waitFor({0x63, Unhex("4142")}));
    link.CleanUp();
}

// Stop and Start are used on a link that is already running, and both directions are tried
// afterwards, because the receiving thread has to pick up the newly opened port too.
TEST(UartComm, StopClosesThePortAndStartOpensItAgain)
{
    PtyLink link("/dev/ttyUSB0", VX_UART_LINK_PC);
    ASSERT_TRUE(link.start());
    EXPECT_EQ(link.link().Stop(), 1);
    // With the port closed the send fails with -1, although the command is valid.
    EXPECT_EQ(link.link().SendFrame(0x62, nullptr, 0), -1);
    EXPECT_EQ(link.link().Start(), 1);
    ASSERT_TRUE(link.write(Unhex("aadd630200414215")));
    EXPECT_TRUE(link.deliveries().waitFor({0x63, Unhex("4142")}));
    // Six bytes is a PC frame without data: two start bytes, command, two of length and the XOR.
    EXPECT_EQ(link.link().SendFrame(0x05, nullptr, 0), 6);
    EXPECT_EQ(Hex(link.read(6)), "bbdd05000063");
}

// The link is moved to another device while it runs. Its registered callback moves with it, so
// frames from the second terminal arrive in the same deliveries.
TEST(UartComm, RestartSerialOpensTheGivenDevice)
{
    PtyLink link("/dev/ttyUSB0", VX_UART_LINK_PC);
    ASSERT_TRUE(link.start());
    vxtest::PtyPair other("/dev/ttyUSB1");
    ASSERT_TRUE(other.ok());
    vx_uart_mnt_info_t info = vxtest::LinkDescription("/dev/ttyUSB1", VX_UART_LINK_PC);
    EXPECT_EQ(link.link().RestartSerial(&info), 1);
    // The description given is not kept by the caller's buffer.
    std::memset(&info, 0, sizeof(info));
    // Written to the second terminal after the description was wiped, so a link still reading the
    // caller's struct would be caught here.
    ASSERT_TRUE(other.write(vxtest::AsString(Unhex("aadd630200414215"))));
    EXPECT_TRUE(link.deliveries().waitFor({0x63, Unhex("4142")}));
    // Start goes back to the stored description.
    EXPECT_EQ(link.link().Start(), 1);
    // The reply is read from the first terminal, which proves that Start reopened ttyUSB0 and did
    // not stay on ttyUSB1.
    EXPECT_EQ(link.link().SendFrame(0x05, nullptr, 0), 6);
    EXPECT_EQ(Hex(link.read(6)), "bbdd05000063");

    vx_uart_mnt_info_t missing = vxtest::LinkDescription("/dev/ttyUSB7", VX_UART_LINK_PC);
    // A device that does not exist and a null description both give 0, with no exception or crash
    // for the caller to handle.
    EXPECT_EQ(link.link().RestartSerial(&missing), 0);
    EXPECT_EQ(link.link().RestartSerial(nullptr), 0);
}

}  // namespace
