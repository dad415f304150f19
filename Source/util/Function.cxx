/*
 * Collects helpers for running programs, reading and setting clocks, sleeping, converting text and
 * debugging. Programs are started through the vx_ functions, either from a shell line or from an
 * argument list that a null pointer ends. Intervals come from the monotonic clock and dates from
 * the realtime clock, which can be set; readings of the two must not be mixed. The packed date
 * functions work in UTC, whereas XSetSystemTime() takes local time.
 */
#include "Function.h"

#include "vx_clock.h"
#include "vx_exec.h"
#include "vx_log.h"
#include "vx_misc.h"
#include "vx_path.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kLogger = "util.func";

// The program and the argument texts of a variadic call, up to the null pointer.
std::vector<std::string> argumentVector(const char* program, va_list args)
{
    // The program's name becomes the first argument. The caller must end the list with a null
    // pointer; without it the loop reads past the arguments.
    std::vector<std::string> argv{program};
    while (const char* arg = va_arg(args, const char*))
        argv.emplace_back(arg);
    return argv;
}

std::string joined(const std::vector<std::string>& words)
{
    // Serves the log only: nothing is quoted, so an argument with a blank in it looks like two.
    std::string line;
    for (const std::string& word : words)
        line += (line.empty() ? "" : " ") + word;
    return line;
}

// Whether a failed start means the program itself could not be executed (rather than that no
// child could be made).
bool cannotExecute(int error)
{
    return error == ENOENT || error == EACCES || error == ENOEXEC || error == ENOTDIR ||
           error == ELOOP || error == ENAMETOOLONG;
}

uint64_t milliseconds(const struct timespec& time)
{
    // Widened before the multiplication, so a 32-bit time_t cannot overflow. Fractions are cut
    // off: 2 s and 345678901 ns give 2345.
    return static_cast<uint64_t>(time.tv_sec) * 1000 +
           static_cast<uint64_t>(time.tv_nsec) / 1000000;
}

uint64_t microseconds(const struct timespec& time)
{
    return static_cast<uint64_t>(time.tv_sec) * 1000000 +
           static_cast<uint64_t>(time.tv_nsec) / 1000;
}

