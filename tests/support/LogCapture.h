#ifndef VX_TEST_LOGCAPTURE_H
#define VX_TEST_LOGCAPTURE_H

#include <log4cplus/appender.h>
#include <log4cplus/loglevel.h>

#include <mutex>
#include <string>
#include <vector>

namespace vxtest {

struct LogLine {
    std::string logger;
    log4cplus::LogLevel level;
    std::string message;  // as logged: "[file:line]" and the text
};

// Collects, in memory, every log line that reaches the root logger while it lives. The root
// level is set to the given level meanwhile and restored afterwards.
class LogCapture {
public:
    explicit LogCapture(log4cplus::LogLevel rootLevel = log4cplus::TRACE_LOG_LEVEL);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // Lines of one logger whose message contains the text.
    std::vector<LogLine> find(const std::string& logger, const std::string& text) const;
    bool contains(const std::string& logger, log4cplus::LogLevel level,
                  const std::string& text) const;
    void clear();

private:
    class Appender;
    log4cplus::SharedAppenderPtr m_appender;
    Appender* m_sink;
    log4cplus::LogLevel m_previousLevel;
};

}  // namespace vxtest

#endif
