/*
 * Tests the system helpers: shell commands, boot variables, number files, memory and flash
 * figures, processes, the ARP table, hex and Base64 conversion and whole-buffer I/O. Most tests
 * create a BoxRoot of their own, put the files a helper reads into it or take a program away, then
 * call the helper and check its result, its output and often its log line. Some expected values
 * come from real tools such as od and base64, so the helpers are not merely compared with
 * themselves. Tests that start processes also check or make sure that these are reaped.
 */
#include "vx_misc.h"

#include "BoxRoot.h"
#include "Emulation.h"
#include "HostTool.h"
#include "LogCapture.h"
#include "Polling.h"
#include "vx_exec.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vxtest::hostOutput;

// ---- helpers ----

// Process ids of this process's children (running or zombies).
std::vector<pid_t> childrenOfThisProcess()
{
    std::vector<pid_t> children;
    // The unique_ptr closes the folder on every way out of the function.
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    while (struct dirent* entry = readdir(proc.get())) {
        // /proc also holds entries that are not processes, and a process can end between readdir()
        // and this open. In both cases no line can be read and the entry is skipped.
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text;
        if (!std::getline(stat, text))
            continue;
        // The program name stands in brackets and may itself contain blanks and brackets, so
        // fields are counted from the last one. From "12 (a) b) S 7" this leaves " S 7": the
        // state, then the parent's id.
        size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == getpid())
            children.push_back(std::atoi(entry->d_name));
    }
    return children;
}

bool noChildrenLeft(std::chrono::seconds timeout)
{
    // Polls, because a command started without waiting can still be running when the call returns.
    // Zombies count as children until they are reaped, so an empty list means both ended and
    // reaped.
    return vxtest::eventually([] { return childrenOfThisProcess().empty(); }, timeout,
                              std::chrono::milliseconds(20));
}

// ---- vx_system_cmd ----

struct CommandCase {
    const char* name;
    const char* command;
    int waited;     // result with wait = 1
    int notWaited;  // result with wait = 0
};

class SystemCmd : public testing::TestWithParam<CommandCase> {};

TEST_P(SystemCmd, ReportsTheOutcomeAndLeavesNoZombie)
{
    vxtest::BoxRoot box;
    const CommandCase& c = GetParam();
    // With waiting, an exit code other than 0 and death by a signal both become -1; the code
    // itself is not passed on.
    EXPECT_EQ(vx_system_cmd(c.command, 1), c.waited);
    // Without waiting, the result says just that the shell was started, so a command that fails
    // later still gives 0.
    EXPECT_EQ(vx_system_cmd(c.command, 0), c.notWaited);
    EXPECT_TRUE(noChildrenLeft(std::chrono::seconds(30))) << "a child was not reaped";
}

