/*
 * Sends the program's log lines through log4cplus, set up from a watched configuration file or
 * from a built-in fallback. The output calls share logFormatted(), which drops lines below the
 * logger's level and builds the rest in a fixed buffer. The limited variant first asks a credit
 * table whether the line may go out, and the syslog variant first brings the remote appender in
 * line with the device parameters. vx_log_init() has to come before the output calls. The credit
 * table and the last syslog setting each have their own mutex. A separate function copies the log
 * files to a folder for collection.
 */
#include "vx_log.h"

#include "vx_clock.h"
#include "vx_exec.h"
#include "vx_misc.h"
#include "vx_param.h"
#include "vx_path.h"

#include <securec.h>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <log4cplus/configurator.h>
#include <log4cplus/consoleappender.h>
#include <log4cplus/fileappender.h>
#include <log4cplus/hierarchy.h>
#include <log4cplus/helpers/loglog.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>
#include <log4cplus/syslogappender.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

const size_t kMessageSize = 1024;
const char* const kPattern = "%d{%m/%d/%y %H:%M:%S} %-5p %c{2} %x - %m%n";
const char* const kLocalConfig = "./vxlog.cfg";
const char* const kFallbackFolder = "/opt/firmware";
const char* const kFallbackFile = "msg.log";
const char* const kSyslogLogger = "syslogger";
// How often the watch thread looks for a change of the configuration file, so an edit takes effect
// within about three seconds, without a restart.
const unsigned kWatchPeriodMs = 3000;

const int kSyslogParamItem = 14;

std::unique_ptr<log4cplus::ConfigureAndWatchThread> g_watchThread;
std::mutex g_syslogMutex;
// The setting that the syslog appender was last matched to, guarded by g_syslogMutex. It starts as
// disabled, so the first enabled setting adds the appender.
_vx_syslog_config g_tPreSyslogConfig = {0, "0.0.0.0", 0};

// Levels 3 and 4 both become warnings, and anything outside 1 to 5, including 0 and negative
// numbers, becomes trace, the least urgent.
log4cplus::LogLevel mapLevel(int level)
{
    switch (level) {
        case 1:
            return log4cplus::FATAL_LOG_LEVEL;
        case 2:
            return log4cplus::ERROR_LOG_LEVEL;
        case 3:
        case 4:
            return log4cplus::WARN_LOG_LEVEL;
        case 5:
            return log4cplus::DEBUG_LOG_LEVEL;
        default:
            return log4cplus::TRACE_LOG_LEVEL;
    }
}

bool isRegularFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void configureFromFile(const std::string& path)
{
    log4cplus::PropertyConfigurator::doConfigure(path);
    g_watchThread = std::make_unique<log4cplus::ConfigureAndWatchThread>(path, kWatchPeriodMs);
}

void configureFallback()
{
    log4cplus::SharedAppenderPtr console(new log4cplus::ConsoleAppender(false, true));
    console->setName("STDOUT");
    console->setLayout(std::make_unique<log4cplus::PatternLayout>(kPattern));

    char file[256] = {0};
    snprintf_s(file, sizeof(file), sizeof(file) - 1, "%s/%s", vx_path(kFallbackFolder).c_str(),
               kFallbackFile);
    // Each file grows to 1 MiB (0x100000) and five older ones are kept, msg.log.1 to msg.log.5, so
    // the logs take about 6 MiB at most. The last two arguments flush after each line and create
    // the missing folders.
    log4cplus::SharedAppenderPtr rolling(
        new log4cplus::RollingFileAppender(file, 0x100000, 5, true, true));
    rolling->setName("ALL_MSGS");
    rolling->setLayout(std::make_unique<log4cplus::PatternLayout>(kPattern));

    log4cplus::Logger root = log4cplus::Logger::getRoot();
    root.addAppender(console);
    root.addAppender(rolling);
    root.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
}

