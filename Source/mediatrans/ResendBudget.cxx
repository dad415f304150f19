/*
 * Counts bytes in one-second windows that turn over without a timer: CountStream and Admit each
 * call rollLocked under the mutex before they touch a counter. Admit looks at the piece's repeat
 * count first and at the rate second, and raises both counters only when both tests pass, so a
 * refusal uses up none of the budget.
 */
#include "ResendBudget.h"

#include "TimeMs.h"


ResendBudget::ResendBudget(unsigned sharePercent) : m_sharePercent(sharePercent) {}

void ResendBudget::rollLocked(int64_t nowMs)
{
    if (!m_started) {
        m_started = true;
        m_windowStartMs = nowMs;
        return;
    }
    const int64_t elapsed = nowMs - m_windowStartMs;
    if (elapsed < kWindowMs)
        return;
    // A stream that paused for a whole second has no rate of the last second.
    m_streamPrevious = elapsed < 2 * kWindowMs ? m_streamCurrent : 0;
    m_hasPrevious = true;
    m_streamCurrent = 0;
    m_resentCurrent = 0;
    // Windows stay on the grid set by the first count: 2300 ms after the start of a window, the
    // new one starts 300 ms ago, not now.
    m_windowStartMs = nowMs - elapsed % kWindowMs;
}

void ResendBudget::CountStream(size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    rollLocked(GetMonoTimeMs());
    m_streamCurrent += bytes;
}

ResendBudget::Verdict ResendBudget::Admit(uint64_t key, size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    rollLocked(GetMonoTimeMs());
    Repeat& repeat = m_repeats[key % kRepeatSlots];
    if (!repeat.bUsed || repeat.u64Key != key)
        repeat = {key, 0, true};
    if (repeat.u8Resends >= kMaxResends) {
        ++m_counts.u64OverRepeats;
        return kOverRepeats;
    }
    const uint64_t allowance = std::max(m_streamPrevious, m_streamCurrent) * m_sharePercent / 100;
    if (m_resentCurrent + bytes > allowance) {
        ++m_counts.u64OverRate;
        return kOverRate;
    }
    m_resentCurrent += bytes;
    ++repeat.u8Resends;
    ++m_counts.u64Admitted;
    m_counts.u64AdmittedBytes += bytes;
    return kAdmitted;
}

ResendBudget::Counts ResendBudget::GetCounts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts;
}