// select() with no descriptors for the whole interval; Linux leaves the time still to sleep in
// the timeout when a signal interrupts it.
int selectSleep(struct timeval timeout)
{
    for (;;) {
        if (select(0, nullptr, nullptr, nullptr, &timeout) == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

// A hexadecimal digit's value; any other character counts as 0.
int nibble(char c)
{
    int value = vx_hex_digit(c);
    return value < 0 ? 0 : value;
}

void logCoreLimit()
{
    // The values are cut to 32 bits for the log, where "no limit" shows as 4294967295.
    struct rlimit limit;
    if (getrlimit(RLIMIT_CORE, &limit) == 0)
        VX_LOG(kLogger, VX_LOG_DEBUG, "coredump size, cur[%10u], max[%10u]",
               static_cast<unsigned>(limit.rlim_cur), static_cast<unsigned>(limit.rlim_max));
}

}  // namespace

// ---- processes ----

int ExecCommand(const char* command)
{
    if (command == nullptr)
        return -1;
    // The status has the format of waitpid(). The command's exit code is not passed on: 0 only
    // says that it was run and has ended, even if a signal ended it.
    int status = vx_shell_run(command, nullptr);
    if (status < 0) {
        int error = errno;
        VX_LOG(kLogger, VX_LOG_ERROR, "popen %s error! %s", command, std::strerror(error));
        return -1;
    }
    if (!WIFEXITED(status))
        VX_LOG(kLogger, VX_LOG_ERROR, "ExecCommand: %s Finish. res = %d, WIFEXITED(res) = %d",
               command, status, 0);
    return 0;
}

int ExecCommand2(const char* command, ...)
{
    if (command == nullptr)
        return -1;
    va_list args;
    va_start(args, command);
    std::vector<std::string> argv = argumentVector(command, args);
    va_end(args);

    // A SIGCHLD set to be ignored would make the kernel reap the child before the wait.
    struct sigaction defaultAction;
    struct sigaction previousAction;
    std::memset(&defaultAction, 0, sizeof(defaultAction));
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    // The disposition belongs to the whole process, so other threads run with the default too
    // until it is put back at the end. A return added in between would leave it changed.
    sigaction(SIGCHLD, &defaultAction, &previousAction);

    VX_LOG(kLogger, VX_LOG_DEBUG, "execl %s.", joined(argv).c_str());
    // Stays -1 unless the program ends by exiting, so a child killed by a signal and a failed wait
    // give the same result.
    int result = -1;
    int status = 0;
    bool ended = false;
    pid_t pid = vx_spawn(argv);
    if (pid < 0) {
        int error = errno;
        if (cannotExecute(error)) {
            // A wait status holds the exit code in bits 8 to 15, so 0x7f00 passes WIFEXITED()
            // below and yields 127, the code a shell uses for a command it cannot find.
            status = 127 << 8;  // as a child that failed to execute the program ends
            ended = true;
        } else {
            VX_LOG(kLogger, VX_LOG_ERROR, "vfork error: %s\n", std::strerror(error));
        }
    } else if (vx_wait_status(pid, &status) == 0) {
        ended = true;
    } else {
        int error = errno;
        VX_LOG(kLogger, VX_LOG_ERROR, "waitpid. %s", std::strerror(error));
    }
    // The second branch asks for a pid because a start that failed for want of a child has been
    // logged above already.
    if (ended && WIFEXITED(status)) {
        result = WEXITSTATUS(status);
        VX_LOG(kLogger, VX_LOG_DEBUG, "WIFEXITED OK. WEXITSTATUS(status) = %d", result);
    } else if (pid >= 0) {
        VX_LOG(kLogger, VX_LOG_ERROR, "WIFEXITED Error!");
    }

    sigaction(SIGCHLD, &previousAction, nullptr);
    return result;
}

pid_t ExecCommandBackground(const char* program, ...)
{
    if (program == nullptr)
        return -1;
    va_list args;
    va_start(args, program);
    std::vector<std::string> argv = argumentVector(program, args);
    va_end(args);

    // Nothing waits for the program here and its exit code is not reported. A failed start is
    // passed on as the negative value, without a log line.
    pid_t pid = vx_spawn_detached(argv);
    if (pid >= 0)
        VX_LOG(kLogger, VX_LOG_DEBUG, "--------->pid = %d", pid);
    return pid;
}

int XGetProgressIDByProgramName(const char* name, const char* pattern)
{
    if (name == nullptr)
        return -1;
    // The results differ: the pid of the first match in the order of ps, -1 when nothing matches
    // or name is null, and 0 when ps could not be run.
    std::string table;
    if (vx_run({"ps", "-o", "pid,comm,args"}, &table) < 0) {
        int error = errno;
        VX_LOG(kLogger, VX_LOG_ERROR, "popen %s error. %s", "ps -o pid,comm,args",
               std::strerror(error));
        return 0;
    }
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        // Takes two words and keeps the rest as it is: "  812 sleep sleep 60" gives the pid "812",
        // the command "sleep" and the arguments "sleep 60".
        size_t at = 0;
        auto skipBlanks = [&] {
            while (at < line.size() && BlankChar(static_cast<unsigned char>(line[at])))
                ++at;
        };
        auto word = [&] {
            skipBlanks();
            size_t from = at;
            while (at < line.size() && !BlankChar(static_cast<unsigned char>(line[at])))
                ++at;
            return line.substr(from, at - from);
        };
        std::string pid = word();
        std::string command = word();
        skipBlanks();
        std::string arguments = line.substr(at);
        // A line without all three fields ends the search; the lines after it are not looked at.
        if (pid.empty() || command.empty() || arguments.empty())
            break;
        // The whole name must match. Linux keeps at most 15 characters of a command name, so a
        // longer one has to be given in its cut form.
        if (command != name)
            continue;
        VX_LOG(kLogger, VX_LOG_DEBUG, "->%s %s %s\n", pid.c_str(), command.c_str(),
               arguments.c_str());
        // pattern may stand anywhere in the arguments and tells apart several processes of the
        // same program; null accepts the first one.
        if (pattern == nullptr || arguments.find(pattern) != std::string::npos)
            return std::atoi(pid.c_str());
    }
    return -1;
}

int XWaitProgressQuit(int pid, int& status)
{
    for (;;) {
        int raw = 0;
        // pid must name one child of this process. The two flags make stops and continuations
        // return as well; they are logged and the wait goes on.
        pid_t got = waitpid(pid, &raw, WUNTRACED | WCONTINUED);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != pid) {
            int error = errno;
            VX_LOG(kLogger, VX_LOG_ERROR, "waitpid[%d] error! %s", pid, std::strerror(error));
            return 0;
        }
        // Stored for stops and continuations too, so the caller's variable can change several
        // times before the return. On a failed wait it keeps its last value.
        status = raw;
        if (WIFEXITED(raw)) {
            VX_LOG(kLogger, VX_LOG_DEBUG, "exited, status=%d\n", WEXITSTATUS(raw));
        } else if (WIFSIGNALED(raw)) {
            VX_LOG(kLogger, VX_LOG_DEBUG, "killed by signal %d\n", WTERMSIG(raw));
        } else if (WIFSTOPPED(raw)) {
            VX_LOG(kLogger, VX_LOG_DEBUG, "stopped by signal %d\n", WSTOPSIG(raw));
            continue;
        } else {
            VX_LOG(kLogger, VX_LOG_DEBUG, "continued\n");
            continue;
        }
        // Success is reported a full second after the child has ended, so callers are held up that
        // long.
        SleepMs(1000);
        return 1;
    }
}

