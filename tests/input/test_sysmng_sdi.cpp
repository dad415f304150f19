// The transmitter's SDI input link against the scripted FPGA (tests/peers/fpga_peer.py) on the
// pseudo-terminal of "/dev/ttyAMA3": the change filter message by message, the silence watch on
// the fake clock, the FPGA's frames against bytes worked out by hand, a link without its port,
// and readers and a clean-up while the FPGA streams.
#include "FakeClock.h"
#include "FpgaPeer.h"
#include "LogCapture.h"
#include "Polling.h"
#include "SysMngSdiPeer.h"
#include "UartLink.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vxtest::FakeClock;
using vxtest::FpgaInputInfo;
using vxtest::FpgaPeer;
using vxtest::LogCapture;
using Peer = CVXSysMngSdiPeer;
using namespace std::chrono_literals;

const char* const kLogger = "root";
const char* const kDevice = "/dev/ttyAMA3";
const char* const kTimeoutLine = "sdi uart timeout, no sdi input!!!";
// The command of the frames that mark how far the link has got: not an input-information one.
const uint8_t kFenceCmd = 0x7E;
const char* const kFenceLine = "illegal cmd: 7e";

CVXSysMngSdi* Sdi()
{
    return CVXSysMngSdi::instance();
}

// The stored SDI description: the first six fields of a vx_inputinfo.
struct Description {
    uint32_t width, height, rate, scan, status, trigger;
    bool operator==(const Description& o) const
    {
        return width == o.width && height == o.height && rate == o.rate && scan == o.scan &&
               status == o.status && trigger == o.trigger;
    }
};

std::ostream& operator<<(std::ostream& out, const Description& d)
{
    return out << "{" << d.width << ", " << d.height << ", " << d.rate << ", " << d.scan << ", "
               << d.status << ", " << d.trigger << "}";
}

const Description kNone = {0, 0, 0, 0, 0, 0};

Description Stored()
{
    // u32Restart is not part of the description and must be left as it is.
    vx_inputinfo info;
    std::memset(&info, 0xA5, sizeof(info));
    EXPECT_EQ(Sdi()->GetSDIInfo(&info), 0);
    EXPECT_EQ(info.u32Restart, 0xA5A5A5A5u);
    return {info.u32Width,      info.u32Height, info.u32Refresh,
            info.u32Interlaced, info.u32Status, info.u32Trigger};
}

// 1920 x 1080, code 9 (50), scan 3 (progressive), present: the golden frame
// 55 AA 01 08 07 80 04 38 09 03 01 00 D0 17.
const FpgaInputInfo kGolden = {1920, 1080, 9, 3, 1, 0};
const Description kGoldenStored = {1920, 1080, 9, 3, 2, 0};
const FpgaInputInfo k720p60 = {1280, 720, 11, 3, 1, 0};
const Description k720p60Stored = {1280, 720, 11, 3, 2, 0};
const FpgaInputInfo k1080i60 = {1920, 1080, 7, 0, 1, 0};
const Description k1080i60Stored = {1920, 540, 7, 0, 2, 0};

// A link of the box with the FPGA on its line, started by the fixture, cleaned up after.
class SdiLinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_fpga.linked()) << m_fpga.output();
        const vx_uart_mnt_info_t info = vxtest::LinkDescription(kDevice, VX_UART_LINK_FPGA);
        ASSERT_EQ(Sdi()->Init(&info), 1);
    }
    void TearDown() override { EXPECT_EQ(Sdi()->CleanUp(), 1); }

    // Sends a frame of another command and waits until the manager has handled it: every frame
    // before it has been handled too.
    void fence()
    {
        ASSERT_TRUE(m_fpga.frame(kFenceCmd, "0000000000000000"));
        ASSERT_TRUE(vxtest::eventually([&] { return fences() > m_fences; }))
            << "the link handled no frame";
        m_fences = fences();
    }
    size_t fences() const { return m_log.find(kLogger, kFenceLine).size(); }

    // Sends the message and waits until it has been handled.
    void send(const FpgaInputInfo& message, const std::string& spoil = "")
    {
        ASSERT_TRUE(m_fpga.info(message, spoil));
        fence();
    }
    size_t lines(const std::string& text) const { return m_log.find(kLogger, text).size(); }

    LogCapture m_log;
    FpgaPeer m_fpga;
    size_t m_fences = 0;
};