// In MissingProgram the shell itself starts and then fails to find the command, hence 0 without
// waiting. In KilledBySignal $$ is the shell's own process id, so the shell kills itself.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, SystemCmd,
    testing::Values(CommandCase{"ExitZero", "exit 0", 0, 0},
                    CommandCase{"ExitThree", "exit 3", -1, 0},
                    CommandCase{"MissingProgram", "no_such_program_here", -1, 0},
                    CommandCase{"KilledBySignal", "kill -9 $$", -1, 0}),
    [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

TEST(SystemCmdShell, ShellThatCannotBeExecutedIsAFailure)
{
    vxtest::BoxRoot box;
    // The commands run through the box's own shell, so removing it makes the start itself fail.
    unlink(box.path("/bin/sh").c_str());
    EXPECT_EQ(vx_system_cmd("exit 0", 1), -1);
    // Placed after the first check, so the waiting variant is still tested under emulation.
    VX_SKIP_UNDER_EMULATION("posix_spawn() and popen() reporting a shell that cannot start");
    EXPECT_EQ(vx_system_cmd("exit 0", 0), -1);
}

TEST(SystemCmdShell, NullCommandIsRefused)
{
    EXPECT_EQ(vx_system_cmd(nullptr, 1), -1);
}

TEST(ShellRun, CollectsOutputWithTheBoxPathOnly)
{
    vxtest::BoxRoot box;
    std::string output;
    int status = vx_shell_run("echo \"$PATH\"; echo two", &output);
    // The result is a raw wait status and not an exit code, so it has to be taken apart with the W
    // macros.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // PATH holds the box's bin folder alone, so a command finds the box's programs and not those
    // of the host.
    EXPECT_EQ(output, box.dir() + "/bin\ntwo\n");
}

// ---- boot environment ----

// The standard CRC-32 that the boot loader's environment image carries.
uint32_t crc32(const std::string& data)
{
    // Starts from all ones and is inverted at the end, as this CRC requires; without it, leading
    // zero bytes would not change the result.
    uint32_t crc = 0xffffffffu;
    for (unsigned char byte : data) {
        crc ^= byte;
        // Shifts out the lowest bit and applies the polynomial if that bit was 1. 0 - 1 gives a
        // mask of all ones and 0 - 0 gives 0, so no branch is needed.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes the box's environment image with the variables in exactly this order.
void writeEnvironmentImage(const vxtest::BoxRoot& box, const std::vector<std::string>& variables)
{
    // 65536 bytes in all: 4 for the checksum and 65532 for the variables.
    const size_t imageSize = 0x10000;
    std::string data;
    for (const std::string& variable : variables)
        data += variable + '\0';
    // Each variable ends with a NUL, and this further one, an empty entry, marks the end of the
    // list.
    data += '\0';
    ASSERT_LE(data.size(), imageSize - 4);
    // Padding comes before the checksum, which covers the whole data area and not just the part in
    // use.
    data.resize(imageSize - 4, '\0');
    uint32_t crc = crc32(data);
    std::string image;
    // Stores the checksum with its lowest byte first, whatever the byte order of the machine
    // running the test.
    for (int i = 0; i < 4; ++i)
        image += static_cast<char>((crc >> (8 * i)) & 0xff);
    box.writeFile("/var/lib/standins/uboot.env", image + data);
}

class BootEnvironment : public testing::Test {
protected:
    void SetUp() override
    {
        // pclogo before logo, a value holding " logo=" and a long variable that pushes the
        // last one far past the first kilobyte of fw_printenv's output.
        writeEnvironmentImage(
            box, {"pclogo=2", "logo=1", "bootargs=console=ttyAMA0 logo=9", "CountryCode=RU",
                  "sncode=AB12 34", "aaa_filler=" + std::string(3000, 'x'), "zz_last=end"});
    }
    vxtest::BoxRoot box;
};

// Checks the image with the tool alone. If this fails, the lookup tests fail because of the image
// and not because of the lookup.
TEST_F(BootEnvironment, RealToolReadsTheImage)
{
    std::string printed;
    ASSERT_EQ(vx_exec_capture({"fw_printenv", "pclogo"}, &printed), 0);
    EXPECT_EQ(printed, "pclogo=2\n");
}

struct EnvCase {
    const char* name;
    // Includes the equal sign, so that a name which merely begins the same does not match.
    const char* prefix;
    size_t size;  // of the caller's buffer
    int result;
    const char* value;  // null: buffer untouched
};

class BootEnvironmentLookup : public BootEnvironment,
                              public testing::WithParamInterface<EnvCase> {};

TEST_P(BootEnvironmentLookup, FindsTheVariableAtALineStart)
{
    const EnvCase& c = GetParam();
    // Filled with a mark, so that a buffer left untouched can be told from one that received an
    // empty text.
    std::vector<char> buffer(c.size, '#');
    EXPECT_EQ(vx_env_param_get(c.prefix, buffer.data(), buffer.size()), c.result);
    if (c.value != nullptr)
        EXPECT_STREQ(buffer.data(), c.value);
    else
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(c.size, '#'));
}

// With a buffer of 3, "RU" and its NUL just fit, while the 3000 x are cut to "xx" and still count
// as found. "AB12 34" ends at the blank. A variable that is not there gives -2, kept apart from
// the -1 for a tool that fails.
INSTANTIATE_TEST_SUITE_P(Variables, BootEnvironmentLookup,
                         testing::Values(EnvCase{"LogoNotPcLogoNorBootargs", "logo=", 12, 0, "1"},
                                         EnvCase{"PcLogo", "pclogo=", 12, 0, "2"},
                                         EnvCase{"Country", "CountryCode=", 12, 0, "RU"},
                                         EnvCase{"CutAtBlank", "sncode=", 12, 0, "AB12"},
                                         EnvCase{"ExactFit", "CountryCode=", 3, 0, "RU"},
                                         EnvCase{"CutToTheBuffer", "aaa_filler=", 3, 0, "xx"},
                                         EnvCase{"PastTheFirstKilobyte", "zz_last=", 12, 0, "end"},
                                         EnvCase{"Missing", "fan=", 12, -2, nullptr},
                                         EnvCase{"OnlyInsideAName", "ogo=", 12, -2, nullptr}),
                         [](const testing::TestParamInfo<EnvCase>& info) {
                             return info.param.name;
                         });

// The lookup in fw_printenv's text itself, with line ends and bytes the tool rarely prints.
struct PrintedCase {
    const char* name;
    std::string printed;
    int result;
    const char* value;  // null: buffer untouched
};

class PrintedEnvironment : public testing::TestWithParam<PrintedCase> {};

TEST_P(PrintedEnvironment, FindsTheValueInTheText)
{
    const PrintedCase& c = GetParam();
    char value[8];
    memset(value, '#', sizeof(value));
    // Searches a given text without running the tool, so unusual line ends can be tried directly.
    EXPECT_EQ(vx_env_param_find(c.printed, "fan=", value, sizeof(value)), c.result);
    if (c.value != nullptr)
        EXPECT_STREQ(value, c.value);
    else
        EXPECT_EQ(std::string(value, sizeof(value)), std::string(sizeof(value), '#'));
}

// An empty value is found, with result 0 and an empty text; a missing name gives -2 and leaves the
// buffer alone. The text with a NUL needs its length spelled out, because a plain literal would
// end there. Ten digits are cut to seven, as the 8 bytes must also hold the NUL.
INSTANTIATE_TEST_SUITE_P(
    Texts, PrintedEnvironment,
    testing::Values(PrintedCase{"LastLineWithoutLineEnd", "logo=1\nfan=2", 0, "2"},
                    PrintedCase{"CarriageReturnEndsTheValue", "fan=3\r\nlogo=1\r\n", 0, "3"},
                    PrintedCase{"NulEndsTheValue", std::string("fan=4\0x5\n", 8), 0, "4"},
                    PrintedCase{"EmptyValueAtTheEnd", "logo=1\nfan=", 0, ""},
                    PrintedCase{"CutToTheBuffer", "fan=0123456789\n", 0, "0123456"},
                    PrintedCase{"NameAtTheEndWithoutItsEqualSign", "logo=1\nfan", -2, nullptr},
                    PrintedCase{"EmptyText", "", -2, nullptr}),
    [](const testing::TestParamInfo<PrintedCase>& info) { return info.param.name; });

TEST_F(BootEnvironment, ToolThatCannotRunOrReadIsAnError)
{
    char value[12] = {0};
    // The checksum no longer fits the data, so the tool refuses the image and the lookup reports
    // -1 instead of "not found".
    box.writeFile("/var/lib/standins/uboot.env", std::string(0x10000, 'z'));  // bad CRC
    EXPECT_EQ(vx_env_param_get("logo=", value, sizeof(value)), -1);
    // Now the tool cannot be started at all, which gives the same -1.
    unlink(box.path("/bin/fw_printenv").c_str());
    EXPECT_EQ(vx_env_param_get("logo=", value, sizeof(value)), -1);
    EXPECT_EQ(vx_env_param_get("logo=", nullptr, 12), -1);
}

TEST(BootEnvironmentDefaults, BoxStartsWithTheBoardsVariablesAndKeepsWhatIsSet)
{
    vxtest::BoxRoot box;
    char value[12] = {0};
    EXPECT_EQ(vx_env_param_get("CountryCode=", value, sizeof(value)), 0);
    EXPECT_STREQ(value, "CN");
    // The test asks that these have some value, without fixing which one.
    for (const char* name : {"sncode=", "logo=", "pclogo=", "fan="}) {
        char other[12] = {0};
        EXPECT_EQ(vx_env_param_get(name, other, sizeof(other)), 0) << name;
        EXPECT_NE(other[0], '\0') << name;
    }
    // The loop above has already looked this variable up, so the last check also shows that the
    // lookup reads afresh and does not keep an earlier answer.
    EXPECT_EQ(vx_exec_argv({"fw_setenv", "logo", "2"}), 0);
    char logo[12] = {0};
    EXPECT_EQ(vx_env_param_get("logo=", logo, sizeof(logo)), 0);
    EXPECT_STREQ(logo, "2");
}

// ---- value files ----

struct ValueFileCase {
    const char* name;
    const char* content;  // null: no file
    int expected;
};

class ValueFile : public testing::TestWithParam<ValueFileCase> {};

TEST_P(ValueFile, ReadsTheNumberOrKeepsTheDefault)
{
    vxtest::BoxRoot box;
    if (GetParam().content != nullptr)
        box.writeFile("/opt/config/value.ini", GetParam().content);
    // Differs from the default of 25, so the function must really store the default and not just
    // leave the variable alone.
    int value = 0;
    // The result is 0 even for a missing file, so the caller cannot tell from it whether the
    // default was used.
    EXPECT_EQ(_vx_ini_readparam("/opt/config/value.ini", &value, 25), 0);
    EXPECT_EQ(value, GetParam().expected);
}

// The default stands in for a missing or empty file, but text without a number gives 0. Reading
// stops at the first character that is not a digit, and a number too large for an int is held at
// 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Contents, ValueFile,
    testing::Values(ValueFileCase{"Missing", nullptr, 25}, ValueFileCase{"Empty", "", 25},
                    ValueFileCase{"Thirty", "30", 30}, ValueFileCase{"WithLineEnd", "12\n", 12},
                    ValueFileCase{"Signed", "  -7 apples", -7},
                    ValueFileCase{"Garbage", "garbage\n", 0},
                    ValueFileCase{"Huge", "99999999999999", 2147483647}),
    [](const testing::TestParamInfo<ValueFileCase>& info) { return info.param.name; });

TEST(ValueFileNull, NullPathKeepsTheDefault)
{
    int value = 0;
    EXPECT_EQ(_vx_ini_readparam(nullptr, &value, 4), 0);
    EXPECT_EQ(value, 4);
}

// ---- system figures ----

TEST(SystemFigures, FreeMemoryOfTheBox)
{
    vxtest::BoxRoot box;
    // The file gives kilobytes and the function bytes: 262144 * 1024 = 268435456. The LL keeps the
    // product in 64 bits.
    EXPECT_EQ(vx_get_free_mem_bytes(), 262144LL * 1024);
}

TEST(SystemFigures, CountsAboveTwoGibibytesStayPositive)
{
    vxtest::BoxRoot box;
    // 3145728 kB are 3221225472 bytes, above the 2147483647 that a signed 32-bit number can hold.
    box.writeFile("/proc/meminfo", "MemTotal: 8388608 kB\nMemFree:  3145728 kB\n");
    EXPECT_EQ(vx_get_free_mem_bytes(), 3145728LL * 1024);
    // Appends a row to the output the box's df gives, so the rows already there stay usable.
    std::string df = box.readFile("/var/lib/standins/df");
    df += "/dev/ubi7_0           8388608   1048576   6291456  13% /mnt/big\n";
    box.writeFile("/var/lib/standins/df", df);
    // Volume 7 is found by the device name ubi7_0, and the fourth column, the space available, is
    // the one that counts.
    EXPECT_EQ(vx_get_free_flash_bytes(7), 6291456LL * 1024);
}

TEST(SystemFigures, FreeFlashOfAVolume)
{
    vxtest::BoxRoot box;
    EXPECT_EQ(vx_get_free_flash_bytes(5), 88064LL * 1024);
    vxtest::LogCapture log;
    // No row belongs to volume 9. The failure is -1, so that it cannot be taken for a full volume
    // with 0 bytes free.
    EXPECT_EQ(vx_get_free_flash_bytes(9), -1);
    EXPECT_TRUE(
        log.contains("util.misc", log4cplus::ERROR_LOG_LEVEL, "get flash available space fail"));
}

TEST(SystemFigures, MissingFiguresAreFailures)
{
    vxtest::BoxRoot box;
    unlink(box.path("/proc/meminfo").c_str());
    vxtest::LogCapture log;
    EXPECT_EQ(vx_get_free_mem_bytes(), -1);
    EXPECT_TRUE(log.contains("util.misc", log4cplus::ERROR_LOG_LEVEL, "get free mem fail"));
    // The memory figure needs no shell and is checked above this line, so that half of the test
    // runs under emulation too.
    VX_SKIP_UNDER_EMULATION("posix_spawn() and popen() reporting a shell that cannot start");
    unlink(box.path("/bin/sh").c_str());
    EXPECT_EQ(vx_get_free_flash_bytes(5), -1);
    EXPECT_TRUE(log.contains("util.misc", log4cplus::ERROR_LOG_LEVEL, "popen error!!!"));
}

TEST(ProcessExist, FindsAProcessOfTheBoxByName)
{
    vxtest::BoxRoot box;
    // A process that runs long enough to be found, yet ends by itself if the test is aborted
    // before the kill.
    pid_t sleeper = vx_spawn({"sleep", "60"});
    ASSERT_GT(sleeper, 0);
    EXPECT_EQ(vx_check_process_exist("sleep"), 1);
    EXPECT_EQ(vx_check_process_exist("leep 6"), 1);  // anywhere in the line, as ps|grep did
    // Not running gives 0, which is kept apart from the -1 for a process list that cannot be read.
    EXPECT_EQ(vx_check_process_exist("hostapd_1"), 0);
    kill(sleeper, SIGKILL);
    // A killed child stays in the process table until it is waited for and could still be listed
    // by ps.
    vx_wait_child(sleeper);
    EXPECT_EQ(vx_check_process_exist("sleep 60"), 0);
}

TEST(ProcessExist, NameIsNeverShellText)
{
    vxtest::BoxRoot box;
    // Names with shell syntax are just text to look for. A shell would have run the part after the
    // semicolon or inside the brackets.
    EXPECT_EQ(vx_check_process_exist("x; reboot"), 0);
    EXPECT_EQ(vx_check_process_exist("$(reboot)"), 0);
    // rfind() with position 0 tests whether the line starts with "ps", so no other command may
    // have been run.
    for (const std::string& line : box.commands())
        EXPECT_EQ(line.rfind("ps", 0), 0u) << line;
    // Without ps the answer is unknown, and that is reported as -1 and not as "not running".
    unlink(box.path("/bin/ps").c_str());
    EXPECT_EQ(vx_check_process_exist("sleep"), -1);
}

TEST(BoardType, FromTheSysfsPin)
{
    vxtest::BoxRoot box;
    box.writeFile("/sys/class/gpio/gpio42/value", "1\n");
    // The type is the inverse of the pin: level 1 gives type 0 and level 0 gives type 1. A pin
    // without a value file gives -1.
    EXPECT_EQ(vx_get_board_type(42), 0);
    box.writeFile("/sys/class/gpio/gpio42/value", "0\n");
    EXPECT_EQ(vx_get_board_type(42), 1);
    EXPECT_EQ(vx_get_board_type(43), -1);
}

// ---- ARP table ----

class ArpTable : public testing::Test {
protected:
    void SetUp() override
    {
        box.writeFile(
            "/proc/net/arp",
            "IP address       HW type     Flags       HW address            Mask     Device\n"
            "10.1.2.10        0x1         0x2         aa:bb:cc:dd:ee:10     *        br0\n"
            "10.1.2.1         0x1         0x2         0a:1b:2c:3d:4e:5f     *        br0\n");
    }
    vxtest::BoxRoot box;
};

TEST_F(ArpTable, AddressMustMatchWhole)
{
    // The function fills two halves of 32 bytes: the address with colons at the start and the one
    // without them at offset 32. A caller must supply all 64 bytes.
    char result[64];
    std::memset(result, '#', sizeof(result));
    ASSERT_EQ(vx_ip2mac(result, "10.1.2.1"), 0);
    EXPECT_STREQ(result, "0A:1B:2C:3D:4E:5F");
    EXPECT_STREQ(result + 32, "0A1B2C3D4E5F");
    // The buffer was filled with marks, so this shows that the second half is cleared up to its
    // last byte.
    EXPECT_EQ(result[63], '\0');
    ASSERT_EQ(vx_ip2mac(result, "10.1.2.10"), 0);
    EXPECT_STREQ(result, "AA:BB:CC:DD:EE:10");
    EXPECT_EQ(vx_ip2mac(result, "10.1.2.100"), -1);
    // The tail of both addresses' common part: a match anywhere in the line would wrongly accept
    // it.
    EXPECT_EQ(vx_ip2mac(result, "0.1.2.1"), -1);
}

TEST_F(ArpTable, ShortOrNullArgumentsAreRejected)
{
    char result[64];
    vxtest::LogCapture log;
    EXPECT_EQ(vx_ip2mac(result, "1.2.3.4"), -1);
    EXPECT_TRUE(log.contains("util.misc", log4cplus::ERROR_LOG_LEVEL, "param error"));
    EXPECT_EQ(vx_ip2mac(nullptr, "10.1.2.1"), -1);
    EXPECT_EQ(vx_ip2mac(result, nullptr), -1);
}

// ---- hex and Base64 ----

struct HexCase {
    const char* name;
    const char* text;
    int result;
    int byte;
    // The text expected in the log, looked at only when the conversion fails.
    const char* log;
};

class Str2Hex : public testing::TestWithParam<HexCase> {};

TEST_P(Str2Hex, ConvertsTwoDigits)
{
    vxtest::LogCapture log;
    unsigned char byte = 0;
    EXPECT_EQ(vx_str2hex(&byte, GetParam().text), GetParam().result);
    if (GetParam().result == 0) {
        EXPECT_EQ(byte, GetParam().byte);
    } else {
        EXPECT_TRUE(log.contains("util.misc", log4cplus::ERROR_LOG_LEVEL, GetParam().log));
    }
}

// Texts that are too short or hold a foreign character are reported as wrong data together with
// the text, while one that is too long is a parameter error.
INSTANTIATE_TEST_SUITE_P(Texts, Str2Hex,
                         testing::Values(HexCase{"LowerCase", "7f", 0, 127, nullptr},
                                         HexCase{"UpperCase", "7F", 0, 127, nullptr},
                                         HexCase{"LeadingZero", "0a", 0, 10, nullptr},
                                         HexCase{"OneDigit", "7", -1, 0, "wrong data (7)"},
                                         HexCase{"NotADigit", "7g", -1, 0, "wrong data (7g)"},
                                         HexCase{"Empty", "", -1, 0, "wrong data ()"},
                                         HexCase{"ThreeDigits", "7ff", -1, 0, "param error"}),
                         [](const testing::TestParamInfo<HexCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Str2HexTable, EveryByteInBothCasesAsOdPrintsIt)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    vxtest::BoxRoot box;
    box.writeFile("/tmp/bytes", bytes);
    // -An drops the offsets and -v keeps repeated lines from being folded, so the output is
    // nothing but two-digit values in file order.
    std::istringstream printed(hostOutput("od -An -v -tx1 '" + box.path("/tmp/bytes") + "'"));
    std::string text;
    int expected = 0;
    while (printed >> text) {
        unsigned char lower = 0, upper = 0;
        std::string upperText = text;
        for (char& c : upperText)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ASSERT_EQ(vx_str2hex(&lower, text.c_str()), 0) << text;
        ASSERT_EQ(vx_str2hex(&upper, upperText.c_str()), 0) << upperText;
        EXPECT_EQ(lower, expected);
        EXPECT_EQ(upper, expected);
        ++expected;
    }
    // Without this check the test would pass if od printed nothing, as the loop would then not run
    // at all.
    EXPECT_EQ(expected, 256);
}

class Base64 : public testing::TestWithParam<size_t> {};

TEST_P(Base64, MatchesBase64ToolBothWays)
{
    vxtest::BoxRoot box;
    std::string data;
    // 37 is odd, so the sequence runs through all 256 byte values before it repeats.
    for (size_t i = 0; i < GetParam(); ++i)
        data += static_cast<char>((i * 37 + 11) & 0xff);
    box.writeFile("/tmp/data", data);
    // The tool breaks its lines after 76 characters, which is 57 bytes of data; the second call
    // with -w0 gives the same text on one line.
    std::string wrapped = hostOutput("base64 '" + box.path("/tmp/data") + "'");
    std::string expected = hostOutput("base64 -w0 '" + box.path("/tmp/data") + "'");

    const unsigned char* source = reinterpret_cast<const unsigned char*>(data.data());
    // With no buffer given, the function allocates one that the caller must free.
    char* encoded = vx_s2base64(source, nullptr, static_cast<int>(data.size()));
    ASSERT_NE(encoded, nullptr);
    EXPECT_EQ(std::string(encoded), expected);
    std::free(encoded);

    if (data.empty()) {
        int count = -1;
        // Decoding nothing returns null like an error does, whereas encoding nothing returned an
        // empty string. The count is 0 in both of these null cases.
        EXPECT_EQ(vx_base642s(expected.c_str(), nullptr, 0, &count), nullptr);
        EXPECT_EQ(count, 0);
        return;
    }
    int count = -1;  // the tool's line breaks are skipped
    unsigned char* decoded = vx_base642s(wrapped.c_str(), nullptr, 0, &count);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(count, static_cast<int>(data.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), static_cast<size_t>(count)), data);
    // A NUL follows the data but is not part of the count.
    EXPECT_EQ(decoded[count], '\0');
    std::free(decoded);
}

