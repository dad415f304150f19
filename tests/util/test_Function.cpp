/*
 * Runs the process, clock, text and debugging helpers of Function.h against a test environment.
 * Tests that start programs create a BoxRoot first, then read the commands and files left in it;
 * those that check a message create a LogCapture before the call that logs it. Interval and
 * counter tests set time through FakeClock, while the wall clock tests move the box's realtime
 * clock itself. Signal actions, the TZ variable, resource limits and that clock belong to the
 * whole process, so a test that changes one puts it back before it ends.
 */
#include "Function.h"

#include "BoxRoot.h"
#include "Emulation.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "Polling.h"
#include "vx_clock.h"
#include "vx_exec.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

// ---- ExecCommand ----

TEST(ExecCommand, ReturnsZeroWhateverTheExitStatus)
{
    vxtest::BoxRoot box;
    // The result tells that the shell ran, not how the command ended, so `exit 1` gives 0 too.
    // `exit` is built into the shell and leaves no entry in the box's command list, which is why
    // that list holds just the reboot.
    EXPECT_EQ(ExecCommand("exit 1"), 0);
    EXPECT_EQ(ExecCommand("reboot"), 0);
    EXPECT_EQ(box.commands(), std::vector<std::string>{"reboot"});
}

TEST(ExecCommand, SignalledCommandIsLoggedAndReturnsZero)
{
    vxtest::BoxRoot box;
    vxtest::LogCapture log;
    // `$$` is the shell's own process id, so the shell itself dies. The logged res is the raw wait
    // status: 9 for death by signal 9, where a plain `exit 1` would be 1 << 8 = 256.
    EXPECT_EQ(ExecCommand("kill -9 $$"), 0);
    EXPECT_TRUE(log.contains("util.func", log4cplus::ERROR_LOG_LEVEL,
                             "ExecCommand: kill -9 $$ Finish. res = 9, WIFEXITED(res) = 0"));
}

TEST(ExecCommand, DrainsOutputLargerThanAPipe)
{
    vxtest::BoxRoot box;
    // About 1 MiB of output; the command would block for ever on a pipe nobody reads.
    EXPECT_EQ(ExecCommand("i=0; while [ $i -lt 16384 ]; do "
                          "echo 0123456789012345678901234567890123456789012345678901234567890; "
                          "i=$((i+1)); done"),
              0);
}

TEST(ExecCommand, ShellThatCannotStartIsAnError)
{
    VX_SKIP_UNDER_EMULATION("posix_spawn() and popen() reporting a shell that cannot start");
    vxtest::BoxRoot box;
    // With the shell gone from the box there is nothing to start. This is the case that yields -1,
    // in contrast to the 0 for a command that ran and failed.
    unlink(box.path("/bin/sh").c_str());
    vxtest::LogCapture log;
    EXPECT_EQ(ExecCommand("exit 0"), -1);
    EXPECT_FALSE(log.find("util.func", "popen exit 0 error!").empty());
}

// ---- ExecCommand2 ----

TEST(ExecCommand2, ReturnsTheExitStatus)
{
    vxtest::BoxRoot box;
    // The arguments are variadic, so the list must end in nullptr. The result is the decoded exit
    // status: `exit 42` gives 42, not the raw wait status 42 << 8 = 10752.
    EXPECT_EQ(ExecCommand2("false", nullptr), 1);
    EXPECT_EQ(ExecCommand2("true", nullptr), 0);
    EXPECT_EQ(ExecCommand2("/bin/sh", "-c", "exit 42", nullptr), 42);
}

TEST(ExecCommand2, MissingProgramIs127)
{
    vxtest::BoxRoot box;
    vxtest::LogCapture log;
    // 127 is also what a shell reports for a command it cannot find. A program that itself exits
    // with 127 looks the same to the caller, apart from the log line.
    EXPECT_EQ(ExecCommand2("no_such_program", "x", nullptr), 127);
    EXPECT_TRUE(log.contains("util.func", log4cplus::DEBUG_LOG_LEVEL, "execl no_such_program x."));
}