// suffix: text put behind the message (cut like the message), or null.
int logFormatted(const char* logger, const char* file, int line, int level, const char* format,
                 va_list args, const char* suffix = nullptr)
{
    log4cplus::LogLevel ll = mapLevel(level);
    log4cplus::Logger target = log4cplus::Logger::getInstance(logger ? logger : "root");
    // Tested before any formatting, so a disabled line costs little.
    if (!target.isEnabledFor(ll))
        return 0;

    char message[kMessageSize] = {0};
    snprintf_s(message, sizeof(message), sizeof(message) - 1, "[%s:%d]", file ? file : "", line);
    // The length is measured in the buffer because the return value of snprintf_s() does not give
    // it when the text was cut. With "[main.cpp:42]", 13 characters, the message has 1010 left
    // before the NUL.
    size_t used = strnlen(message, sizeof(message));
    if (format != nullptr && used < sizeof(message) - 1) {
        size_t room = sizeof(message) - used;
        vsnprintf_s(message + used, room, room - 1, format, args);
    }
    used = strnlen(message, sizeof(message));
    if (suffix != nullptr && used < sizeof(message) - 1) {
        size_t room = sizeof(message) - used;
        snprintf_s(message + used, room, room - 1, "%s", suffix);
    }
    // The level was tested above, so forcedLog() skips a second test. The location passed on is
    // the one in this source; the caller's stands in the text itself.
    target.forcedLog(ll, message, __FILE__, __LINE__);
    return 0;
}

// The limit of the lines of one logger and format text: a credit of milliseconds that time
// fills up to the burst and each line written spends 1000 of.
struct LineLimit {
    // A new entry starts with the full burst. Once that is spent, a line repeated each 100 ms goes
    // out once a second: nine attempts gather 900 ms and are counted, the tenth reaches 1000 and
    // is written with the count 9.
    int64_t creditMs = VX_LOG_LIMIT_BURST * 1000;
    int64_t lastMs = 0;
    unsigned long long suppressed = 0;
};

const int64_t kLineCostMs = 1000;

std::mutex g_limitMutex;
std::map<std::string, LineLimit> g_lineLimits;  // keys come from the code's format texts

int64_t monotonicMs()
{
    const struct timespec now = vx_clock_monotonic();
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether a line may be written now; when it may, *suppressed is the count held back before it.
bool takeLine(const char* logger, const char* format, unsigned long long* suppressed)
{
    std::string key = logger ? logger : "root";
    // The NUL keeps the two parts apart: without it, logger "a" with format "bc" and logger "ab"
    // with format "c" would share one limit.
    key += '\0';
    key += format ? format : "";
    const int64_t now = monotonicMs();
    std::lock_guard<std::mutex> lock(g_limitMutex);
    auto found = g_lineLimits.find(key);
    if (found == g_lineLimits.end()) {
        found = g_lineLimits.emplace(std::move(key), LineLimit()).first;
        found->second.lastMs = now;
    }
    LineLimit& limit = found->second;
    // The time was read before the lock, so another thread may have stored a later one; the
    // difference then counts as 0 instead of taking credit away. The upper bound keeps a long
    // silence from saving up more than one burst.
    limit.creditMs = std::min<int64_t>(VX_LOG_LIMIT_BURST * kLineCostMs,
                                       limit.creditMs + std::max<int64_t>(0, now - limit.lastMs));
    limit.lastMs = now;
    if (limit.creditMs < kLineCostMs) {
        ++limit.suppressed;
        return false;
    }
    limit.creditMs -= kLineCostMs;
    *suppressed = limit.suppressed;
    limit.suppressed = 0;
    return true;
}

void removeSyslogAppender()
{
    log4cplus::Logger::getInstance(kSyslogLogger).removeAppender(kSyslogLogger);
}

// Follows the remote syslog setting of the device parameters. Returns whether remote logging is
// enabled.
bool followSyslogSetting()
{
    _vx_syslog_config now = {0, "0.0.0.0", 0};
    vx_param_get(VX_PARAM_GROUP_DEVICE, kSyslogParamItem, &now, sizeof(now));
    // Ends the address within its array before it is used as a C string below.
    now.address[sizeof(now.address) - 1] = '\0';

    // Held while the appender is exchanged, so two threads cannot both see the change and add it
    // twice. The mutex is not recursive: nothing called under it may come back through
    // vx_syslog_output().
    std::lock_guard<std::mutex> lock(g_syslogMutex);
    _vx_syslog_config& before = g_tPreSyslogConfig;
    if (now.enable && !before.enable) {
        vx_syslog_init(now.address, static_cast<int>(now.port));
    } else if (now.enable && before.enable &&
               (memcmp(now.address, before.address, sizeof(now.address)) != 0 ||
                now.port != before.port)) {
        // The old appender goes first; otherwise lines would be sent to both the old and the new
        // address.
        removeSyslogAppender();
        vx_syslog_init(now.address, static_cast<int>(now.port));
    } else if (!now.enable && before.enable) {
        removeSyslogAppender();
    }
    before = now;
    return now.enable != 0;
}

bool copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out)
        return false;
    out << in.rdbuf();
    return static_cast<bool>(out);
}