// 1 to 5 cover the three possible sizes of the last group. 57 fills one line of the tool exactly,
// and 58 starts a second one.
INSTANTIATE_TEST_SUITE_P(Lengths, Base64, testing::Values(0, 1, 2, 3, 4, 5, 57, 58, 59, 256, 1000),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return std::to_string(info.param) + "Bytes";
                         });

TEST(Base64Decode, EveryByteValueRoundTrips)
{
    unsigned char all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<unsigned char>(i);
    // Four characters for every three bytes begun, plus the NUL: 258 / 3 = 86 groups, 344
    // characters, 345 bytes.
    char text[(256 + 2) / 3 * 4 + 1];
    ASSERT_EQ(vx_s2base64(all, text, 256), text);
    // One byte more than the data, for the NUL the decoder adds.
    unsigned char back[257];
    int count = 0;
    ASSERT_EQ(vx_base642s(text, back, sizeof(back), &count), back);
    ASSERT_EQ(count, 256);
    EXPECT_EQ(std::memcmp(all, back, 256), 0);
}

TEST(Base64Decode, ForeignCharacterFails)
{
    int count = -1;
    // The foreign character comes after a complete group, yet no partial result is returned and
    // the count goes back to 0.
    EXPECT_EQ(vx_base642s("QUJD*RA==", nullptr, 0, &count), nullptr);
    EXPECT_EQ(count, 0);
    unsigned char out[16];
    // The minus sign belongs to the URL variant of Base64, which is not accepted. The count
    // pointer may be null.
    EXPECT_EQ(vx_base642s("QU-JD", out, sizeof(out), nullptr), nullptr);
}