// One message of a sequence and the description stored once it has been handled.
struct Step {
    enum Kind { INFO, SPOILED, COMMAND } kind;
    FpgaInputInfo message;
    std::string spoil;  // SPOILED: the field made wrong
    uint8_t cmd;        // COMMAND: sent with eight zero bytes
    Description stored;
};

Step Info(const FpgaInputInfo& message, const Description& stored)
{
    return {Step::INFO, message, "", 0, stored};
}
Step Spoiled(const FpgaInputInfo& message, const std::string& spoil, const Description& stored)
{
    return {Step::SPOILED, message, spoil, 0, stored};
}
Step Command(uint8_t cmd, const Description& stored)
{
    return {Step::COMMAND, {}, "", cmd, stored};
}

struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
    size_t statusLines;  // "u32Status:" lines logged in all
};

std::vector<Step> Then(std::vector<Step> first, const std::vector<Step>& more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// The golden description stored by three messages.
const std::vector<Step> kGoldenThrice = {Info(kGolden, kNone), Info(kGolden, kNone),
                                         Info(kGolden, kGoldenStored)};

const SequenceCase kSequences[] = {
    {"GoldenFrameStoredOnTheThird", kGoldenThrice, 1},
    {"TwoNewThenOneEqualLeaveItAndStartTheCountAgain",
     Then(kGoldenThrice, {Info(k720p60, kGoldenStored), Info(k720p60, kGoldenStored),
                          Info(kGolden, kGoldenStored), Info(k720p60, kGoldenStored),
                          Info(k720p60, kGoldenStored), Info(k720p60, k720p60Stored)}),
     2},
    {"ThreeDifferingMessagesStoreTheThird",
     Then(kGoldenThrice,
          {Info(k720p60, kGoldenStored), Info({1920, 1080, 11, 3, 1, 0}, kGoldenStored),
           Info(k1080i60, k1080i60Stored)}),
     2},
    // Each new description takes three messages, the first change and every one after it.
    {"OneDifferingMessageAfterAChangeIsNotStored",
     Then(kGoldenThrice,
          {Info(k720p60, kGoldenStored), Info(k720p60, kGoldenStored), Info(k720p60, k720p60Stored),
           Info(kGolden, k720p60Stored), Info(k720p60, k720p60Stored), Info(kGolden, k720p60Stored),
           Info(kGolden, k720p60Stored), Info(kGolden, kGoldenStored)}),
     3},
    {"ScanZeroHalvesTheHeight",
     {Info(k1080i60, kNone), Info(k1080i60, kNone), Info(k1080i60, k1080i60Stored)},
     1},
    {"OddHeightHalvedDown",
     {Info({720, 577, 9, 0, 1, 0}, kNone), Info({720, 577, 9, 0, 1, 0}, kNone),
      Info({720, 577, 9, 0, 1, 0}, {720, 288, 9, 0, 2, 0})},
     1},
    {"ScanOneKeepsTheHeight",
     {Info({1920, 1080, 9, 1, 1, 0}, kNone), Info({1920, 1080, 9, 1, 1, 0}, kNone),
      Info({1920, 1080, 9, 1, 1, 0}, {1920, 1080, 9, 1, 2, 0})},
     1},
    {"AnyNonZeroPresentByteIsStatusTwo",
     {Info({1280, 720, 11, 3, 0x80, 0}, kNone), Info({1280, 720, 11, 3, 0xFF, 0}, kNone),
      Info({1280, 720, 11, 3, 0x02, 0}, k720p60Stored)},
     1},
    {"AbsentInputIsStatusZero",
     Then(kGoldenThrice, {Info({1920, 1080, 9, 3, 0, 0}, kGoldenStored),
                          Info({1920, 1080, 9, 3, 0, 0}, kGoldenStored),
                          Info({1920, 1080, 9, 3, 0, 0}, {1920, 1080, 9, 3, 0, 0})}),
     2},
    {"MessagesEqualToNoDescriptionChangeNothing",
     {Info({0, 0, 0, 3, 0, 0}, kNone), Info({0, 0, 0, 0, 0, 0}, kNone),
      Info({0, 0, 0, 0, 0, 0}, kNone), Info({0, 0, 0, 0, 0, 0}, kNone)},
     0},
    {"TriggerReachesItsField",
     Then(kGoldenThrice, {Info({1920, 1080, 9, 3, 1, 1}, kGoldenStored),
                          Info({1920, 1080, 9, 3, 1, 1}, kGoldenStored),
                          Info({1920, 1080, 9, 3, 1, 1}, {1920, 1080, 9, 3, 2, 1}),
                          Info({1920, 1080, 9, 3, 1, 0xA5}, {1920, 1080, 9, 3, 2, 1}),
                          Info({1920, 1080, 9, 3, 1, 0xA5}, {1920, 1080, 9, 3, 2, 1}),
                          Info({1920, 1080, 9, 3, 1, 0xA5}, {1920, 1080, 9, 3, 2, 0xA5})}),
     3},
    {"WidthAndHeightAreBigEndian",
     {Info({0x1234, 0x0567, 3, 3, 1, 0}, kNone), Info({0x1234, 0x0567, 3, 3, 1, 0}, kNone),
      Info({0x1234, 0x0567, 3, 3, 1, 0}, {0x1234, 0x0567, 3, 3, 2, 0})},
     1},
    {"OtherCommandsAreNotCounted",
     {Info(kGolden, kNone), Info(kGolden, kNone), Command(0x02, kNone), Command(0x00, kNone),
      Command(0xFF, kNone), Info(kGolden, kGoldenStored)},
     1},
    {"FramesWithBadSumsNeverArrive",
     {Info(kGolden, kNone), Info(kGolden, kNone), Spoiled(kGolden, "s2", kNone),
      Spoiled(kGolden, "s1", kNone), Spoiled(kGolden, "second", kNone),
      Info(kGolden, kGoldenStored)},
     1},
};

void PrintTo(const SequenceCase& c, std::ostream* out)
{
    *out << c.name;
}

class SdiSequence : public SdiLinkTest, public testing::WithParamInterface<SequenceCase> {};

TEST_P(SdiSequence, StoresWhatTheFilterLetsThrough)
{
    const SequenceCase& c = GetParam();
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        switch (step.kind) {
            case Step::INFO:
                send(step.message);
                break;
            case Step::SPOILED:
                send(step.message, step.spoil);
                break;
            case Step::COMMAND:
                ASSERT_TRUE(m_fpga.frame(step.cmd, "0000000000000000"));
                fence();
                break;
        }
        ASSERT_EQ(Stored(), step.stored) << "after message " << i + 1;
    }
    EXPECT_EQ(lines("u32Status:"), c.statusLines);
}

