/*
 * Hooks an in-memory appender into the log4cplus root logger while a LogCapture lives, and answers
 * queries from what it gathered. Logging threads deliver events through append, and queries copy
 * the lines out under the same mutex, so they work on a snapshot. find filters that snapshot, and
 * contains narrows find's result by level.
 */
#include "LogCapture.h"

#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

namespace vxtest {

class LogCapture::Appender : public log4cplus::Appender {
public:
    Appender() { setName("vxtest-capture"); }
    // log4cplus wants this call in the derived destructor, since it uses the virtual close(),
    // which the base destructor could no longer dispatch here.
    ~Appender() override { destructorImpl(); }
    void close() override {}

    std::vector<LogLine> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back({event.getLoggerName(), event.getLogLevel(), event.getMessage()});
    }

private:
    mutable std::mutex m_mutex;
    std::vector<LogLine> m_lines;
};

LogCapture::LogCapture(log4cplus::LogLevel rootLevel)
    : m_sink(new Appender()), m_previousLevel(log4cplus::Logger::getRoot().getLogLevel())
{
    // The shared pointer owns the appender. m_sink points to the same object, to reach lines() and
    // clear(), and is valid only while m_appender holds it.
    m_appender = log4cplus::SharedAppenderPtr(m_sink);
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    root.setLogLevel(rootLevel);
    root.addAppender(m_appender);
}

LogCapture::~LogCapture()
{
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    root.removeAppender(m_appender);
    root.setLogLevel(m_previousLevel);
}

std::vector<LogLine> LogCapture::lines() const
{
    return m_sink->lines();
}

std::vector<LogLine> LogCapture::find(const std::string& logger, const std::string& text) const
{
    std::vector<LogLine> found;
    for (const LogLine& line : lines())
        if (line.logger == logger && line.message.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

bool LogCapture::contains(const std::string& logger, log4cplus::LogLevel level,
                          const std::string& text) const
{
    for (const LogLine& line : find(logger, text))
        if (line.level == level)
            return true;
    return false;
}

void LogCapture::clear()
{
    m_sink->clear();
}

}  // namespace vxtest
