#include "DebugSwitch.h"

#include "FileUtils.h"

DebugSwitch::DebugSwitch(const char* path, std::chrono::milliseconds recheck)
    : m_path(path), m_recheck(recheck)
{
}

bool DebugSwitch::on(std::chrono::steady_clock::time_point now)
{
    // A clock that went back (another hook) looks the file up again as well.
    if (!m_checked || now - m_checkedAt >= m_recheck || now < m_checkedAt) {
        m_on = XFilePathExists(m_path) == 1;
        m_checked = true;
        m_checkedAt = now;
    }
    return m_on;
}