INSTANTIATE_TEST_SUITE_P(Messages, SdiSequence, testing::ValuesIn(kSequences),
                         [](const testing::TestParamInfo<SequenceCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SdiLinkTest, StoringLogsTheStatus)
{
    for (int i = 0; i < 3; ++i)
        send(kGolden);
    EXPECT_TRUE(m_log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, "u32Status:2"));
    for (int i = 0; i < 3; ++i)
        send({1920, 1080, 9, 3, 0, 0});
    EXPECT_TRUE(m_log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, "u32Status:0"));
}

TEST_F(SdiLinkTest, OtherCommandsAreLoggedByTheirCode)
{
    ASSERT_TRUE(m_fpga.frame(0x02, "0102030405060708"));
    fence();
    EXPECT_TRUE(m_log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "illegal cmd: 02"));
    EXPECT_EQ(Stored(), kNone);
}

// The FPGA's frames as the peer sends them, against bytes worked out by hand from the frame:
// S1 is the sum of the eight data bytes, S2 the sum of S1's running values (both mod 256).
struct GoldenFrame {
    const char* name;
    FpgaInputInfo message;
    const char* spoil;
    const char* bytes;
};

const GoldenFrame kGoldenFrames[] = {
    // 07+80+04+38+09+03+01+00 = 0xD0; 07, 87, 8B, C3, CC, CF, D0, D0 sum to 0x517.
    {"Progressive1080At50", kGolden, "", "55aa01080780043809030100d017"},
    // 05+00+02+D0+0B+03+01+01 = 0xE7; 05, 05, 07, D7, E2, E5, E6, E7 sum to 0x47C.
    {"Progressive720At60WithTrigger", {1280, 720, 11, 3, 1, 1}, "", "55aa0108050002d00b030101e77c"},
    // 07+80+04+38+07+00+01+00 = 0xCB; 07, 87, 8B, C3, CA, CA, CB, CB sum to 0x506.
    {"Interlaced1080At30", k1080i60, "", "55aa01080780043807000100cb06"},
    {"Progressive1080At50WrongS2", kGolden, "s2", "55aa01080780043809030100d016"},
    {"Progressive1080At50WrongS1", kGolden, "s1", "55aa01080780043809030100d117"},
};

