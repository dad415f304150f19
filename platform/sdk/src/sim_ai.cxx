// Audio input: each enabled channel runs a capture thread that makes one frame of the tone per
// frame period of the device and hands it along its bindings.
#include "sim_core.h"
#include "ss_mpi_ai.h"
#include "ss_sim.h"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace sssim {
namespace {

// A quarter of full scale: the peak of 8191.75 rounds to 8192, well inside 16 bits.
constexpr double kAmplitude = 32767.0 / 4.0;
constexpr double kTwoPi = 6.283185307179586;

struct AiChn {
    bool enabled = false;
    PacedThread capture;
};

// Goes from configured (attr_set) to enabled, and only then can its channels be enabled. The
// attributes cannot be replaced while the device is enabled.
struct AiDev {
    bool attr_set = false;
    bool enabled = false;
    ss_aio_attr attr{};
    AiChn chn[SS_AI_MAX_CHN];
};

struct AiState {
    std::mutex lock;
    AiDev dev[SS_AI_MAX_DEV];
};

AiState& ai()
{
    static AiState& state = *new AiState;  // never destroyed: unit threads may outlive main()
    return state;
}

bool valid(int32_t dev)
{
    return dev >= 0 && dev < SS_AI_MAX_DEV;
}

// The tone, continuous in phase across its frequency steps.
class Tone {
public:
    explicit Tone(uint32_t rate) : m_rate(rate) {}
    int16_t next()
    {
        // Both operands are integers, so this passes whole seconds of tone: at 48000 Hz, samples 0
        // to 47999 give 0 and sample 48000 gives 1. The frequency can therefore change only on a
        // second boundary.
        double frequency = tone_frequency(m_sample / m_rate);
        // The phase is accumulated instead of being computed from the time, so a new frequency
        // changes only the step from here on and causes no jump in the wave. At 48000 Hz a tone of
        // 1000 Hz would advance about 0.131 rad per sample.
        m_phase += kTwoPi * frequency / m_rate;
        if (m_phase >= kTwoPi)
            m_phase -= kTwoPi;
        ++m_sample;
        return int16_t(std::lround(kAmplitude * std::sin(m_phase)));
    }

private:
    uint64_t m_rate;
    uint64_t m_sample = 0;
    double m_phase = 0.0;
};

// One frame per frame period, on a fixed schedule: a period that the thread misses still gets
// its frame late (the samples are the input's, they are not lost on a busy machine).
void capture_loop(AiChn* channel, int32_t dev, int32_t chn, ss_aio_attr attr)
{
    // Linux limits a thread name to 16 bytes with its terminator; snprintf cuts a longer one to
    // fit.
    char name[16];
    snprintf(name, sizeof(name), "sim_ai%d_%d", dev, chn);
    pthread_setname_np(pthread_self(), name);
    const uint32_t sound_channels = attr.snd_mode == SS_AUDIO_SOUND_MODE_STEREO ? 2 : 1;
    // Kept as a fraction and multiplied by the frame number, so rounding does not add up: 1024
    // points at 48000 Hz last 21333.33 us, and three frames end at 64000 us, not 63999.
    const double period_us = 1e6 * attr.point_num_per_frame / attr.sample_rate;
    const uint64_t start_us = monotonic_us();
    const uint64_t start_pts = sys_pts_now();
    Tone tone(attr.sample_rate);
    for (uint64_t number = 0;; ++number) {
        // A frame is handed on when its period ends but stamped with the period's start, as its
        // first sample would be. With 1024 points at 48000 Hz, frame 0 carries start_pts and
        // leaves 21333 us later.
        uint64_t offset_us = uint64_t(double(number + 1) * period_us);
        if (!channel->capture.sleep_until(start_us + offset_us))
            return;
        AudioFrame frame;
        frame.channels = sound_channels;
        frame.sample_rate = attr.sample_rate;
        frame.time_stamp = start_pts + uint64_t(double(number) * period_us);
        frame.samples.reserve(size_t(attr.point_num_per_frame) * sound_channels);
        for (uint32_t i = 0; i < attr.point_num_per_frame; ++i) {
            // Drawn once per point and copied to each sound channel; drawing it per channel would
            // run through the tone twice as fast in stereo.
            int16_t sample = tone.next();
            for (uint32_t c = 0; c < sound_channels; ++c)
                frame.samples.push_back(sample);
        }
        // Runs on the capture thread, so time spent here delays the next frame. The schedule
        // counts from the start, so late frames then follow one another without sleeping until it
        // has caught up.
        deliver_audio(ss_mpp_chn{SS_ID_AI, dev, chn}, frame);
    }
}

// Stops a channel's capture thread (state lock held by the caller, who joins the returned
// thread after letting go of the lock).
std::thread stop_capture_locked(AiChn& channel)
{
    channel.enabled = false;
    return channel.capture.request_stop();
}

// Runs body(device) under the state lock and joins the threads it stopped afterwards.
template <typename Body>
int32_t with_device(int32_t dev, Body&& body)
{
    if (!valid(dev))
        return SS_ERR(SS_ID_AI, SS_ERR_INVALID_DEV);
    std::vector<std::thread> stopped;
    int32_t result;
    {
        AiState& state = ai();
        std::lock_guard<std::mutex> guard(state.lock);
        result = body(state.dev[dev], stopped);
    }
    // Joined without the lock, so that a thread finishing its last delivery does not hold up other
    // calls on the inputs. Because the join comes before the return, a disabled channel delivers
    // nothing more once the call is back.
    join_all(stopped);
    return result;
}

}  // namespace

