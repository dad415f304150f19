/*
 * Tests the logging layer on top of log4cplus: choosing and reloading a configuration, turning
 * level numbers into log4cplus levels, limiting repeated lines and copying logs to a stick. The
 * tests of the VxLogTest fixture run inside a box root that is also the working directory. Where a
 * test sets up the logger, vx_log_init() comes first, then lines are written and looked up in a
 * LogCapture, the captured console or the log file. The log4cplus configuration and the line
 * limits belong to the whole process, so they outlive a single test. The limit tests run on a
 * FakeClock, which makes their counts exact.
 */
#include "vx_log.h"

#include "BoxRoot.h"
#include "FakeClock.h"
#include "GoldenBytes.h"
#include "LogCapture.h"
#include "Polling.h"

#include <gtest/gtest.h>
#include <log4cplus/logger.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using vxtest::BoxRoot;
using vxtest::LogCapture;
using vxtest::readHostFile;

// Runs each test from inside its own box root, so that no "./vxlog.cfg" of the caller is found.
class VxLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        char cwd[4096];
        // The working directory belongs to the whole process, so it is remembered here and
        // restored in TearDown() for the tests that follow.
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_previousCwd = cwd;
        ASSERT_EQ(chdir(m_box.dir().c_str()), 0);
    }
    // Runs before m_box is destroyed, so the process has left the box's folder by then.
    void TearDown() override { ASSERT_EQ(chdir(m_previousCwd.c_str()), 0); }

    // Builds a log4cplus property text with one file appender. ImmediateFlush lets a test read a
    // line right after writing it, and Append keeps earlier lines when the file is opened again.
    // The pattern pads the level to five characters, then gives the logger and the message.
    static std::string fileConfig(const std::string& level, const std::string& file)
    {
        return "log4cplus.rootLogger=" + level +
               ", F\n"
               "log4cplus.appender.F=log4cplus::FileAppender\n"
               "log4cplus.appender.F.File=" +
               file +
               "\n"
               "log4cplus.appender.F.ImmediateFlush=true\n"
               "log4cplus.appender.F.Append=true\n"
               "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
               "log4cplus.appender.F.layout.ConversionPattern=%-5p %c - %m%n\n";
    }

    BoxRoot m_box;
    std::string m_previousCwd;
};

struct LevelCase {
    int level;
    log4cplus::LogLevel expected;
};

// Joins the fixture with the parameter, so each level number is tried in a box root of its own.
class VxLogLevelTest : public VxLogTest, public testing::WithParamInterface<LevelCase> {};

