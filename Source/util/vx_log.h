#ifndef VX_LOG_H
#define VX_LOG_H

// The logging front end of both programs, over log4cplus.
//
// Levels: 1 FATAL, 2 ERROR, 3 and 4 WARN, 5 DEBUG, 6 and any other value TRACE. There is no
// INFO level: progress messages use 5.

#include <cstdint>

// The remote syslog setting, item 14 of the device parameter group: stored there as these
// 24 bytes, in the box's byte order.
struct _vx_syslog_config {
    uint32_t enable;
    char address[16];  // dotted IPv4 text, NUL-terminated
    uint32_t port;
};
static_assert(sizeof(_vx_syslog_config) == 24, "remote syslog setting is a 24-byte record");

int vx_log_init(const char* path);
int vx_log_uninit(void);

// Writes "[file:line]" followed by the formatted message, at most 1024 bytes in all, to the
// log4cplus logger of the given name.
int vx_log_output(const char* logger, const char* file, int line, int level, const char* format,
                  ...) __attribute__((format(printf, 5, 6)));

// The same for a line that outside input causes (a peer's datagram, a request), which a flood
// could repeat without end. Per logger and format text: the first VX_LOG_LIMIT_BURST lines are
// written, then at most one a second, which ends with the count of the lines suppressed since
// the one written before it (" (N similar lines suppressed)"). Time is the process clock's.
// The firmware's own lines (banners, its own errors) use vx_log_output and are never held back.
int vx_log_limited_output(const char* logger, const char* file, int line, int level,
                          const char* format, ...) __attribute__((format(printf, 5, 6)));

enum { VX_LOG_LIMIT_BURST = 5 };

int vx_syslog_init(const char* address, int port);
int vx_syslog_output(const char* logger, const char* file, int line, int level, const char* format,
                     ...) __attribute__((format(printf, 5, 6)));

// Copies the log files and the kernel log into "<folder>/logs". 0 for a null folder, else 1.
int CopyLogToUdisk(const char* folder);

// Logs with the caller's own source file name and line.
#define VX_LOG(logger, level, ...) \
    vx_log_output(logger, __FILE_NAME__, __LINE__, level, __VA_ARGS__)

// Logs a line caused by outside input, limited as vx_log_limited_output says.
#define VX_LOG_LIMITED(logger, level, ...) \
    vx_log_limited_output(logger, __FILE_NAME__, __LINE__, level, __VA_ARGS__)

enum {
    VX_LOG_FATAL = 1,
    VX_LOG_ERROR = 2,
    VX_LOG_WARN = 3,
    VX_LOG_DEBUG = 5,
    VX_LOG_TRACE = 6,
};

#endif
