/*
 * Runs CSerial against a pseudo-terminal and checks it from the far side. Each test starts from a
 * valid configuration, alters what it is about, and calls Open. The result is then judged by the
 * terminal settings read back through the slave, by bytes exchanged with the peer, by captured log
 * lines or by the number of open descriptors. Tables of cases tie configuration values to the
 * termios settings they must produce.
 */
#include "Serial.h"

#include "BoxRoot.h"
#include "Emulation.h"
#include "LogCapture.h"
#include "PtyPair.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using vxtest::LogCapture;

const char* const kLogger = "util.serial";
// The configuration and the pseudo-terminal must use this same path, or Open would not reach the
// test's terminal.
const char* const kPort = "/dev/ttyAMA2";

// The count includes the entries for the directory itself, its parent and the descriptor opendir()
// uses. They are in every successful count, so only differences between two calls mean something.
int openDescriptors()
{
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    while (fds != nullptr && readdir(fds) != nullptr)
        ++count;
    if (fds != nullptr)
        closedir(fds);
    return count;
}

vx_uart_mnt_info_t mcuLink()
{
    vx_uart_mnt_info_t info = {};
    std::strcpy(info.szDevice, kPort);
    info.u32BaudRate = SERIAL_BAUD_115200;
    info.u32DataBits = 3;
    info.u32StopBits = 0;
    info.u32Parity = 0;
    info.u32FlowCtrl = 0;
    return info;
}

// The MCU's serial port, a pseudo-terminal in the box root.
class SerialPort : public testing::Test {
protected:
    // A failed assertion here makes GoogleTest skip the test body, so no test runs without a
    // terminal.
    void SetUp() override { ASSERT_TRUE(m_pty.ok()) << "no pseudo-terminal"; }

    // Line settings belong to the terminal and not to one descriptor, so the fixture's own slave
    // descriptor shows what CSerial set through its own.
    struct termios lineSettings() const
    {
        struct termios settings = {};
        EXPECT_EQ(tcgetattr(m_pty.slave(), &settings), 0);
        return settings;
    }

    // Members are destroyed in reverse order, so the port closes first, then the pseudo-terminal
    // goes, and the box root that holds it goes last.
    vxtest::BoxRoot m_box;
    vxtest::PtyPair m_pty{kPort};
    vx_uart_mnt_info_t m_info = mcuLink();
    CSerial m_serial;
};

struct BaudCase {
    uint32_t index;
    speed_t speed;
};

class SerialBaud : public SerialPort, public testing::WithParamInterface<BaudCase> {};

TEST_P(SerialBaud, IndexSetsBothSpeeds)
{
    if (GetParam().speed == B3000000)
        VX_SKIP_UNDER_EMULATION("the 3000000 baud line speed");
    m_info.u32BaudRate = GetParam().index;
    ASSERT_EQ(m_serial.Open(&m_info, 3000), 1);
    struct termios settings = lineSettings();
    EXPECT_EQ(cfgetispeed(&settings), GetParam().speed);
    EXPECT_EQ(cfgetospeed(&settings), GetParam().speed);
}

INSTANTIATE_TEST_SUITE_P(Table, SerialBaud,
                         testing::Values(BaudCase{0, B2400}, BaudCase{1, B4800}, BaudCase{2, B9600},
                                         BaudCase{3, B19200}, BaudCase{4, B57600},
                                         BaudCase{5, B115200}, BaudCase{6, B230400},
                                         BaudCase{7, B460800}, BaudCase{8, B3000000}),
                         [](const testing::TestParamInfo<BaudCase>& info) {
                             return "Index" + std::to_string(info.param.index);
                         });

TEST_F(SerialPort, UnknownBaudIndexFailsAndClosesThePort)
{
    // Taken after SetUp, so the pseudo-terminal's own descriptors are already included.
    int before = openDescriptors();
    // One past the last index in the table above.
    m_info.u32BaudRate = 9;
    LogCapture log;
    EXPECT_EQ(m_serial.Open(&m_info, 3000), 0);
    EXPECT_TRUE(
        log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "Not Implement Serial Bound Rate!"));
    EXPECT_EQ(openDescriptors(), before);
    // Shows that the object also regards itself as closed, beyond the descriptor having been
    // released.
    EXPECT_EQ(m_serial.Write("x", 1), -1);
}

struct TimeoutCase {
    int timeoutMs;
    int opened;
    int tenths;
};

class SerialTimeout : public SerialPort, public testing::WithParamInterface<TimeoutCase> {};