std::string baseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int vx_log_init(const char* path)
{
    log4cplus::initialize();
    log4cplus::helpers::LogLog::getLogLog()->setInternalDebugging(true);

    // A second call replaces the configuration of the first one.
    g_watchThread.reset();
    log4cplus::Logger::getDefaultHierarchy().resetConfiguration();

    // The given path is a box path and is mapped by vx_path(); the local file is looked up in the
    // working directory as it is.
    if (path != nullptr && isRegularFile(vx_path(path))) {
        configureFromFile(vx_path(path));
    } else if (isRegularFile(kLocalConfig)) {
        configureFromFile(kLocalConfig);
    } else {
        configureFallback();
    }
    return 0;
}

int vx_log_uninit(void)
{
    // The thread goes first, since a reload after the shutdown would open appenders again.
    g_watchThread.reset();
    log4cplus::Logger::shutdown();
    return 0;
}

int vx_log_output(const char* logger, const char* file, int line, int level, const char* format,
                  ...)
{
    va_list args;
    va_start(args, format);
    logFormatted(logger, file, line, level, format, args);
    va_end(args);
    return 0;
}

int vx_log_limited_output(const char* logger, const char* file, int line, int level,
                          const char* format, ...)
{
    // Lines of a disabled level are dropped before takeLine(), so they neither use up credit nor
    // appear in the suppressed count.
    if (!log4cplus::Logger::getInstance(logger ? logger : "root").isEnabledFor(mapLevel(level)))
        return 0;
    unsigned long long suppressed = 0;
    if (!takeLine(logger, format, &suppressed))
        return 0;
    char suffix[64] = {0};
    if (suppressed != 0)
        snprintf_s(suffix, sizeof(suffix), sizeof(suffix) - 1, " (%llu similar lines suppressed)",
                   suppressed);
    va_list args;
    va_start(args, format);
    logFormatted(logger, file, line, level, format, args, suffix);
    va_end(args);
    return 0;
}

int vx_syslog_init(const char* address, int port)
{
    log4cplus::Logger logger = log4cplus::Logger::getInstance(kSyslogLogger);
    log4cplus::SharedAppenderPtr appender(
        new log4cplus::SysLogAppender("syslog", address ? address : "0.0.0.0", port, "syslog",
                                      log4cplus::SysLogAppender::RSTUdp));
    // removeSyslogAppender() finds the appender by this name, so the two must stay the same. Lines
    // reach it when logged on this logger or on one below it in the dotted name hierarchy.
    appender->setName(kSyslogLogger);
    appender->setLayout(std::make_unique<log4cplus::PatternLayout>(kPattern));
    logger.addAppender(appender);
    return 0;
}

int vx_syslog_output(const char* logger, const char* file, int line, int level, const char* format,
                     ...)
{
    // The setting is read at each call, so a change takes effect with the next syslog line. With
    // remote logging off, the line is dropped and not written locally either.
    if (!followSyslogSetting())
        return 0;
    va_list args;
    va_start(args, format);
    logFormatted(logger, file, line, level, format, args);
    va_end(args);
    return 0;
}

int CopyLogToUdisk(const char* folder)
{
    if (folder == nullptr)
        return 0;
    char boxFolder[100] = {0};
    snprintf_s(boxFolder, sizeof(boxFolder), sizeof(boxFolder) - 1, "%s/%s", folder, "logs");
    std::string target = vx_path(boxFolder);
    // rmdir() removes an empty folder alone. A folder with files stays, and the copies then
    // replace the files of the same name.
    if (access(target.c_str(), F_OK) == 0)
        rmdir(target.c_str());
    mkdir(target.c_str(), 0755);

    std::string logFolder = vx_path(kFallbackFolder);
    if (DIR* dir = opendir(logFolder.c_str())) {
        while (struct dirent* entry = readdir(dir)) {
            std::string from = logFolder + "/" + entry->d_name;
            // The pattern also takes the rolled files, such as msg.log.1. With FNM_PERIOD the star
            // does not match a leading dot, so hidden files are left out.
            if (fnmatch("*.log*", entry->d_name, FNM_PERIOD) == 0 && isRegularFile(from))
                copyFile(from, target + "/" + entry->d_name);
        }
        closedir(dir);
    }
    // The target has been through vx_path() already, as the output path must be a host path.
    vx_exec_argv({"dmesg"}, target + "/dmesg");
    std::string cmdLog = vx_path("/tmp/cmd_log");
    if (isRegularFile(cmdLog))
        copyFile(cmdLog, target + "/" + baseName(cmdLog));
    // Comes last so that it follows all the copies above. The result is 1 even when some of them
    // failed.
    vx_sync();
    return 1;
}