// ---- time ----

uint64_t SystemGetMSCount(void)
{
    return milliseconds(vx_clock_monotonic());
}

uint64_t SystemGetMSCountExt(char* text, size_t size)
{
    uint64_t ms = SystemGetMSCount();
    if (text != nullptr && size > 0) {
        // Hours do not start again after a day: 90061000 ms are 90061 s and give "25:01:01".
        // snprintf() cuts the text to size and terminates it.
        uint64_t seconds = ms / 1000;
        snprintf(text, size, "%02llu:%02llu:%02llu",
                 static_cast<unsigned long long>(seconds / 3600),
                 static_cast<unsigned long long>(seconds / 60 % 60),
                 static_cast<unsigned long long>(seconds % 60));
    }
    return ms;
}

uint64_t SystemGetUSCount(void)
{
    return microseconds(vx_clock_monotonic());
}

uint64_t SystemGetUSCount(int)
{
    // The unnamed int only selects this overload, which reads the realtime clock instead of the
    // monotonic one. Setting the time makes its values jump.
    return microseconds(vx_clock_realtime());
}

uint64_t SystemGetSecondCount(void)
{
    return static_cast<uint64_t>(vx_clock_realtime().tv_sec);
}

uint32_t GetCurTimeMilliSec(void)
{
    // Keeps 31 bits, so the value starts again at 0 after 2147483648 ms, a little under 25 days.
    return static_cast<uint32_t>(SystemGetMSCount() & 0x7fffffff);
}

int XSleep(unsigned int ms)
{
    // tv_nsec must stay below one second, hence the split: 1500 ms are 1 s and 500000000 ns. A
    // signal ends this sleep early with -1, whereas SleepMs() sleeps on.
    struct timespec interval;
    interval.tv_sec = static_cast<time_t>(ms / 1000);
    interval.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    return nanosleep(&interval, nullptr);
}

int SleepS(unsigned int seconds)
{
    struct timeval timeout;
    timeout.tv_sec = static_cast<time_t>(seconds);
    timeout.tv_usec = 0;
    return selectSleep(timeout);
}

int SleepMs(unsigned long ms)
{
    // 2500 ms become 2 s and 500000 us. After a signal, selectSleep() goes on with the time that
    // is left.
    struct timeval timeout;
    timeout.tv_sec = static_cast<time_t>(ms / 1000);
    timeout.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
    return selectSleep(timeout);
}

uint32_t PrintTimeInterval(char* label, TimeInterval& record)
{
    (void)label;
    // The first call measures from whatever current held before. Later ones give the time since
    // the previous call, also across the wrap: from 0x7ffffff0 to 0x10 the result is 0x20, or 32
    // ms.
    record.count += 1;
    record.previous = record.current;
    record.current = GetCurTimeMilliSec();
    // The clock has 31 bits: a difference across its wrap is taken modulo 2^31.
    return (record.current - record.previous) & 0x7fffffff;
}

int XSetSystemTime(int year, int month, int day, int hour, int minute, int second)
{
    VX_LOG(kLogger, VX_LOG_DEBUG, "#### SET SYS TIME:%04d/%02d/%02d %02d:%02d:%02d ####", year,
           month, day, hour, minute, second);
    struct tm local;
    std::memset(&local, 0, sizeof(local));
    // struct tm counts years from 1900 and months from 0: March 2024 is stored as 124 and 2.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime() find out whether daylight saving time applies on that date; 0
    // would shift summer times by an hour where it does.
    local.tm_isdst = -1;
    time_t seconds = mktime(&local);
    if (seconds == static_cast<time_t>(-1)) {
        VX_LOG(kLogger, VX_LOG_ERROR, "mktime() failed!");
        return 0;
    }
    // The result is 0 on both paths, so a caller cannot tell from it whether the clock was set.
    struct timespec now = {seconds, 0};
    vx_clock_set_realtime(&now);
    return 0;
}