// The lower bounds also keep the capture loop's period sensible: from 80 points at 48000 Hz, about
// 1667 us, to 2048 points at 8000 Hz, 256000 us. The limit on chn_cnt keeps later channel numbers
// inside the caller's array.
bool valid_aio_attr(const ss_aio_attr& attr, uint32_t max_channels)
{
    return attr.sample_rate >= 8000 && attr.sample_rate <= 48000 &&
           attr.bit_width == SS_AUDIO_BIT_WIDTH_16 &&
           (attr.work_mode == SS_AIO_MODE_I2S_MASTER || attr.work_mode == SS_AIO_MODE_I2S_SLAVE) &&
           (attr.snd_mode == SS_AUDIO_SOUND_MODE_MONO ||
            attr.snd_mode == SS_AUDIO_SOUND_MODE_STEREO) &&
           attr.expand_flag <= 1 && attr.frame_num >= 2 && attr.frame_num <= 50 &&
           attr.point_num_per_frame >= 80 && attr.point_num_per_frame <= 2048 &&
           attr.chn_cnt >= 1 && attr.chn_cnt <= max_channels && attr.clk_sel <= 1 &&
           attr.i2s_type >= SS_AIO_I2S_TYPE_INNER_CODEC && attr.i2s_type <= SS_AIO_I2S_TYPE_EXTERN;
}

int32_t enter_aio_attr(const char* name, int32_t dev, const ss_aio_attr& attr)
{
    return enter(name,
                 "%d, rate %u, width %d, mode %d, sound %d, points %u, frames %u, chns %u, clk %u, "
                 "i2s %d",
                 dev, attr.sample_rate, attr.bit_width, attr.work_mode, attr.snd_mode,
                 attr.point_num_per_frame, attr.frame_num, attr.chn_cnt, attr.clk_sel,
                 attr.i2s_type);
}

void ai_shutdown()
{
    AiState& state = ai();
    std::vector<std::thread> stopped;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        for (AiDev& dev : state.dev) {
            for (AiChn& chn : dev.chn)
                stopped.push_back(stop_capture_locked(chn));
            dev.enabled = false;
            dev.attr_set = false;
            dev.attr = ss_aio_attr{};
        }
    }
    // All threads have been asked to stop by now, so they wind down side by side rather than one
    // after another.
    join_all(stopped);
}

}  // namespace sssim

using namespace sssim;
using Threads = std::vector<std::thread>;