TEST(ExecCommand2, ArgumentsReachTheProgramAsTheyAre)
{
    vxtest::BoxRoot box;
    // No shell parses the arguments: the semicolon and `$(id)` arrive as plain text. Had a shell
    // seen them, the box would have recorded a second reboot and the output of id in place of
    // `$(id)`.
    EXPECT_EQ(ExecCommand2("reboot", "my ssid; reboot", "$(id)", nullptr), 0);
    EXPECT_EQ(box.commands(), std::vector<std::string>{"reboot my ssid; reboot $(id)"});
}

TEST(ExecCommand2, KilledProgramIsAFailure)
{
    vxtest::BoxRoot box;
    vxtest::LogCapture log;
    // A killed program has no exit status, and -1 lies outside the 0 to 255 that an exit can give,
    // so callers can tell the two apart.
    EXPECT_EQ(ExecCommand2("/bin/sh", "-c", "kill -9 $$", nullptr), -1);
    EXPECT_TRUE(log.contains("util.func", log4cplus::ERROR_LOG_LEVEL, "WIFEXITED Error!"));
}

TEST(ExecCommand2, RestoresTheChildSignalAction)
{
    vxtest::BoxRoot box;
    // With SIGCHLD ignored the kernel discards ended children, and waitpid() fails with ECHILD.
    // Getting the 5 back shows that ExecCommand2 puts another action in place while it waits.
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof(ignore));
    ignore.sa_handler = SIG_IGN;
    struct sigaction before;
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &before), 0);
    EXPECT_EQ(ExecCommand2("/bin/sh", "-c", "exit 5", nullptr), 5);  // waited despite SIG_IGN
    struct sigaction after;
    // One call does two jobs: it reinstates the action from before the test and hands back the one
    // ExecCommand2 left behind, which must still be SIG_IGN.
    sigaction(SIGCHLD, &before, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

// ---- background processes ----

TEST(Background, ChildRunsDetachedAndIsWaitedFor)
{
    vxtest::BoxRoot box;
    // The shell lists its own open descriptors through /proc and writes them into the box, then
    // exits with 4 so that the wait below has a recognisable status. Piping through cat leaves the
    // shell's own descriptors as they were inherited.
    pid_t pid = ExecCommandBackground(
        "/bin/sh", "-c", "ls -l /proc/$$/fd/ | cat > \"$VX_ROOT/tmp/fds\"; exit 4", nullptr);
    ASSERT_GT(pid, 0);
    int status = 0;
    vxtest::LogCapture log;
    // A result of 1 means the child was waited for; how it ended is in status, still in raw form
    // for the W* macros.
    EXPECT_EQ(XWaitProgressQuit(pid, status), 1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
    EXPECT_TRUE(log.contains("util.func", log4cplus::DEBUG_LOG_LEVEL, "exited, status=4"));
    // Reading is free of races here, because the shell finished writing the file before it exited
    // and has been waited for.
    std::string fds = box.readFile("/tmp/fds");
    EXPECT_NE(fds.find("0 -> /dev/null"), std::string::npos) << fds;
    EXPECT_NE(fds.find("1 -> /dev/null"), std::string::npos) << fds;
    EXPECT_NE(fds.find("2 -> /dev/null"), std::string::npos) << fds;
}

TEST(Background, MissingProgramIsNotStarted)
{
    vxtest::BoxRoot box;
    // A failed start is known on return, unlike in ExecCommand2, which reports it as exit status
    // 127. No child is left to wait for.
    EXPECT_EQ(ExecCommandBackground("no_such_program", nullptr), -1);
}

TEST(Background, WaitReportsAKilledProcess)
{
    vxtest::BoxRoot box;
    pid_t pid = ExecCommandBackground("sleep", "60", nullptr);
    ASSERT_GT(pid, 0);
    // SIGTERM is signal 15, the number expected in the log. The wait still returns 1, since it
    // succeeded even though the process was killed.
    kill(pid, SIGTERM);
    int status = 0;
    vxtest::LogCapture log;
    EXPECT_EQ(XWaitProgressQuit(pid, status), 1);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(log.contains("util.func", log4cplus::DEBUG_LOG_LEVEL, "killed by signal 15"));
}

TEST(Background, WaitingForAStrangerFails)
{
    vxtest::LogCapture log;
    int status = 0;
    // Process 1 is not a child of the test, so waitpid() fails at once instead of blocking, and
    // the result is 0.
    EXPECT_EQ(XWaitProgressQuit(1, status), 0);
    EXPECT_FALSE(log.find("util.func", "waitpid[1] error! ").empty());
}

TEST(ProcessByName, FindsTheBoxsProcessByCommandAndArguments)
{
    vxtest::BoxRoot box;
    pid_t first = vx_spawn({"sleep", "61"});
    pid_t second = vx_spawn({"sleep", "62"});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    // Polled rather than asked once, because a freshly spawned child need not show up under its
    // new name and arguments immediately.
    EXPECT_TRUE(
        vxtest::eventually([&] { return XGetProgressIDByProgramName("sleep", "62") == second; },
                           std::chrono::seconds(30), milliseconds(20)));
    EXPECT_EQ(XGetProgressIDByProgramName("sleep", "61"), first);
    // No match gives -1. A null argument string matches on the name alone, and `sleepy` must not
    // match a process called sleep.
    EXPECT_EQ(XGetProgressIDByProgramName("sleep", "63"), -1);
    EXPECT_EQ(XGetProgressIDByProgramName("sleepy", nullptr), -1);
    // Both children fit the bare name and nothing fixes their order in the listing, so either id
    // is accepted.
    int found = XGetProgressIDByProgramName("sleep", nullptr);
    EXPECT_TRUE(found == first || found == second);
    // Each child is waited for after the kill; otherwise it would stay in the process table as a
    // zombie and could be found by later lookups.
    for (pid_t pid : {first, second}) {
        kill(pid, SIGKILL);
        vx_wait_child(pid);
    }
    // The lookup depends on the box's ps. Without it the result is 0, not the -1 of a search
    // without a match, so only a value above 0 is a process id.
    unlink(box.path("/bin/ps").c_str());
    EXPECT_EQ(XGetProgressIDByProgramName("sleep", nullptr), 0);
}

// ---- clocks ----

TEST(Clocks, ReadTheProcessClock)
{
    vxtest::FakeClock clock(100, 1767225600);
    // 3723 s is 1 h 2 min 3 s, hence the text 01:02:03. The nanoseconds are cut, not rounded:
    // 456789123 ns counts as 456 ms and as 456789 us.
    clock.setMonotonic({3723, 456789123});
    EXPECT_EQ(SystemGetMSCount(), 3723456u);
    EXPECT_EQ(SystemGetUSCount(), 3723456789u);
    // Argument 0 selects the realtime clock, while the call without an argument reads the
    // monotonic one.
    EXPECT_EQ(SystemGetUSCount(0), 1767225600000000u);
    EXPECT_EQ(SystemGetSecondCount(), 1767225600u);
    char text[16];
    EXPECT_EQ(SystemGetMSCountExt(text, sizeof(text)), 3723456u);
    EXPECT_STREQ(text, "01:02:03");
    // The text is optional: with a null buffer the count is still returned.
    EXPECT_EQ(SystemGetMSCountExt(nullptr, 0), 3723456u);
}

TEST(Clocks, HoursTextStaysInTheBuffer)
{
    vxtest::FakeClock clock;
    // 400 h and 5 s would read 400:00:05, which needs 10 bytes with its terminator. The 9-byte
    // buffer keeps the first 8 characters and the terminator; the '#' fill makes a missing
    // terminator show.
    clock.setMonotonic({400 * 3600 + 5, 0});
    char text[9];
    std::memset(text, '#', sizeof(text));
    SystemGetMSCountExt(text, sizeof(text));
    EXPECT_STREQ(text, "400:00:0");
}

TEST(Clocks, MillisecondCounterHas31Bits)
{
    vxtest::FakeClock clock;
    // 2147483.648 s is 2147483648 ms, or 2^31, which the 31-bit counter shows as 0. One
    // millisecond earlier it stands at its highest value, 0x7fffffff.
    clock.setMonotonic({2147483, 648000000});  // 2^31 ms
    EXPECT_EQ(GetCurTimeMilliSec(), 0u);
    clock.setMonotonic({2147483, 647000000});
    EXPECT_EQ(GetCurTimeMilliSec(), 0x7fffffffu);
}

TEST(Clocks, IntervalCounter)
{
    vxtest::FakeClock clock;
    clock.setMonotonic({5, 0});
    // The record carries the state between calls: each call moves current to previous and returns
    // the difference. Here the first gives 5000 - 0 and the second 5040 - 5000 = 40.
    TimeInterval record;
    char label[] = "decode";
    EXPECT_EQ(PrintTimeInterval(label, record), 5000u);  // since the record was zeroed
    clock.advance(milliseconds(40));
    EXPECT_EQ(PrintTimeInterval(label, record), 40u);
    EXPECT_EQ(record.count, 2u);
    EXPECT_EQ(record.previous, 5000u);
    EXPECT_EQ(record.current, 5040u);
}

TEST(Clocks, IntervalAcrossTheCounterWrap)
{
    vxtest::FakeClock clock;
    clock.setMonotonic({2147483, 640000000});  // 8 ms before 2^31 ms
    TimeInterval record;
    PrintTimeInterval(nullptr, record);
    // The counter goes from 2147483640 over the wrap to 12. A plain subtraction would be hugely
    // negative; taken modulo 2^31 it gives the true 20 ms. A null label is accepted.
    clock.advance(milliseconds(20));
    EXPECT_EQ(PrintTimeInterval(nullptr, record), 20u);
}

TEST(Sleeps, LastAtLeastTheInterval)
{
    // Measured on the real steady clock. Only the lower bound of 30 + 30 + 0 ms is checked, since
    // a loaded machine may sleep longer.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(XSleep(30), 0);
    EXPECT_EQ(SleepMs(30), 0);
    EXPECT_EQ(SleepS(0), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(60));
}

// ---- wall clock ----

TEST(WallClock, SetTimeChangesTheBoxClockNotTheHosts)
{
    // The date fields are taken as local time, so the zone is pinned to UTC to make the expected
    // second count hold on machines in other zones.
    setenv("TZ", "UTC", 1);
    tzset();
    time_t hostBefore = time(nullptr);
    EXPECT_EQ(XSetSystemTime(2031, 5, 6, 7, 8, 9), 0);
    const long long expected = 1935817689;  // 2031-05-06 07:08:09 UTC
    // The box clock keeps running, hence the tolerance of 5 s. The next check would miss by years
    // if the host's clock had been set instead.
    EXPECT_NEAR(static_cast<double>(SystemGetSecondCount()), static_cast<double>(expected), 5);
    EXPECT_NEAR(static_cast<double>(time(nullptr)), static_cast<double>(hostBefore), 60);

    tagRECTIME now;
    EXPECT_EQ(GetSysDateTime2(now), 0);
    // Years in a record count from 2000, so 2031 is stored as 31.
    EXPECT_EQ(now.year, 31u);
    EXPECT_EQ(now.month, 5u);
    EXPECT_EQ(now.day, 6u);

    tagRECTIME record;
    Second2RECTIME(1893456000, record);  // 2030-01-01 00:00:00 UTC
    // The second argument is an offset in hours: 2 adds 2 * 3600 = 7200 s to the record's time.
    EXPECT_EQ(SetSysDateTime2(record, 2), 0);
    EXPECT_NEAR(static_cast<double>(SystemGetSecondCount()), 1893456000.0 + 7200, 5);

    // Sets the box clock back to the host's time, so that later tests do not start in 2030.
    struct timespec host;
    clock_gettime(CLOCK_REALTIME, &host);
    vx_clock_set_realtime(&host);
    unsetenv("TZ");
    tzset();
}

TEST(WallClock, BadDateLeavesTheClock)
{
    vxtest::LogCapture log;
    uint64_t before = SystemGetSecondCount();
    // The result is 0 as on success, so the failure can be seen only in the log and in the
    // unchanged clock.
    EXPECT_EQ(XSetSystemTime(INT_MAX, INT_MAX, 1, 0, 0, 0), 0);  // beyond any time_t
    EXPECT_NEAR(static_cast<double>(SystemGetSecondCount()), static_cast<double>(before), 5);
    EXPECT_TRUE(log.contains("util.func", log4cplus::ERROR_LOG_LEVEL, "mktime() failed!"));
}

// The box's long and time_t are 32 bits wide: there the seconds of a record reach only up to
// 2038-01-19 03:14:07, not over the record's whole range of years (up to 2063).
constexpr bool kWideTime = sizeof(long) >= 8 && sizeof(time_t) >= 8;

// Each parameter is a count of seconds since 1970 that must survive packing into a record and
// unpacking again.
class RecTime : public testing::TestWithParam<long> {};

TEST_P(RecTime, RoundTripInAnyTimeZone)
{
    // The zones lie on both sides of UTC, with and without daylight saving, so a conversion that
    // used local time in one direction would shift the result.
    for (const char* zone : {"UTC", "Asia/Tokyo", "America/New_York", "Europe/Moscow"}) {
        setenv("TZ", zone, 1);
        tzset();
        tagRECTIME record;
        Second2RECTIME(GetParam(), record);
        long seconds = 0;
        EXPECT_EQ(RECTIME2Second(record, seconds), GetParam()) << zone;
        EXPECT_EQ(seconds, GetParam()) << zone;
    }
    unsetenv("TZ");
    tzset();
}

std::vector<long> recTimeCases()
{
    // The cases cover year offset 0, a leap day, a summer time in New York and the start of 2026.
    std::vector<long> cases = {946684800L /* 2000-01-01 */, 951782400L /* 2000-02-29 */,
                               1719835199L, 1767225600L,
                               2147483647L /* 2038-01-19 03:14:07, the last 32-bit second */};
    if (kWideTime)
        cases.push_back(static_cast<long>(2966371199LL));  // 2063-12-31 23:59:59
    return cases;
}

// The number itself becomes the test name, so cases must be unique and not negative: a minus sign
// is not allowed in a GoogleTest name.
INSTANTIATE_TEST_SUITE_P(Times, RecTime, testing::ValuesIn(recTimeCases()),
                         testing::PrintToStringParamName());

TEST(RecTimeRange, LastRecordIsExactOrAFailureNeverAWrappedTime)
{
    tagRECTIME record;
    std::memset(&record, 0, sizeof(record));
    // 63 is the largest value the six year bits can hold, which makes this the latest time a
    // record can express.
    record.year = 63;
    record.month = 12;
    record.day = 31;
    record.hour = 23;
    record.minute = 59;
    record.second = 59;
    long seconds = 0;
    // 2966371199 is above 2147483647, so a 32-bit long cannot hold it. Both the return value and
    // the out parameter must then be -1.
    long expected = kWideTime ? static_cast<long>(2966371199LL) : -1L;
    EXPECT_EQ(RECTIME2Second(record, seconds), expected);
    EXPECT_EQ(seconds, expected);
}

TEST(RecTimeLayout, FieldsFromBitZeroUpwards)
{
    tagRECTIME record;
    Second2RECTIME(1719835199L, record);  // 2024-07-01 11:59:59 UTC
    uint32_t word = 0;
    std::memcpy(&word, &record, sizeof(word));
    // From the lowest bit: second (6 bits), minute (6), hour (5), day (5), month (4), year since
    // 2000 (6), which fills 32 bits. Stored records depend on this order.
    EXPECT_EQ(word, 59u | 59u << 6 | 11u << 12 | 1u << 17 | 7u << 22 | 24u << 26);
}

// ---- text ----

TEST(Text, BlankChar)
{
    for (int c = 0; c < 256; ++c) {
        // Backspace (8) counts as blank, but vertical tab (11) and form feed (12) do not, so
        // isspace() is no substitute.
        bool blank = c == 8 || c == 9 || c == 10 || c == 13 || c == 32;
        EXPECT_EQ(BlankChar(c), blank ? 1 : 0) << c;
    }
}

TEST(Text, SplitCutsInPlace)
{
    char text[] = "  pid, comm ,,args  ";
    char* tokens[2];
    // Leading and repeated separators produce no empty tokens. The limit of 2 matches the array:
    // `args` is dropped instead of being written past its end.
    EXPECT_EQ(split(tokens, text, " ,", 2), 2);
    EXPECT_STREQ(tokens[0], "pid");
    EXPECT_STREQ(tokens[1], "comm");
    char empty[] = " , ";
    EXPECT_EQ(split(tokens, empty, " ,", 2), 0);
}

TEST(Text, CharToHex)
{
    char out[4] = {0};
    // The length counts characters, not bytes, and digits of both cases are accepted. With an odd
    // length the last digit fills the upper half, so `abc` becomes 0xab 0xc0 and needs (3 + 1) / 2
    // = 2 bytes.
    CharToHex(out, "7fA0zz", 6);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x7f);
    EXPECT_EQ(static_cast<unsigned char>(out[1]), 0xa0);
    EXPECT_EQ(out[2], 0);
    char odd[2] = {0};
    CharToHex(odd, "abc", 3);
    EXPECT_EQ(static_cast<unsigned char>(odd[0]), 0xab);
    EXPECT_EQ(static_cast<unsigned char>(odd[1]), 0xc0);
}

TEST(Text, UuidOfTheKernel)
{
    vxtest::BoxRoot box;
    char uuid[64];
    ASSERT_EQ(GetUUID(uuid, sizeof(uuid)), 1);
    EXPECT_EQ(std::strlen(uuid), 36u);
    EXPECT_EQ(uuid[8], '-');
    char again[64];
    ASSERT_EQ(GetUUID(again, sizeof(again)), 1);
    // A new UUID is expected from each call, not one kept from the first.
    EXPECT_STRNE(uuid, again);
    // 37 bytes would hold the text and its terminator, yet they are refused because the line end
    // needs room as well.
    char small[37];
    EXPECT_EQ(GetUUID(small, sizeof(small)), 0);  // 36 characters and the line end
}

// ---- debugging ----

TEST(Debug, AdtsHeaderIsDecoded)
{
    // AAC-LC, 48 kHz, 2 channels, frame length 10 bytes, fullness 0x7ff; then a second frame.
    const unsigned char header[] = {0xff, 0xf1, 0x4c, 0x80, 0x01, 0x5f, 0xfc};
    std::vector<unsigned char> data;
    for (int frame = 0; frame < 2; ++frame) {
        data.insert(data.end(), header, header + sizeof(header));
        // Three payload bytes bring the frame to 7 + 3 = 10 bytes. The header states the same
        // length: 0x01 << 3 gives 8, and the top three bits of 0x5f add 2.
        data.insert(data.end(), {0x11, 0x22, 0x33});
    }
    // The zero bytes contain no sync word, so exactly two lines are expected.
    data.insert(data.end(), 12, 0);
    vxtest::LogCapture log;
    dumpADTS(data.data(), static_cast<int>(data.size()));
    auto lines = log.find("util.func", "Syn=fff");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(
        lines[0].message.find("Syn=fff  MPEG4=0  layer=0  protection=1  LC  48000Hz 0  chs=2  "
                              "original=0  home=0  bit=0 start=0  len=10  7ff=7ff  raw=0"),
        std::string::npos)
        << lines[0].message;
}

TEST(Debug, CoreDumpSettings)
{
    vxtest::BoxRoot box;
    // The core limit applies to the whole test process, so it is saved here and set back at the
    // end.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &saved), 0);
    debug_set_coredump_default();
    struct rlimit now;
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &now), 0);
    if (now.rlim_max == RLIM_INFINITY) {  // raising the hard limit needs privilege
        EXPECT_EQ(now.rlim_cur, static_cast<rlim_t>(512) * 1024 * 1024);
    }
    // The pattern goes into the box's copy of the /proc file, and the machine's own setting is
    // left alone.
    EXPECT_EQ(box.readFile("/proc/sys/kernel/core_pattern"), "/tmp/mmc0/core-%e-%s\n");
    setrlimit(RLIMIT_CORE, &saved);
}

}  // namespace