// ---- packed date and time ----

void Second2RECTIME(long seconds, tagRECTIME& out)
{
    time_t time = static_cast<time_t>(seconds);
    struct tm utc;
    std::memset(&utc, 0, sizeof(utc));
    // Breaks the time down in UTC, so the result does not depend on the time zone of the process.
    gmtime_r(&time, &utc);
    out.second = static_cast<uint32_t>(utc.tm_sec);
    out.minute = static_cast<uint32_t>(utc.tm_min);
    out.hour = static_cast<uint32_t>(utc.tm_hour);
    out.day = static_cast<uint32_t>(utc.tm_mday);
    out.month = static_cast<uint32_t>(utc.tm_mon + 1);
    // The year is counted from 2000: 2024 is stored as 24. RECTIME2Second() adds the 2000 back.
    out.year = static_cast<uint32_t>(utc.tm_year + 1900 - 2000);
}

long RECTIME2Second(const tagRECTIME& in, long& seconds)
{
    struct tm utc;
    std::memset(&utc, 0, sizeof(utc));
    utc.tm_sec = static_cast<int>(in.second);
    utc.tm_min = static_cast<int>(in.minute);
    utc.tm_hour = static_cast<int>(in.hour);
    utc.tm_mday = static_cast<int>(in.day);
    utc.tm_mon = static_cast<int>(in.month) - 1;
    utc.tm_year = static_cast<int>(in.year) + 2000 - 1900;
    // The inverse of gmtime_r(), again without time zone. Fields beyond their range carry over:
    // day 32 of January becomes 1 February. The value goes both into seconds and into the result.
    seconds = static_cast<long>(timegm(&utc));
    return seconds;
}

int GetSysDateTime2(tagRECTIME& out)
{
    Second2RECTIME(static_cast<long>(vx_clock_realtime().tv_sec), out);
    return 0;
}

int SetSysDateTime2(const tagRECTIME& in, int hours)
{
    long seconds = 0;
    RECTIME2Second(in, seconds);
    // hours is added to the given time: 10:00 with -8 sets the clock to 02:00 UTC. Unlike
    // XSetSystemTime(), a refused change is reported, as -1.
    struct timespec now = {static_cast<time_t>(seconds + static_cast<long>(hours) * 3600), 0};
    return vx_clock_set_realtime(&now) == 0 ? 0 : -1;
}

// ---- text ----

int BlankChar(int c)
{
    // Backspace, tab, line feed, carriage return and space. This differs from isspace(), which
    // leaves out backspace and accepts vertical tab and form feed.
    return c == 8 || c == 9 || c == 10 || c == 13 || c == 32;
}

int split(char** tokens, char* text, const char* delimiters, int maximum)
{
    if (tokens == nullptr || text == nullptr || delimiters == nullptr)
        return 0;
    int stored = 0;
    char* rest = nullptr;
    // Cuts text in place, and the tokens point into it, so text must be writable and outlive them.
    // Neighbouring delimiters count as one: "a,,b" gives "a" and "b". Tokens beyond maximum are
    // dropped.
    for (char* token = strtok_r(text, delimiters, &rest); token != nullptr && stored < maximum;
         token = strtok_r(nullptr, delimiters, &rest))
        tokens[stored++] = token;
    return stored;
}

char* CharToHex(char* out, const char* text, int length)
{
    if (out == nullptr || text == nullptr)
        return out;
    // Turns digits into bytes, two for each: "1A3" with length 3 gives 0x1a and 0x30, a missing
    // last digit counting as 0. out needs (length + 1) / 2 bytes and gets no terminator. It may be
    // the same buffer as text, since writing never overtakes reading.
    for (int i = 0; i < (length + 1) / 2; ++i) {
        int high = nibble(text[2 * i]);
        int low = 2 * i + 1 < length ? nibble(text[2 * i + 1]) : 0;
        out[i] = static_cast<char>(high << 4 | low);
    }
    return out;
}

