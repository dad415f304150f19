/*
 * Decides whether a stretch of a test ran close enough to real time for its figures to count. A
 * background thread keeps its worst wake-up delay in an atomic, which the test thread may read
 * while the probe still runs; notJudged weighs that delay together with the encoder's drop count
 * and returns a skip message, or an empty string.
 */
#include "RealTime.h"

#include "Emulation.h"

namespace vxtest {

namespace {

using Clock = std::chrono::steady_clock;

const auto kProbeSleep = std::chrono::milliseconds(10);
const auto kLongestStall = std::chrono::milliseconds(100);

}  // namespace

StallProbe::StallProbe()
    : m_thread([this] {
          while (!m_stop) {
              // Each round takes a new due time, so one late wake-up is not counted again in the
              // next round.
              const Clock::time_point due = Clock::now() + kProbeSleep;
              std::this_thread::sleep_until(due);
              const int64_t lateUs =
                  std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - due).count();
              // A plain compare and store is enough, because only this thread writes m_longestUs.
              if (lateUs > m_longestUs)
                  m_longestUs = lateUs;
          }
      })
{
}

StallProbe::~StallProbe()
{
    m_stop = true;
    m_thread.join();
}

std::chrono::milliseconds StallProbe::longest() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::microseconds(m_longestUs.load()));
}

namespace {

// Empty when the machine served the stretch in real time; otherwise why not.
std::string notInRealTime(uint64_t captured, uint64_t dropped, const StallProbe& probe)
{
    // Cross-multiplied to stay in integers: of 300 pictures, 3 dropped pass (300 > 300 is false)
    // and 4 do not.
    if (dropped * 100 > captured)
        return "the encoder dropped " + std::to_string(dropped) + " of " +
               std::to_string(captured) + " pictures";
    if (probe.longest() > kLongestStall)
        return "the machine stalled for " + std::to_string(probe.longest().count()) + " ms";
    return "";
}

}  // namespace

std::string notJudged(uint64_t captured, uint64_t dropped, const StallProbe& probe)
{
    if (underSanitizer())
        return "not judged: under a sanitizer, which slows both programs several times";
    const std::string why = notInRealTime(captured, dropped, probe);
    return why.empty() ? why
                       : "not judged: the machine did not keep up with real time (" + why + ")";
}

}  // namespace vxtest
