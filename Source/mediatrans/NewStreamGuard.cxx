/*
 * Holds copies of consecutive far datagrams until enough of them lie close together, or drops and
 * counts them as strays.
 */
#include "NewStreamGuard.h"

#include <utility>

namespace {

bool within(uint64_t position, uint64_t previous, uint64_t span)
{
    // The subtraction wraps, so position 2 after 2^64-1 gives distance 3.
    const int64_t distance = static_cast<int64_t>(position - previous);
    return distance <= static_cast<int64_t>(span) && -distance <= static_cast<int64_t>(span);
}

}  // namespace

bool NewStreamGuard::confirms(uint64_t position, const uint8_t* bytes, size_t length)
{
    if (!m_run.empty() && !within(position, m_run.back().position, m_span))
        inWindow();
    // Three held and this one make four; this one is not stored.
    if (m_run.size() + 1 >= kConfirmCount)
        return true;
    m_run.push_back(Held{position, std::vector<uint8_t>(bytes, bytes + length)});
    return false;
}

std::vector<NewStreamGuard::Held> NewStreamGuard::takeRun()
{
    std::vector<Held> run;
    run.swap(m_run);
    return run;
}

size_t NewStreamGuard::dropRun()
{
    const size_t dropped = m_run.size();
    m_strays += dropped;
    m_run.clear();
    return dropped;
}

void NewStreamGuard::clear()
{
    m_run.clear();
}