int GetUUID(char* text, int size)
{
    if (text == nullptr || size <= 0)
        return 0;
    int fd = open(vx_path("/proc/sys/kernel/random/uuid").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char uuid[128] = {0};
    ssize_t got = read(fd, uuid, sizeof(uuid) - 1);
    close(fd);
    // Tested against the raw count, before white space is dropped: 36 characters and a line feed
    // make 37, so size must be at least 38. text is untouched when this fails.
    if (got <= 0 || got >= size)
        return 0;
    int length = 0;
    for (ssize_t i = 0; i < got; ++i) {
        if (!std::isspace(static_cast<unsigned char>(uuid[i])))
            text[length++] = uuid[i];
    }
    text[length] = '\0';
    return 1;
}

// ---- debugging ----

void dumpADTS(const unsigned char* data, int length)
{
    static const char* const kProfiles[] = {"  Main", "  LC", "  SSR", "  unknown"};
    static const char* const kRates[] = {"  96000Hz ", "  88200Hz ", "  64000Hz ", "  48000Hz ",
                                         "  44100Hz ", "  32000Hz ", "  24000Hz ", "  22050Hz ",
                                         "  16000Hz ", "  12000Hz ", "  11025Hz ", "  8000Hz "};
    if (data == nullptr)
        return;
    // The bound keeps the seven header bytes read below inside the data; a header that starts in
    // the last 9 bytes is not reported.
    for (int i = 0; i < length - 9;) {
        const unsigned char* h = data + i;
        // A frame starts with twelve set bits: 0xff and a second byte from 0xf0 up. Anywhere else
        // the search moves on by one byte.
        if (h[0] != 0xff || h[1] < 0xf0) {
            ++i;
            continue;
        }
        unsigned sync = static_cast<unsigned>(h[0]) << 4 | h[1] >> 4;
        unsigned rateIndex = (h[2] >> 2) & 0xf;
        // Thirteen bits spread over three bytes: the low two of h[3], all of h[4] and the top
        // three of h[5]. 0x80, 0x2e, 0x7f give 46 * 8 + 3 = 371.
        int frameLength = (h[3] & 0x3) << 11 | h[4] << 3 | h[5] >> 5;
        VX_LOG(kLogger, VX_LOG_DEBUG,
               "Syn=%02x  MPEG4=%x  layer=%x  protection=%x%s%s%x  chs=%x  original=%x  home=%x  "
               "bit=%x start=%x  len=%d  7ff=%02x  raw=%x",
               sync, (h[1] >> 3) & 1, (h[1] >> 1) & 3, h[1] & 1, kProfiles[h[2] >> 6],
               rateIndex < 12 ? kRates[rateIndex] : " unknown ", (h[2] >> 1) & 1,
               (h[2] & 1) << 2 | h[3] >> 6, (h[3] >> 5) & 1, (h[3] >> 4) & 1, (h[3] >> 3) & 1,
               (h[3] >> 2) & 1, frameLength, (h[5] & 0x1f) << 6 | h[6] >> 2, h[6] & 3);
        // The length includes the header, so this lands on the next frame. A length of 0 moves on
        // by one byte, as the loop would otherwise stand still.
        i += frameLength > 0 ? frameLength : 1;
    }
}

int debug_set_coredump_size(int mib)
{
    logCoreLimit();
    struct rlimit limit;
    // A negative size means no limit. The cast comes before the multiplication because 2048 MiB
    // already exceed an int; 512 gives 536870912 bytes.
    limit.rlim_cur = mib < 0 ? RLIM_INFINITY : static_cast<rlim_t>(mib) * 1024 * 1024;
    // Raising the hard limit takes privilege. Without it setrlimit() fails, the old limits stay,
    // and the second log line shows them unchanged.
    limit.rlim_max = RLIM_INFINITY;
    int result = setrlimit(RLIMIT_CORE, &limit);
    logCoreLimit();
    return result;
}

void debug_set_coredump_default(void)
{
    debug_set_coredump_size(512);
    // The redirection needs a shell, hence ExecCommand(). The kernel replaces %e by the program's
    // name and %s by the signal number, so a segmentation fault gives a name ending in "-11". The
    // pattern applies to the whole system, not just this process.
    std::string command =
        "echo \"/tmp/mmc0/core-%e-%s\" > " + vx_path("/proc/sys/kernel/core_pattern");
    ExecCommand(command.c_str());
    VX_LOG(kLogger, VX_LOG_DEBUG, "debug_set_coredump_default");
}
