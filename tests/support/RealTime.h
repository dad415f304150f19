#ifndef VX_TEST_REAL_TIME_H
#define VX_TEST_REAL_TIME_H

// Whether a stretch of a two-box test had the real-time service that its figures need.
//
// A loaded machine shows it in two ways. Sustained: the transmitter's encoder drops the pictures
// it cannot begin before the next one comes. Short: every process stops for a while and the
// receiver's jitter buffer gives up on frames it waited for too long; the encoder catches up
// and drops few. The probe measures the second from the test process: a thread that sleeps
// 10 ms at a time and keeps its longest lateness.

#include <gtest/gtest.h>
#include <stdint.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace vxtest {

class StallProbe {
public:
    StallProbe();
    ~StallProbe();
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    // The longest time the probe woke up late since it started.
    std::chrono::milliseconds longest() const;

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_longestUs{0};
    std::thread m_thread;
};

// Empty when the real-time figures of a stretch can be judged; otherwise the message of the
// skip: "not judged: " and why. Never judged under a sanitizer, which slows both programs several
// times (the figures are reported there); natively, when the encoder dropped at most 1 % of the
// pictures it captured and the probe was never more than 100 ms late. scripts/test reads
// these messages: a test skipped because the machine "did not keep up with real time" runs once
// more at the end of the run.
std::string notJudged(uint64_t captured, uint64_t dropped, const StallProbe& probe);

}  // namespace vxtest

// Skips the rest of a test whose stretch cannot be judged by its real-time figures (notJudged);
// what the test asserted before stays judged.
#define VXTEST_JUDGE_ONLY_IN_REAL_TIME(captured, dropped, probe)                         \
    do {                                                                                 \
        const std::string vxtestNotJudged = vxtest::notJudged(captured, dropped, probe); \
        if (!vxtestNotJudged.empty())                                                    \
            GTEST_SKIP() << vxtestNotJudged;                                             \
    } while (0)

#endif
