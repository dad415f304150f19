#ifndef VX_TEST_TONESTEPS_H
#define VX_TEST_TONESTEPS_H

// The steps of the simulated input's tone (sssim::tone_frequency) as a recording of it shows
// them, so that a gap or a repeated stretch of audio shows as a step out of place. Where the
// recording begins in the tone's time does not matter. Stretches of silence (frames lost on a
// loaded machine and put back as silence at their places) belong to no tone.

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vxtest {

namespace tone_detail {

constexpr double kPi = 3.14159265358979323846;

// The strongest frequency (Hz) of a window of 2^k samples, by a radix-2 FFT under a Hann window.
inline double peakFrequency(const std::vector<int16_t>& samples, size_t from, size_t size,
                            uint32_t rate)
{
    std::vector<std::complex<double>> x(size);
    for (size_t i = 0; i < size; ++i)
        x[i] = samples[from + i] * (0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(size)));
    for (size_t i = 1, j = 0; i < size; ++i) {  // bit-reversed order
        size_t bit = size >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (size_t length = 2; length <= size; length <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * kPi / double(length));
        for (size_t i = 0; i < size; i += length) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < length / 2; ++k, w *= step) {
                std::complex<double> even = x[i + k], odd = w * x[i + k + length / 2];
                x[i + k] = even + odd;
                x[i + k + length / 2] = even - odd;
            }
        }
    }
    size_t peak = 1;
    for (size_t k = 1; k < size / 2; ++k)
        if (std::abs(x[k]) > std::abs(x[peak]))
            peak = k;
    return double(peak) * rate / double(size);
}

// The power of one frequency in a window of samples (Goertzel).
inline double power(const std::vector<int16_t>& samples, size_t from, size_t size, double frequency,
                    uint32_t rate)
{
    const double coefficient = 2 * std::cos(2 * kPi * frequency / rate);
    double previous = 0, before = 0;
    for (size_t i = 0; i < size; ++i) {
        double current = samples[from + i] + coefficient * previous - before;
        before = previous;
        previous = current;
    }
    return previous * previous + before * before - coefficient * previous * before;
}

// Whether most of a window is silence.
inline bool silent(const std::vector<int16_t>& samples, size_t from, size_t size)
{
    size_t zeros = 0;
    for (size_t i = from; i < from + size; ++i)
        zeros += samples[i] == 0 ? 1 : 0;
    return zeros > size / 2;
}

}  // namespace tone_detail

struct ToneStep {
    uint32_t to;    // the frequency after the step
    size_t sample;  // where it happens
};

// The frequency steps of the tone: windows of 2048 samples give each stretch its tone (rounded to
// the 100 Hz of the input's steps; silent windows give none); the sample of each step is found
// between two stretches where the new tone starts to outweigh the old one in windows of 512
// samples. *first is the tone of the first stretch.
inline std::vector<ToneStep> toneSteps(const std::vector<int16_t>& samples, uint32_t rate,
                                       uint32_t* first)
{
    using namespace tone_detail;
    constexpr size_t kWindow = 2048, kFine = 512, kHop = 64;
    std::vector<uint32_t> tones;  // 0 for a silent window
    for (size_t from = 0; from + kWindow <= samples.size(); from += kWindow)
        tones.push_back(
            silent(samples, from, kWindow)
                ? 0
                : uint32_t(std::lround(peakFrequency(samples, from, kWindow, rate) / 100.0) * 100));
    std::vector<ToneStep> steps;
    uint32_t current = 0;  // the tone of the stretch so far: one that held for two windows
    for (size_t w = 0; w + 1 < tones.size(); ++w) {
        if (tones[w] == 0 || tones[w] != tones[w + 1] || tones[w] == current)
            continue;
        if (current == 0) {
            *first = tones[w];
        } else {
            size_t at = w >= 2 ? (w - 2) * kWindow : 0;
            while (at + kFine <= (w + 1) * kWindow && power(samples, at, kFine, tones[w], rate) <
                                                          power(samples, at, kFine, current, rate))
                at += kHop;
            steps.push_back(ToneStep{tones[w], at + kFine / 2});
        }
        current = tones[w];
    }
    return steps;
}

}  // namespace vxtest

#endif
