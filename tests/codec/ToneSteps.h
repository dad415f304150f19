#ifndef VX_TEST_TONESTEPS_H
#define VX_TEST_TONESTEPS_H

// The steps of the simulated input's tone (sssim::tone_frequency) as a recording of it shows
// them. The recording is cut into windows of 50 ms; each window's frequency is its rising zero
// crossings over the samples that are not silence (frames lost on a loaded machine are put back
// as silence at their places) and is taken as the nearest frequency of the tone. A step is a run
// of windows of one frequency. Where the recording begins in the tone's time does not matter: a
// gap or a repeated stretch shows as a step of the wrong length or out of order.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxtest {

struct ToneStep {
    uint32_t frequency;
    size_t windows;  // from the step's first window to its last, silent windows included
};

constexpr size_t kToneWindowsPerSecond = 20;

inline std::vector<ToneStep> toneSteps(const std::vector<int16_t>& mono, uint32_t rate)
{
    const size_t window = rate / kToneWindowsPerSecond;
    std::vector<ToneStep> steps;
    size_t lastSounding = 0;
    for (size_t index = 0; (index + 1) * window <= mono.size(); ++index) {
        size_t crossings = 0, sounding = 0;
        for (size_t i = index * window; i < (index + 1) * window; ++i) {
            sounding += mono[i] != 0 ? 1 : 0;
            if (i > 0 && mono[i - 1] < 0 && mono[i] >= 0)
                ++crossings;
        }
        if (sounding < window / 2)
            continue;  // mostly silence: it belongs to whichever step surrounds it
        double measured = double(crossings) * double(rate) / double(sounding);
        // The tone's frequencies are 400 + 100 n Hz.
        long step = long(measured / 100.0 + 0.5);
        uint32_t frequency = uint32_t(step < 4 ? 4 : step) * 100u;
        if (!steps.empty() && steps.back().frequency == frequency)
            steps.back().windows += index - lastSounding;
        else
            steps.push_back(ToneStep{frequency, 1});
        lastSounding = index;
    }
    return steps;
}

}  // namespace vxtest

#endif