TEST_P(VxLogLevelTest, MapsLevelNumbers)
{
    vx_log_init(nullptr);
    LogCapture capture;
    // The level is passed twice: once to choose the log4cplus level and once as the argument of
    // the format.
    vx_log_output("test.levels", "levels.cxx", 12, GetParam().level, "level %d", GetParam().level);
    auto lines = capture.find("test.levels", "level ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, GetParam().expected);
    // The message starts with the file name and line handed in, with no blank behind the bracket.
    EXPECT_EQ(lines[0].message, "[levels.cxx:12]level " + std::to_string(GetParam().level));
}

// 3 and 4 share WARN, and numbers outside 1 to 5 fall to TRACE, 0 and -1 included. An odd level
// therefore makes a line quieter instead of dropping it or failing.
INSTANTIATE_TEST_SUITE_P(Table, VxLogLevelTest,
                         testing::Values(LevelCase{1, log4cplus::FATAL_LOG_LEVEL},
                                         LevelCase{2, log4cplus::ERROR_LOG_LEVEL},
                                         LevelCase{3, log4cplus::WARN_LOG_LEVEL},
                                         LevelCase{4, log4cplus::WARN_LOG_LEVEL},
                                         LevelCase{5, log4cplus::DEBUG_LOG_LEVEL},
                                         LevelCase{6, log4cplus::TRACE_LOG_LEVEL},
                                         LevelCase{7, log4cplus::TRACE_LOG_LEVEL},
                                         LevelCase{0, log4cplus::TRACE_LOG_LEVEL},
                                         LevelCase{-1, log4cplus::TRACE_LOG_LEVEL}),
                         [](const testing::TestParamInfo<LevelCase>& info) {
                             // Test names may not hold a minus sign, so -1 becomes LevelMinus1.
                             int level = info.param.level;
                             return level < 0 ? "LevelMinus" + std::to_string(-level)
                                              : "Level" + std::to_string(level);
                         });

TEST_F(VxLogTest, LongMessageIsCutNotDropped)
{
    vx_log_init(nullptr);
    LogCapture capture;
    std::string longText(2000, 'x');
    vx_log_output("test.cut", "cut.cxx", 7, 5, "%s", longText.c_str());
    auto lines = capture.find("test.cut", "[cut.cxx:7]");
    ASSERT_EQ(lines.size(), 1u);
    // The limit of 1023 characters includes the prefix: "[cut.cxx:7]" takes 11 of them, which
    // leaves 1012 of the 2000 x.
    EXPECT_EQ(lines[0].message.size(), 1023u);
    EXPECT_EQ(lines[0].message, "[cut.cxx:7]" + std::string(1023 - 11, 'x'));
}

TEST_F(VxLogTest, FallbackLogsDebugToConsoleAndRollingFile)
{
    testing::internal::CaptureStdout();
    // The named file does not exist and the box's root folder has no vxlog.cfg, so neither place
    // offers a configuration and the built-in one is used.
    vx_log_init("/opt/vxfs/cfg/log/missing.cfg");
    vx_log_output("test.fallback", "fb.cxx", 3, 5, "debug shown");
    // Level 6 is TRACE, one step below the DEBUG threshold of the built-in configuration.
    vx_log_output("test.fallback", "fb.cxx", 4, 6, "trace hidden");
    std::string console = testing::internal::GetCapturedStdout();
    std::string file = m_box.readFile("/opt/firmware/msg.log");

    for (const std::string& text : {console, file}) {
        EXPECT_NE(text.find("DEBUG test.fallback  - [fb.cxx:3]debug shown"), std::string::npos)
            << text;
        EXPECT_EQ(text.find("trace hidden"), std::string::npos);
    }
    struct stat st;
    // Without the execute bit for its owner, a folder cannot be entered and the files in it cannot
    // be opened by an ordinary user.
    ASSERT_EQ(stat(m_box.path("/opt/firmware").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR) << "the log folder can be entered";
}

TEST_F(VxLogTest, ConfiguredFileComesFirstThenTheLocalOne)
{
    // The configuration needs the real path on the host, since log4cplus opens the name as it is
    // written there.
    std::string configured = m_box.path("/tmp/configured.log");
    std::string local = m_box.path("/tmp/local.log");
    m_box.writeFile("/opt/vxfs/cfg/log/vxsys.cfg", fileConfig("DEBUG", configured));
    m_box.writeFile("/vxlog.cfg", fileConfig("DEBUG", local));  // the working directory

    vx_log_init("/opt/vxfs/cfg/log/vxsys.cfg");
    vx_log_output("test.chain", "chain.cxx", 1, 5, "to the configured file");
    // The named file is missing, so the search goes on to vxlog.cfg in the working directory.
    vx_log_init("/opt/vxfs/cfg/log/absent.cfg");
    vx_log_output("test.chain", "chain.cxx", 2, 5, "to the local file");
    vx_log_init(nullptr);

    EXPECT_NE(readHostFile(configured).find("to the configured file"), std::string::npos);
    // The second set-up must replace the first. If it merely added its appender, this line would
    // be in both files.
    EXPECT_EQ(readHostFile(configured).find("to the local file"), std::string::npos);
    EXPECT_NE(readHostFile(local).find("to the local file"), std::string::npos);
}

TEST_F(VxLogTest, ChangedPropertyFileIsReloaded)
{
    std::string first = m_box.path("/tmp/first.log");
    std::string second = m_box.path("/tmp/second.log");
    m_box.writeFile("/opt/vxfs/cfg/log/vxsys.cfg", fileConfig("DEBUG", first));
    vx_log_init("/opt/vxfs/cfg/log/vxsys.cfg");
    vx_log_output("test.reload", "reload.cxx", 1, 5, "before the change");

    // WARN is one letter shorter than DEBUG and second.log one longer than first.log, so without
    // the added comment both texts would have the same length. With it, a comparison of sizes sees
    // the change too.
    m_box.writeFile("/opt/vxfs/cfg/log/vxsys.cfg", fileConfig("WARN", second) + "# changed\n");
    // Nothing announces the reload, so a line is written again every 100 ms until one arrives in
    // the second file. Level 2 is ERROR, which passes the new WARN threshold.
    bool reloaded = vxtest::eventually(
        [&] {
            vx_log_output("test.reload", "reload.cxx", 2, 2, "after the change");
            return readHostFile(second).find("after the change") != std::string::npos;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(100));
    EXPECT_TRUE(reloaded) << "the new configuration took no effect";
    // A DEBUG line, which the first configuration would have written. Its absence shows that the
    // threshold was reloaded along with the file name.
    vx_log_output("test.reload", "reload.cxx", 3, 5, "debug now hidden");
    vx_log_init(nullptr);

    EXPECT_NE(readHostFile(first).find("before the change"), std::string::npos);
    EXPECT_EQ(readHostFile(second).find("debug now hidden"), std::string::npos);
}

TEST_F(VxLogTest, DisabledRemoteSyslogLogsNothing)
{
    vx_log_init(nullptr);
    LogCapture capture;
    // Nothing here turns remote sending on. The line must then not turn up in the local logger of
    // that name either.
    vx_syslog_output("syslogger", "sl.cxx", 1, 2, "not sent");
    EXPECT_TRUE(capture.find("syslogger", "not sent").empty());
}

TEST(VxLogRecords, RemoteSyslogSettingKeepsItsStoredLayout)
{
    _vx_syslog_config setting;
    // Clears the bytes behind the address text, so that the comparison below covers known values
    // only.
    std::memset(&setting, 0, sizeof(setting));
    // Four different bytes, so a swapped byte order would show.
    setting.enable = 0x11223344;
    snprintf(setting.address, sizeof(setting.address), "%s", "127.0.0.1");
    // Larger than 65535, so a field of 16 bits could not hold it and the comparison would fail.
    setting.port = 0x00051972;
    // 4 bytes, 16 bytes and 4 bytes without gaps, 24 in total. The address is 9 characters
    // followed by 7 zeros.
    const std::vector<uint8_t> golden = {
        0x44, 0x33, 0x22, 0x11,                      // enable, little-endian
        '1',  '2',  '7',  '.',  '0', '.', '0', '.',  // address
        '1',  0,    0,    0,    0,   0,   0,   0,    //
        0x72, 0x19, 0x05, 0x00,                      // port, little-endian
    };
    EXPECT_TRUE(vxtest::hasGoldenBytes(setting, golden));
}

TEST_F(VxLogTest, CopyLogToUdiskCopiesLogsAndKernelLog)
{
    m_box.writeFile("/opt/firmware/msg.log", "current\n");
    m_box.writeFile("/opt/firmware/msg.log.1", "older\n");
    // Lies beside the logs but does not carry their name, so it must stay behind.
    m_box.writeFile("/opt/firmware/notes.txt", "not a log\n");
    m_box.writeFile("/tmp/cmd_log", "commands\n");
    // The test makes the stick's folder but no logs folder in it; creating that one is part of the
    // copying.
    mkdir(m_box.path("/mnt/udisk").c_str(), 0755);

    // Success is 1 and failure 0 here, unlike the functions that return 0 for success and -1 for
    // failure.
    EXPECT_EQ(CopyLogToUdisk(nullptr), 0);
    EXPECT_EQ(CopyLogToUdisk("/mnt/udisk"), 1);
    EXPECT_EQ(m_box.readFile("/mnt/udisk/logs/msg.log"), "current\n");
    EXPECT_EQ(m_box.readFile("/mnt/udisk/logs/msg.log.1"), "older\n");
    EXPECT_EQ(m_box.readFile("/mnt/udisk/logs/cmd_log"), "commands\n");
    EXPECT_NE(m_box.readFile("/mnt/udisk/logs/dmesg").find("Booting"), std::string::npos);
    EXPECT_NE(access(m_box.path("/mnt/udisk/logs/notes.txt").c_str(), F_OK), 0);
}

TEST_F(VxLogTest, CopyLogToUdiskTakesAFolderNameAsAPathOnly)
{
    // In a shell command the semicolon would end the command in the middle of the path.
    mkdir(m_box.path("/mnt/a;b").c_str(), 0755);
    EXPECT_EQ(CopyLogToUdisk("/mnt/a;b"), 1);
    // access() returns -1 for a missing file, so the check demands that the file exists under the
    // literal folder name.
    EXPECT_NE(access(m_box.path("/mnt/a;b/logs/dmesg").c_str(), F_OK), -1);
    // No copy or mkdir command may show up, which means the folder name does not pass through a
    // command line.
    for (const std::string& command : m_box.commands())
        EXPECT_TRUE(command == "dmesg" || command == "sync") << command;
}

// Lines from outside input, limited per logger and format text on a clock that stands still
// until the test moves it. Each case logs on a logger of its own: the limits live as long as
// the process.
struct LimitStep {
    int advanceMs;  // time that passes first
    int lines;      // then that many lines of one format, each with its own number
    int written;    // of which that many are written
    unsigned long long suppressedNoted;  // the count the first written one notes, 0 for none
};

// The name serves as the test's name and as the end of its logger's name, so it must be unique and
// made of letters and digits.
struct LimitCase {
    std::string name;
    std::vector<LimitStep> steps;
};

// GoogleTest finds this function by its name and prints a failing case as its name instead of a
// dump of its bytes.
void PrintTo(const LimitCase& c, std::ostream* out)
{
    *out << c.name;
}

class VxLogLimitTest : public testing::TestWithParam<LimitCase> {
protected:
    vxtest::FakeClock m_clock;
};

TEST_P(VxLogLimitTest, WritesTheFirstLinesThenOneASecondWithTheCountSuppressed)
{
    // A logger shared between cases would start with part of its allowance already spent.
    const std::string logger = "test.limit." + GetParam().name;
    LogCapture capture;
    int number = 0;
    for (const LimitStep& step : GetParam().steps) {
        m_clock.advance(std::chrono::milliseconds(step.advanceMs));
        // Forgets the lines of the step before, so that the count below belongs to this step
        // alone.
        capture.clear();
        for (int i = 0; i < step.lines; ++i)
            VX_LOG_LIMITED(logger.c_str(), VX_LOG_WARN, "request from peer %d refused", number++);
        const std::vector<vxtest::LogLine> lines = capture.find(logger, "request from peer");
        // Stops the test on a wrong count, so lines[0] further down is known to exist whenever
        // written is not 0.
        ASSERT_EQ(int(lines.size()), step.written) << "after " << number << " lines";
        // With no count expected, the bare phrase is searched for, to rule out a note with any
        // number. Otherwise the opening bracket is part of the text, so that 95 is not found
        // inside 195.
        const std::string noted =
            step.suppressedNoted == 0
                ? std::string("similar lines suppressed")
                : " (" + std::to_string(step.suppressedNoted) + " similar lines suppressed)";
        if (step.written != 0) {
            // Compares found with expected, so a missing note fails and so does an unexpected one.
            EXPECT_EQ(lines[0].message.find(noted) != std::string::npos, step.suppressedNoted != 0)
                << lines[0].message;
        }
    }
}

// In the third case 100 lines give 5 written and 95 held back. A second later one line is written,
// noting 95, and 99 are held back. After 999 ms nothing passes and 10 more are held back. One more
// millisecond completes the second, and the next line notes 99 + 10 = 109. In the last case ten
// quiet seconds restore the full burst of five, whose first line notes the 15 held back before.
INSTANTIATE_TEST_SUITE_P(
    Table, VxLogLimitTest,
    testing::Values(LimitCase{"FewLinesAllWritten", {{0, 3, 3, 0}, {100, 2, 2, 0}}},
                    LimitCase{"FloodKeepsTheFirstFive", {{0, 1000, VX_LOG_LIMIT_BURST, 0}}},
                    LimitCase{
                        "ThenOneASecondWithTheCount",
                        {{0, 100, 5, 0}, {1000, 100, 1, 95}, {999, 10, 0, 0}, {1, 1, 1, 109}}},
                    LimitCase{"QuietTimeGivesTheBurstBack", {{0, 20, 5, 0}, {10000, 20, 5, 15}}}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST(VxLogLimit, EachFormatAndLoggerHasItsOwnLimit)
{
    vxtest::FakeClock clock;
    LogCapture capture;
    // The three series are interleaved while the clock stands still. A limit shared by logger or
    // by text would leave one of them short of its five lines.
    for (int i = 0; i < 50; ++i) {
        VX_LOG_LIMITED("test.limit.own.a", VX_LOG_WARN, "first text %d", i);
        VX_LOG_LIMITED("test.limit.own.a", VX_LOG_WARN, "second text %d", i);
        VX_LOG_LIMITED("test.limit.own.b", VX_LOG_WARN, "first text %d", i);
    }
    EXPECT_EQ(capture.find("test.limit.own.a", "first text").size(), size_t(VX_LOG_LIMIT_BURST));
    EXPECT_EQ(capture.find("test.limit.own.a", "second text").size(), size_t(VX_LOG_LIMIT_BURST));
    EXPECT_EQ(capture.find("test.limit.own.b", "first text").size(), size_t(VX_LOG_LIMIT_BURST));
}

// The firmware's own lines (a banner, its own errors) are never held back.
TEST(VxLogLimit, OwnLinesAreNeverSuppressed)
{
    vxtest::FakeClock clock;
    LogCapture capture;
    for (int i = 0; i < 50; ++i)
        VX_LOG("test.limit.own", VX_LOG_ERROR, "own error %d", i);
    EXPECT_EQ(capture.find("test.limit.own", "own error").size(), 50u);
}

// A level the logger does not write spends nothing of the limit.
TEST(VxLogLimit, LinesBelowTheLoggersLevelSpendNothing)
{
    vxtest::FakeClock clock;
    // The capture's level is WARN, so the DEBUG lines of the first loop are not written.
    LogCapture capture(log4cplus::WARN_LOG_LEVEL);
    // Uses the same logger and the same format text as the WARN loop below, and hence the same
    // limit. Had these lines counted, the second loop would find its burst spent.
    for (int i = 0; i < 50; ++i)
        VX_LOG_LIMITED("test.limit.level", VX_LOG_DEBUG, "detail %d", i);
    for (int i = 0; i < 50; ++i)
        VX_LOG_LIMITED("test.limit.level", VX_LOG_WARN, "detail %d", i);
    EXPECT_EQ(capture.find("test.limit.level", "detail").size(), size_t(VX_LOG_LIMIT_BURST));
}

}  // namespace