extern "C" {

int32_t ss_mpi_ai_set_pub_attr(int32_t dev, const ss_aio_attr* attr)
{
    if (attr == nullptr) {
        enter(__func__, "%d, null", dev);
        return SS_ERR(SS_ID_AI, SS_ERR_NULL_PTR);
    }
    if (int32_t injected = enter_aio_attr(__func__, dev, *attr))
        return injected;
    if (!valid_aio_attr(*attr, SS_AI_MAX_CHN))
        return SS_ERR(SS_ID_AI, SS_ERR_ILLEGAL_PARAM);
    return with_device(dev, [attr](AiDev& device, Threads&) {
        // Channel numbers are checked against attr.chn_cnt while the device is enabled, so the
        // attributes may change only when it is disabled.
        if (device.enabled)
            return SS_ERR(SS_ID_AI, SS_ERR_NOT_PERM);
        device.attr = *attr;
        device.attr_set = true;
        return 0;
    });
}

int32_t ss_mpi_ai_get_pub_attr(int32_t dev, ss_aio_attr* attr)
{
    if (int32_t injected = enter(__func__, "%d", dev))
        return injected;
    if (attr == nullptr)
        return SS_ERR(SS_ID_AI, SS_ERR_NULL_PTR);
    return with_device(dev, [attr](AiDev& device, Threads&) {
        if (!device.attr_set)
            return SS_ERR(SS_ID_AI, SS_ERR_NOT_CONFIG);
        *attr = device.attr;
        return 0;
    });
}

int32_t ss_mpi_ai_enable(int32_t dev)
{
    if (int32_t injected = enter(__func__, "%d", dev))
        return injected;
    return with_device(dev, [](AiDev& device, Threads&) {
        if (!device.attr_set)
            return SS_ERR(SS_ID_AI, SS_ERR_NOT_CONFIG);
        // Starts no thread; that is left to each channel. Enabling an enabled device again
        // succeeds and changes nothing.
        device.enabled = true;
        return 0;
    });
}

int32_t ss_mpi_ai_disable(int32_t dev)
{
    if (int32_t injected = enter(__func__, "%d", dev))
        return injected;
    return with_device(dev, [](AiDev& device, Threads& stopped) {
        // Stops each channel, enabled or not. The attributes stay set, so the device can be
        // enabled again without configuring it, but its channels have to be enabled anew.
        for (AiChn& chn : device.chn)
            stopped.push_back(stop_capture_locked(chn));
        device.enabled = false;
        return 0;
    });
}

int32_t ss_mpi_ai_enable_chn(int32_t dev, int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d, %d", dev, chn))
        return injected;
    return with_device(dev, [dev, chn](AiDev& device, Threads&) {
        if (!device.enabled)
            return SS_ERR(SS_ID_AI, SS_ERR_NOT_PERM);
        // The limit is the configured count, which valid_aio_attr() holds to at most
        // SS_AI_MAX_CHN, so the index below stays inside the array.
        if (chn < 0 || uint32_t(chn) >= device.attr.chn_cnt)
            return SS_ERR(SS_ID_AI, SS_ERR_INVALID_CHN);
        AiChn& channel = device.chn[chn];
        // A repeated enable succeeds without starting a second thread on the same channel.
        if (channel.enabled)
            return 0;
        // The channel's address stays good for the thread's whole life, as the state is never
        // destroyed. capture_loop() takes the attributes by value and so needs no lock to read
        // them.
        channel.capture.start(capture_loop, &channel, dev, chn, device.attr);
        channel.enabled = true;
        return 0;
    });
}

int32_t ss_mpi_ai_disable_chn(int32_t dev, int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d, %d", dev, chn))
        return injected;
    // Checked against the array size, not the configured count, so disabling works in any state of
    // the device, and also on a channel that is not enabled.
    if (chn < 0 || chn >= SS_AI_MAX_CHN)
        return SS_ERR(SS_ID_AI, SS_ERR_INVALID_CHN);
    return with_device(dev, [chn](AiDev& device, Threads& stopped) {
        stopped.push_back(stop_capture_locked(device.chn[chn]));
        return 0;
    });
}

}  // extern "C"

SS_MPI_ALIAS(ai_set_pub_attr);
SS_MPI_ALIAS(ai_get_pub_attr);
SS_MPI_ALIAS(ai_enable);
SS_MPI_ALIAS(ai_disable);
SS_MPI_ALIAS(ai_enable_chn);
SS_MPI_ALIAS(ai_disable_chn);