TEST_P(SerialTimeout, BecomesTheInterByteTimeOut)
{
    LogCapture log(log4cplus::ERROR_LOG_LEVEL);
    EXPECT_EQ(m_serial.Open(&m_info, GetParam().timeoutMs), GetParam().opened);
    // A time-out that is too short is refused without an error line, so the caller learns of it
    // from the return value alone.
    EXPECT_TRUE(log.lines().empty());
    if (GetParam().opened) {
        struct termios settings = lineSettings();
        EXPECT_EQ(settings.c_cc[VTIME], GetParam().tenths);
        // With VMIN at 1 the VTIME timer starts only after the first byte. It limits the gap
        // between bytes, not the wait for the first one.
        EXPECT_EQ(settings.c_cc[VMIN], 1);
    } else {
        EXPECT_EQ(m_serial.Write("x", 1), -1);  // closed again
    }
}

// VTIME counts tenths of a second in a single byte, so the milliseconds are divided by 100,
// rounded down and capped at 255. 3000 gives 30, 25599 gives 255, and 25600 would give 256 and is
// capped. 99 gives 0, and Open fails.
INSTANTIATE_TEST_SUITE_P(Table, SerialTimeout,
                         testing::Values(TimeoutCase{99, 0, 0}, TimeoutCase{100, 1, 1},
                                         TimeoutCase{3000, 1, 30}, TimeoutCase{25599, 1, 255},
                                         TimeoutCase{25600, 1, 255}, TimeoutCase{60000, 1, 255}),
                         [](const testing::TestParamInfo<TimeoutCase>& info) {
                             return std::to_string(info.param.timeoutMs) + "ms";
                         });

struct LineCase {
    const char* name;
    uint32_t stopBits;
    uint32_t flow;
    bool twoStopBits;
    bool rtsCts;
    bool xonXoff;
};

class SerialLine : public SerialPort, public testing::WithParamInterface<LineCase> {};

// Character size and parity are not kept by a pseudo-terminal; stop bits and flow control are.
TEST_P(SerialLine, SettingsReachTheLineInRawMode)
{
    m_info.u32StopBits = GetParam().stopBits;
    m_info.u32FlowCtrl = GetParam().flow;
    ASSERT_EQ(m_serial.Open(&m_info, 3000), 1);
    struct termios settings = lineSettings();
    EXPECT_EQ((settings.c_cflag & CSTOPB) != 0, GetParam().twoStopBits);
    EXPECT_EQ((settings.c_cflag & CRTSCTS) != 0, GetParam().rtsCts);
    EXPECT_EQ((settings.c_iflag & IXON) != 0, GetParam().xonXoff);
    EXPECT_EQ((settings.c_iflag & IXOFF) != 0, GetParam().xonXoff);
    // Canonical mode would hold bytes back until a line end, echo would send them back to the
    // peer, and ISIG would turn some byte values into signals.
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ECHOE | ISIG | IEXTEN), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    // These flags would alter or drop input bytes: ICRNL turns 13 into 10, and ISTRIP clears the
    // eighth bit.
    EXPECT_EQ(settings.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | INPCK | BRKINT), 0u);
    // CLOCAL makes the line ignore modem control signals, and CREAD enables the receiver.
    EXPECT_NE(settings.c_cflag & CLOCAL, 0u);
    EXPECT_NE(settings.c_cflag & CREAD, 0u);
}

// Stop bit value 1 selects two stop bits. Flow value 1 must set IXON and IXOFF together, and 2
// must set CRTSCTS alone.
INSTANTIATE_TEST_SUITE_P(Table, SerialLine,
                         testing::Values(LineCase{"OneStopNoFlow", 0, 0, false, false, false},
                                         LineCase{"TwoStop", 1, 0, true, false, false},
                                         LineCase{"RtsCts", 0, 2, false, true, false},
                                         LineCase{"XonXoff", 0, 1, false, false, true}),
                         [](const testing::TestParamInfo<LineCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SerialPort, ReadsWhatThePeerSends)
{
    ASSERT_EQ(m_serial.Open(&m_info, 100), 1);
    ASSERT_TRUE(m_pty.write("hello\r\n"));
    char buffer[64];
    // Read returns what has arrived, here 5 letters and 2 line end bytes, without waiting for the
    // buffer of 64 to fill.
    int count = m_serial.Read(buffer, sizeof(buffer), 0, 2000);
    ASSERT_EQ(count, 7);
    EXPECT_EQ(std::string(buffer, 7), "hello\r\n");  // raw: no translation
    ASSERT_TRUE(m_pty.write("xyz"));
    EXPECT_EQ(m_serial.Read(buffer, sizeof(buffer), 1, 0), 3);
}

TEST_F(SerialPort, ReadOnASilentLineTimesOut)
{
    ASSERT_EQ(m_serial.Open(&m_info, 3000), 1);
    char buffer[64];
    auto start = Clock::now();
    EXPECT_EQ(m_serial.Read(buffer, sizeof(buffer), 0, -1), -1);
    EXPECT_EQ(m_serial.Read(buffer, sizeof(buffer), 0, 1000), -1);
    // The time spans both reads. The bound sits a little below 1000 to allow for timer
    // granularity, and there is no upper bound because a busy machine may take longer.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(),
              900);
}