void PrintTo(const GoldenFrame& c, std::ostream* out)
{
    *out << c.name;
}

class FpgaFrame : public SdiLinkTest, public testing::WithParamInterface<GoldenFrame> {};

TEST_P(FpgaFrame, IsTheOneWorkedOutByHand)
{
    const GoldenFrame& c = GetParam();
    ASSERT_TRUE(m_fpga.info(c.message, c.spoil));
    EXPECT_NE(m_fpga.output().find(std::string("sent ") + c.bytes + "\n"), std::string::npos)
        << m_fpga.output();
}

INSTANTIATE_TEST_SUITE_P(Peer, FpgaFrame, testing::ValuesIn(kGoldenFrames),
                         [](const testing::TestParamInfo<GoldenFrame>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SdiLinkTest, FrameToTheFpgaIsReadByIt)
{
    const unsigned char data[] = {0x0F, 0x01, 0x02};
    EXPECT_EQ(Sdi()->SendUartFpgaMsg(0x05, data, sizeof(data)), 15);
    EXPECT_TRUE(m_fpga.waitCount("box 05 0f0102\n", 1)) << m_fpga.output();
    EXPECT_TRUE(m_log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, "send vimode to fpga"));
    EXPECT_EQ(m_fpga.output().find("badbox"), std::string::npos) << m_fpga.output();
}

// The silence watch on the fake clock: the clock stands still unless the test moves it.
class SdiWatchTest : public SdiLinkTest {
protected:
    // Waits until the watch has looked at the clock at least once after the call.
    void settle()
    {
        const uint64_t from = Peer::WatchPasses();
        ASSERT_TRUE(vxtest::eventually([&] { return Peer::WatchPasses() >= from + 2; }))
            << "the watch made no pass";
    }

    FakeClock m_clock;
};

TEST_F(SdiWatchTest, MoreThanOneSecondOfSilenceEndsTheInputOnce)
{
    for (int i = 0; i < 3; ++i)
        send(kGolden);
    ASSERT_EQ(Stored(), kGoldenStored);
    settle();

    m_clock.advance(1000ms);
    settle();
    EXPECT_EQ(Stored(), kGoldenStored) << "1000 ms is not more than 1000 ms";

    m_clock.advance(1ms);
    ASSERT_TRUE(vxtest::eventually([&] { return lines(kTimeoutLine) == 1; }));
    EXPECT_EQ(Stored(), (Description{1920, 1080, 9, 3, 0, 0}));
    m_clock.advance(60s);
    settle();
    settle();
    EXPECT_EQ(lines(kTimeoutLine), 1u);

    // The stored record now differs from the FPGA's in its status: three messages again.
    send(kGolden);
    send(kGolden);
    EXPECT_EQ(Stored(), (Description{1920, 1080, 9, 3, 0, 0}));
    send(kGolden);
    EXPECT_EQ(Stored(), kGoldenStored);

    // A second silence is told once more.
    m_clock.advance(1001ms);
    ASSERT_TRUE(vxtest::eventually([&] { return lines(kTimeoutLine) == 2; }));
    EXPECT_EQ(Stored().status, 0u);
}

TEST_F(SdiWatchTest, MessagesWithinASecondKeepTheInput)
{
    for (int i = 0; i < 3; ++i)
        send(kGolden);
    for (int i = 0; i < 5; ++i) {
        m_clock.advance(900ms);
        settle();
        send(kGolden);
    }
    settle();
    EXPECT_EQ(Stored(), kGoldenStored);
    EXPECT_EQ(lines(kTimeoutLine), 0u);
}

TEST_F(SdiWatchTest, WithoutAnyMessageTheWatchStaysIdle)
{
    for (int hour = 0; hour < 5; ++hour) {
        m_clock.advance(1h);
        settle();
    }
    EXPECT_EQ(Stored(), kNone);
    EXPECT_EQ(lines(kTimeoutLine), 0u);
}

