/*
 * Keeps the result and the caller's time together, so on() can tell when the result expires.
 */
#include "DebugSwitch.h"

#include "FileUtils.h"

DebugSwitch::DebugSwitch(const char* path, std::chrono::milliseconds recheck)
    : m_path(path), m_recheck(recheck)
{
}

void DebugSwitch::lookUp(std::chrono::steady_clock::time_point now)
{
    m_on = XFilePathExists(m_path) == 1;
    m_checked = true;
    m_checkedAt = now;
}