TEST_F(SerialPort, WritesReachThePeer)
{
    ASSERT_EQ(m_serial.Open(&m_info, 3000), 1);
    // With output processing on, the line feed could grow into two bytes and the peer's first six
    // would no longer match.
    EXPECT_EQ(m_serial.Write("frame\n", 6), 6);
    EXPECT_EQ(m_pty.read(6, std::chrono::seconds(5)), "frame\n");
}

TEST_F(SerialPort, ClosedPortRefusesAndCloseTwiceIsHarmless)
{
    char buffer[8];
    LogCapture log;
    EXPECT_EQ(m_serial.Write("x", 1), -1);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "Write fd error!"));
    EXPECT_EQ(m_serial.Read(buffer, sizeof(buffer), 0, 10), -1);
    EXPECT_EQ(m_serial.SetBaudRate(SERIAL_BAUD_9600), 0);
    ASSERT_EQ(m_serial.Open(&m_info, 3000), 1);
    EXPECT_EQ(m_serial.Close(), 1);
    EXPECT_TRUE(
        log.contains(kLogger, log4cplus::DEBUG_LOG_LEVEL, "] #### Close Serial OK. m_fd = "));
    // Emptied so that the check below sees only what the second Close writes, which must be
    // nothing.
    log.clear();
    EXPECT_EQ(m_serial.Close(), 1);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SerialPort, MissingDeviceFails)
{
    std::strcpy(m_info.szDevice, "/dev/ttyUSB0");
    LogCapture log;
    EXPECT_EQ(m_serial.Open(&m_info, 3000), 0);
    EXPECT_TRUE(log.contains(kLogger, log4cplus::ERROR_LOG_LEVEL, "open /dev/ttyUSB0 error"));
    // A null configuration is reported as a failed open.
    EXPECT_EQ(m_serial.Open(nullptr, 3000), 0);
}

TEST_F(SerialPort, ReopenAndBaudChange)
{
    ASSERT_EQ(m_serial.Open(&m_info, 3000), 1);
    ASSERT_EQ(m_serial.Open(&m_info, 500), 1);  // reconfigured in place
    // 500 ms gives 5 tenths, which shows that the second Open on an open port applied its new
    // settings.
    EXPECT_EQ(lineSettings().c_cc[VTIME], 5);
    EXPECT_EQ(m_serial.SetBaudRate(SERIAL_BAUD_9600), 1);
    struct termios settings = lineSettings();
    EXPECT_EQ(cfgetospeed(&settings), B9600);
    LogCapture log;
    // This refusal's text ends in dots where the one from Open ends in an exclamation mark, so the
    // log tells the two apart.
    EXPECT_EQ(m_serial.SetBaudRate(static_cast<emSerialBaudRate>(12)), 0);
    EXPECT_FALSE(log.find(kLogger, "Not Implement Serial Bound Rate...").empty());
}

TEST_F(SerialPort, DestructorClosesThePort)
{
    int before = openDescriptors();
    {
        // The inner scope ends the object's life without a call to Close. An open port holds
        // exactly one descriptor, and the count must fall back by that one.
        CSerial port;
        ASSERT_EQ(port.Open(&m_info, 3000), 1);
        EXPECT_EQ(openDescriptors(), before + 1);
    }
    EXPECT_EQ(openDescriptors(), before);
}

// Whole buffers from two threads never interleave on the line, even when the line is slower
// than the writers and each buffer takes several writes.
TEST_F(SerialPort, TwoWritersNeverInterleave)
{
    ASSERT_EQ(m_serial.Open(&m_info, 3000), 1);
    const size_t kLength = 3000;
    const int kBuffers = 40;
    std::string received;
    // The reader has to run alongside the writers: 2 * 40 * 3000 = 240000 bytes are far more than
    // a terminal buffers, so the writers depend on it to make room.
    std::thread reader(
        [&] { received = m_pty.read(2 * kBuffers * kLength, std::chrono::seconds(60)); });
    auto writer = [&](char fill) {
        std::string buffer(kLength, fill);
        for (int i = 0; i < kBuffers; ++i)
            EXPECT_EQ(m_serial.Write(buffer.data(), static_cast<int>(buffer.size())),
                      static_cast<int>(kLength));
    };
    std::thread a(writer, 'A');
    std::thread b(writer, 'B');
    a.join();
    b.join();
    // Only after this join may the received text be read here.
    reader.join();
    ASSERT_EQ(received.size(), 2 * kBuffers * kLength);
    // All buffers have the same length, so each one starts at a multiple of 3000. The search gives
    // the first byte that differs from the one at start: it must lie in a later buffer or not
    // exist. With start at 3000, a change at 3500 is below 6000 and fails.
    for (size_t start = 0; start < received.size(); start += kLength)
        ASSERT_EQ(received.find_first_not_of(received[start], start) >= start + kLength ||
                      received.find_first_not_of(received[start], start) == std::string::npos,
                  true)
            << "buffer at " << start << " is mixed";
}

}  // namespace