TEST_F(SdiWatchTest, SilenceWithNoInputStoredSaysNothing)
{
    // Messages that report no input keep status 0: the watch has nothing to end.
    for (int i = 0; i < 3; ++i)
        send({1920, 1080, 9, 3, 0, 0});
    m_clock.advance(5s);
    settle();
    EXPECT_EQ(Stored(), (Description{1920, 1080, 9, 3, 0, 0}));
    EXPECT_EQ(lines(kTimeoutLine), 0u);
}

// A message of command 1 shorter than eight bytes is never read; the link itself delivers only
// eight, so this is the handler's own bound.
TEST(SdiHandler, ShortInputInformationIsIgnored)
{
    LogCapture log;
    Peer::Forget();
    const unsigned char golden[8] = {0x07, 0x80, 0x04, 0x38, 0x09, 0x03, 0x01, 0x00};
    for (unsigned short length : {0, 1, 7, 7, 7}) {
        std::vector<unsigned char> data(golden, golden + length);  // exactly length bytes
        EXPECT_EQ(Peer::OnMessage(1, data.data(), length), 0);
    }
    EXPECT_EQ(Peer::OnMessage(1, nullptr, 8), 0);
    EXPECT_EQ(Stored(), kNone);
    EXPECT_EQ(log.find(kLogger, "short sdi info msg").size(), 6u);
    // Eight bytes or more: the first eight are the message.
    std::vector<unsigned char> longer(golden, golden + 8);
    longer.push_back(0xEE);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Peer::OnMessage(1, longer.data(), static_cast<unsigned short>(longer.size())), 0);
    EXPECT_EQ(Stored(), kGoldenStored);
    Peer::Forget();
}

TEST(SdiLinkWithoutPort, StatusStaysZeroAndCleanUpReturns)
{
    const std::string box = std::getenv("VX_ROOT");
    ASSERT_NE(access((box + kDevice).c_str(), F_OK), 0) << "no FPGA port in this box";
    LogCapture log;
    FakeClock clock;
    const vx_uart_mnt_info_t info = vxtest::LinkDescription(kDevice, VX_UART_LINK_FPGA);
    ASSERT_EQ(Sdi()->Init(&info), 1);
    EXPECT_FALSE(log.find("sys.uartcomm", "OPEN SERIAL ERROR!").empty());
    for (int i = 0; i < 3; ++i) {
        clock.advance(10s);
        const uint64_t from = Peer::WatchPasses();
        ASSERT_TRUE(vxtest::eventually([&] { return Peer::WatchPasses() >= from + 2; }));
        EXPECT_EQ(Stored(), kNone);
    }
    EXPECT_EQ(Sdi()->CleanUp(), 1);
    const unsigned char data[] = {0x01};
    EXPECT_EQ(Sdi()->SendUartFpgaMsg(0x05, data, sizeof(data)), -1);
}

// Readers on two threads while the FPGA streams 50 frames a second and the watch runs, then a
// clean-up in the middle of the stream: nothing is delivered once it has returned.
TEST_F(SdiLinkTest, ReadersAndCleanUpWhileTheFpgaStreams)
{
    const FpgaInputInfo other = {1280, 720, 11, 3, 1, 1};
    const Description otherStored = {1280, 720, 11, 3, 2, 1};
    const std::string desc = kGolden.text();
    const std::string desc2 = other.text();
    m_fpga.command("stream 150 50 " + desc + " " + desc + " " + desc + " " + desc2 + " " + desc2 +
                   " " + desc2);

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    // A whole description each time; on a busy machine a pause of the stream may have ended
    // the input meanwhile (status 0).
    auto reader = [&] {
        while (!stop) {
            Description d = Stored();
            if (d.status == 0 && !(d == kNone))
                d.status = 2;
            if (!(d == kNone || d == kGoldenStored || d == otherStored))
                ++torn;
        }
    };
    std::thread first(reader);
    std::thread second(reader);

    const bool changing = vxtest::eventually([&] { return lines("u32Status:") >= 6; });
    EXPECT_EQ(Sdi()->CleanUp(), 1);
    const size_t stored = lines("u32Status:");
    const Description last = Stored();
    EXPECT_TRUE(m_fpga.waitCount("streamed 150", 1, 60s)) << m_fpga.output();
    stop = true;
    first.join();
    second.join();

    EXPECT_TRUE(changing) << "the stream stored no changes";
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(lines("u32Status:"), stored) << "a message was delivered after CleanUp";
    EXPECT_EQ(Stored(), last);
}

}  // namespace