TEST(Base64Decode, GivenBufferIsNeverOverrun)
{
    // "QUJDREVGR0hJ" is "ABCDEFGHI": with 7 bytes of room two groups and the NUL fit.
    for (int room = 1; room <= 10; ++room) {
        std::vector<unsigned char> out(static_cast<size_t>(room));
        int count = -1;
        // A buffer that is too small is not an error: the call succeeds with the part that fits.
        ASSERT_EQ(vx_base642s("QUJDREVGR0hJ", out.data(), room, &count), out.data());
        // One byte is kept for the NUL and the rest is filled in whole groups of three. Room 7
        // gives 6 / 3 * 3 = 6 bytes, rooms 1 to 3 give none, and room 10 takes all nine.
        EXPECT_EQ(count, (room - 1) / 3 * 3) << room;
        EXPECT_EQ(out[static_cast<size_t>(count)], '\0');
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data())),
                  std::string("ABCDEFGHI").substr(0, static_cast<size_t>(count)));
    }
}

TEST(Base64Decode, ShortLastGroups)
{
    unsigned char out[8];
    int count = 0;
    ASSERT_NE(vx_base642s("QQ==", out, sizeof(out), &count), nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(out[0], 'A');
    // The last group may come without its padding character: three characters still give two
    // bytes.
    ASSERT_NE(vx_base642s("QUI", out, sizeof(out), &count), nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "AB");
}

// ---- whole-buffer I/O ----

TEST(FullIo, MovesMoreThanAPipeHolds)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // 1 MiB, well above the 64 KiB a Linux pipe holds by default, so both sides have to go on
    // after partial transfers.
    std::vector<unsigned char> data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    int written = 0;
    // Writing needs its own thread, because the pipe fills up and write() then blocks until the
    // other side reads.
    std::thread writer([&] {
        written = full_write(fds[1], data.data(), static_cast<int>(data.size()));
        // Closing this end gives the reader its end of file; otherwise full_read() would wait on
        // for the 100 bytes that do not come.
        close(fds[1]);
    });
    // Asks for 100 bytes more than are sent, so that the call has to end at the end of the file
    // and not at a full buffer.
    std::vector<unsigned char> back(data.size() + 100);
    int got = full_read(fds[0], back.data(), static_cast<int>(back.size()));
    // The join comes before written is read, which the other thread sets.
    writer.join();
    close(fds[0]);
    EXPECT_EQ(written, static_cast<int>(data.size()));
    ASSERT_EQ(got, static_cast<int>(data.size()));  // stopped at the end of the file
    back.resize(data.size());
    EXPECT_EQ(back, data);
}

TEST(FullIo, FailureBeforeAnyByteIsMinusOne)
{
    unsigned char byte = 0;
    // -1 is no open descriptor, so the first system call fails before a byte is moved, and the
    // caller sees -1 and not a count of 0.
    EXPECT_EQ(full_write(-1, &byte, 1), -1);
    EXPECT_EQ(full_read(-1, &byte, 1), -1);
}

}  // namespace
