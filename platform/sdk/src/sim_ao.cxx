// Audio output: each enabled device runs a playback thread that, once per frame period, plays
// the next frame of each of its enabled channels into the device's WAV file in the box root.
#include "sim_core.h"
#include "ss_mpi_ao.h"
#include "ss_sim.h"

#include "ByteIO.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sssim {
namespace {

// A 16-bit PCM WAV file that is whole after every frame: its sizes are rewritten each time.
class WavFile {
public:
    ~WavFile() { close(); }

    // Closing first lets a device be enabled again: mode "wb" then starts the recording over. With
    // an empty path the file stays null and the later calls do nothing. Writing the header at once
    // makes even a file without frames a valid WAV.
    void open(const std::string& path, uint32_t channels, uint32_t rate)
    {
        close();
        m_channels = channels;
        m_rate = rate;
        m_data_bytes = 0;
        if (!path.empty())
            m_file = std::fopen(path.c_str(), "wb");
        write_header();
    }

    // Converts the samples to little-endian bytes, adds them at the end and then rewrites the
    // header with the new sizes.
    void append(const std::vector<int16_t>& samples)
    {
        if (m_file == nullptr)
            return;
        std::vector<uint8_t> bytes(samples.size() * 2);
        for (size_t i = 0; i < samples.size(); ++i)
            ByteWriter<int16_t, 2>::WriteLittleEndian(&bytes[i * 2], samples[i]);
        // write_header() leaves the file position just after the header, so without this seek the
        // new samples would overwrite the first ones.
        std::fseek(m_file, 0, SEEK_END);
        std::fwrite(bytes.data(), 1, bytes.size(), m_file);
        m_data_bytes += uint32_t(bytes.size());
        write_header();
    }

    void close()
    {
        if (m_file != nullptr)
            std::fclose(m_file);
        m_file = nullptr;
    }

private:
    static constexpr uint32_t kHeaderBytes = 44;

    // Rewrites the 44 header bytes in place and flushes, so that another reader of the file sees
    // sizes that match its data.
    void write_header()
    {
        if (m_file == nullptr)
            return;
        uint8_t header[kHeaderBytes];
        // Bytes of one sample point across the sound channels: stereo gives 4, and so 192000 bytes
        // per second at 48000 Hz.
        const uint32_t block = m_channels * 2;
        std::copy_n("RIFF", 4, header);
        // The RIFF size leaves out its own 8-byte chunk head: 4096 data bytes give 36 + 4096 =
        // 4132.
        ByteWriter<uint32_t, 4>::WriteLittleEndian(header + 4, kHeaderBytes - 8 + m_data_bytes);
        std::copy_n("WAVEfmt ", 8, header + 8);
        ByteWriter<uint32_t, 4>::WriteLittleEndian(header + 16, 16);  // format chunk size
        ByteWriter<uint16_t, 2>::WriteLittleEndian(header + 20, 1);   // PCM
        ByteWriter<uint16_t, 2>::WriteLittleEndian(header + 22, uint16_t(m_channels));
        ByteWriter<uint32_t, 4>::WriteLittleEndian(header + 24, m_rate);
        ByteWriter<uint32_t, 4>::WriteLittleEndian(header + 28, m_rate * block);
        ByteWriter<uint16_t, 2>::WriteLittleEndian(header + 32, uint16_t(block));
        ByteWriter<uint16_t, 2>::WriteLittleEndian(header + 34, 16);  // bits per sample
        std::copy_n("data", 4, header + 36);
        ByteWriter<uint32_t, 4>::WriteLittleEndian(header + 40, m_data_bytes);
        std::fseek(m_file, 0, SEEK_SET);
        std::fwrite(header, 1, sizeof(header), m_file);
        std::fflush(m_file);
    }

    FILE* m_file = nullptr;
    uint32_t m_channels = 2;
    uint32_t m_rate = 48000;
    uint32_t m_data_bytes = 0;
};

struct AoChn {
    bool enabled = false;
    // Frames waiting to be played, oldest first; ao_receive() keeps them to at most
    // attr.frame_num.
    std::deque<AudioFrame> frames;
};

struct AoDev {
    bool attr_set = false;
    bool enabled = false;
    bool held = false;  // a test holds the playback (ao_hold)
    // Meaningful only while attr_set is true. It cannot be replaced while the device is enabled,
    // so the playback thread, the WAV header and the queue limit agree on it.
    ss_aio_attr attr{};
    AoChn chn[SS_AO_MAX_CHN];
    PacedThread playback;
    WavFile wav;
};

struct AoState {
    // Guards the devices, the statistics and the publication time. The playback threads take it
    // every period, so it must not be held while joining one of them.
    std::mutex lock;
    AoDev dev[SS_AO_MAX_DEV];
    AoStats stats[SS_AO_MAX_DEV] = {};  // by device, since the process began
    uint64_t published_us = 0;
};

AoState& ao()
{
    static AoState& state = *new AoState;  // never destroyed: unit threads may outlive main()
    return state;
}

bool valid(int32_t dev)
{
    return dev >= 0 && dev < SS_AO_MAX_DEV;
}

// Every sound mode other than stereo counts as mono.
uint32_t sound_channels(const ss_aio_attr& attr)
{
    return attr.snd_mode == SS_AUDIO_SOUND_MODE_STEREO ? 2 : 1;
}

// Adds a frame to the mix of a period, each sound channel of the device taking the frame's
// channel of the same number (its last one when it has fewer).
void mix_into(std::vector<int32_t>& mix, const AudioFrame& frame, uint32_t channels)
{
    // Besides having nothing to add, such a frame would divide by zero below.
    if (frame.channels == 0)
        return;
    const size_t points = frame.samples.size() / frame.channels;
    // The mix grows to the longest frame of the period; a shorter frame adds nothing to the tail,
    // which acts as silence.
    if (mix.size() < points * channels)
        mix.resize(points * channels, 0);
    for (size_t i = 0; i < points; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            mix[i * channels + c] += frame.samples[i * frame.channels + std::min(c, frame.channels - 1)];
}

// Writes the counts of every device that has played to the box root, at most once a second.
void publish_locked(AoState& state)
{
    uint64_t now = monotonic_us();
    if (!publication_due(&state.published_us, now))
        return;
    std::string text;
    for (int32_t dev = 0; dev < SS_AO_MAX_DEV; ++dev)
        if (state.stats[dev].frames != 0)
            text += "dev " + std::to_string(dev) + " frames " +
                    std::to_string(state.stats[dev].frames) + "\n";
    publish_sim_file("ao_stats", text);
}

// Plays one period of a device: the next frame of every enabled channel that has one.
void play_period_locked(AoState& state, int32_t dev)
{
    AoDev& device = state.dev[dev];
    // Returning before any frame is taken keeps the queues as they are, so they fill up and
    // ao_receive() starts refusing frames.
    if (device.held)
        return;
    const uint32_t channels = sound_channels(device.attr);
    std::vector<int32_t> mix;
    bool played = false;
    for (AoChn& chn : device.chn) {
        if (!chn.enabled || chn.frames.empty())
            continue;
        mix_into(mix, chn.frames.front(), channels);
        chn.frames.pop_front();
        played = true;
    }
    // A period without any frame writes no silence and counts nothing, so the WAV file holds only
    // what was played, with gaps closed up.
    if (!played)
        return;
    std::vector<int16_t> samples(mix.size());
    // Loud channels saturate instead of wrapping: 30000 + 10000 = 40000 is written as 32767.
    for (size_t i = 0; i < mix.size(); ++i)
        samples[i] = int16_t(std::clamp<int32_t>(mix[i], -32768, 32767));
    device.wav.append(samples);
    // Counts one per period played, however many channels were mixed, and also when there is no
    // WAV file to write.
    ++state.stats[dev].frames;
    publish_locked(state);
}

// One period after another on a fixed schedule, as the device's clock runs.
void playback_loop(AoDev* device, int32_t dev, ss_aio_attr attr)
{
    char name[16];
    snprintf(name, sizeof(name), "sim_ao%d", dev);
    pthread_setname_np(pthread_self(), name);
    // 1024 points at 48000 Hz last 21333.33 microseconds; the fraction is kept here and dropped
    // only in each due time.
    const double period_us = 1e6 * attr.point_num_per_frame / attr.sample_rate;
    const uint64_t start_us = monotonic_us();
    for (uint64_t number = 1;; ++number) {
        // Each due time is computed from the start, so neither rounding nor late wake-ups add up:
        // with that period, frame 3 is due at 64000, not 63999. A late thread catches up without
        // sleeping. The state lock is not held during the sleep.
        if (!device->playback.sleep_until(start_us + uint64_t(double(number) * period_us)))
            return;
        AoState& state = ao();
        std::lock_guard<std::mutex> guard(state.lock);
        // If the device was disabled between the wake-up and the lock, its channels are already
        // disabled and empty, so this plays nothing and the next sleep ends the thread.
        play_period_locked(state, dev);
    }
}

// Stops a device (state lock held by the caller, who joins the returned thread afterwards).
std::thread disable_locked(AoDev& device)
{
    for (AoChn& chn : device.chn)
        chn = AoChn{};
    device.enabled = false;
    device.wav.close();
    return device.playback.request_stop();
}

// Runs body(device, stopped threads) under the state lock and joins the threads afterwards.
template <typename Body>
int32_t with_device(int32_t dev, Body&& body)
{
    if (!valid(dev))
        return SS_ERR(SS_ID_AO, SS_ERR_INVALID_DEV);
    std::vector<std::thread> stopped;
    int32_t result;
    {
        AoState& state = ao();
        std::lock_guard<std::mutex> guard(state.lock);
        result = body(state.dev[dev], stopped);
    }
    // The join has to wait until the guard is gone: a playback thread may be blocked on the state
    // lock, and joining it with the lock held would never end.
    join_all(stopped);
    return result;
}

// Runs body(channel) on an enabled channel under the state lock.
template <typename Body>
int32_t with_enabled_channel(int32_t dev, int32_t chn, Body&& body)
{
    if (chn < 0 || chn >= SS_AO_MAX_CHN)
        return SS_ERR(SS_ID_AO, SS_ERR_INVALID_CHN);
    return with_device(dev, [&](AoDev& device, std::vector<std::thread>&) {
        AoChn& channel = device.chn[chn];
        return channel.enabled ? body(device, channel) : SS_ERR(SS_ID_AO, SS_ERR_NOT_PERM);
    });
}

using Threads = std::vector<std::thread>;

}  // namespace

bool ao_receive(const ss_mpp_chn& dst, const AudioFrame& frame)
{
    // An address that does not exist also reports true, since false would make the sender offer
    // the same frame again.
    if (!valid(dst.dev_id) || dst.chn_id < 0 || dst.chn_id >= SS_AO_MAX_CHN)
        return true;
    AoState& state = ao();
    std::lock_guard<std::mutex> guard(state.lock);
    AoDev& device = state.dev[dst.dev_id];
    AoChn& channel = device.chn[dst.chn_id];
    if (!device.enabled || !channel.enabled)
        return true;  // nothing plays it: dropped
    // A full queue pushes back on the sender instead of dropping: with frame_num 5, the sixth
    // waiting frame is refused until a period has played one.
    if (channel.frames.size() >= device.attr.frame_num)
        return false;
    channel.frames.push_back(frame);
    return true;
}

// Brings every device back to its unconfigured state, enabled or not. The statistics stay, as they
// count since the process began.
void ao_shutdown()
{
    AoState& state = ao();
    Threads stopped;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        for (AoDev& device : state.dev) {
            stopped.push_back(disable_locked(device));
            device.attr_set = false;
            device.held = false;
            device.attr = ss_aio_attr{};
        }
    }
    // All threads have been asked to stop by now, so they wind down together while this waits.
    join_all(stopped);
}

AoStats ao_stats(int32_t dev)
{
    if (!valid(dev))
        return AoStats{};
    AoState& state = ao();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.stats[dev];
}

// Holding stops neither the thread nor its schedule; periods that pass during a hold are skipped,
// not made up for on release.
void ao_hold(int32_t dev, bool held)
{
    if (!valid(dev))
        return;
    AoState& state = ao();
    std::lock_guard<std::mutex> guard(state.lock);
    state.dev[dev].held = held;
}

}  // namespace sssim

using namespace sssim;

extern "C" {

int32_t ss_mpi_ao_set_pub_attr(int32_t dev, const ss_aio_attr* attr)
{
    // The null call is logged separately because enter_aio_attr() needs a reference to real
    // attributes.
    if (attr == nullptr) {
        enter(__func__, "%d, null", dev);
        return SS_ERR(SS_ID_AO, SS_ERR_NULL_PTR);
    }
    if (int32_t injected = enter_aio_attr(__func__, dev, *attr))
        return injected;
    if (!valid_aio_attr(*attr, SS_AO_MAX_CHN))
        return SS_ERR(SS_ID_AO, SS_ERR_ILLEGAL_PARAM);
    return with_device(dev, [attr](AoDev& device, Threads&) {
        // Changing the attributes under a running thread would leave its period and the WAV header
        // out of step with them.
        if (device.enabled)
            return SS_ERR(SS_ID_AO, SS_ERR_NOT_PERM);
        device.attr = *attr;
        device.attr_set = true;
        return 0;
    });
}

int32_t ss_mpi_ao_get_pub_attr(int32_t dev, ss_aio_attr* attr)
{
    if (int32_t injected = enter(__func__, "%d", dev))
        return injected;
    if (attr == nullptr)
        return SS_ERR(SS_ID_AO, SS_ERR_NULL_PTR);
    return with_device(dev, [attr](AoDev& device, Threads&) {
        if (!device.attr_set)
            return SS_ERR(SS_ID_AO, SS_ERR_NOT_CONFIG);
        *attr = device.attr;
        return 0;
    });
}

int32_t ss_mpi_ao_enable(int32_t dev)
{
    if (int32_t injected = enter(__func__, "%d", dev))
        return injected;
    return with_device(dev, [dev](AoDev& device, Threads&) {
        if (!device.attr_set)
            return SS_ERR(SS_ID_AO, SS_ERR_NOT_CONFIG);
        // Enabling twice succeeds without effect. Going on would truncate the recording and assign
        // over a running std::thread, which terminates the process.
        if (device.enabled)
            return 0;
        device.wav.open(sim_file("ao" + std::to_string(dev) + ".wav"),
                        sound_channels(device.attr), device.attr.sample_rate);
        // The thread keeps a pointer to the device, which stays valid because the state is never
        // destroyed.
        device.playback.start(playback_loop, &device, dev, device.attr);
        device.enabled = true;
        return 0;
    });
}

// Succeeds on a device that is already disabled. On return the playback thread has ended.
int32_t ss_mpi_ao_disable(int32_t dev)
{
    if (int32_t injected = enter(__func__, "%d", dev))
        return injected;
    return with_device(dev, [](AoDev& device, Threads& stopped) {
        stopped.push_back(disable_locked(device));
        return 0;
    });
}

int32_t ss_mpi_ao_enable_chn(int32_t dev, int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d, %d", dev, chn))
        return injected;
    return with_device(dev, [chn](AoDev& device, Threads&) {
        if (!device.enabled)
            return SS_ERR(SS_ID_AO, SS_ERR_NOT_PERM);
        // The limit is the configured channel count, not SS_AO_MAX_CHN: with chn_cnt 2, only
        // channels 0 and 1 can be enabled.
        if (chn < 0 || uint32_t(chn) >= device.attr.chn_cnt)
            return SS_ERR(SS_ID_AO, SS_ERR_INVALID_CHN);
        device.chn[chn].enabled = true;
        return 0;
    });
}

int32_t ss_mpi_ao_disable_chn(int32_t dev, int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d, %d", dev, chn))
        return injected;
    if (chn < 0 || chn >= SS_AO_MAX_CHN)
        return SS_ERR(SS_ID_AO, SS_ERR_INVALID_CHN);
    return with_device(dev, [chn](AoDev& device, Threads&) {
        // Frames still waiting are dropped unplayed. The device need not be enabled for this.
        device.chn[chn] = AoChn{};
        return 0;
    });
}

int32_t ss_mpi_ao_query_chn_status(int32_t dev, int32_t chn, ss_ao_chn_state* state)
{
    if (int32_t injected = enter(__func__, "%d, %d", dev, chn))
        return injected;
    if (state == nullptr)
        return SS_ERR(SS_ID_AO, SS_ERR_NULL_PTR);
    return with_enabled_channel(dev, chn, [state](AoDev& device, AoChn& channel) {
        state->chn_total_num = device.attr.frame_num;
        state->chn_busy_num = uint32_t(channel.frames.size());
        // Cannot wrap below zero: ao_receive() never queues more than frame_num frames, and that
        // number is fixed while the device is enabled.
        state->chn_free_num = state->chn_total_num - state->chn_busy_num;
        return 0;
    });
}

int32_t ss_mpi_ao_clr_chn_buf(int32_t dev, int32_t chn)
{
    if (int32_t injected = enter(__func__, "%d, %d", dev, chn))
        return injected;
    return with_enabled_channel(dev, chn, [](AoDev&, AoChn& channel) {
        // Empties the queue but leaves the channel enabled, so it goes on taking frames.
        channel.frames.clear();
        return 0;
    });
}

}  // extern "C"

// An alias needs its target defined in the same translation unit, so these lines must stay with
// the functions above. Calls through either name run the same code and are logged under the
// ss_mpi_ name, as __func__ gives it.
SS_MPI_ALIAS(ao_set_pub_attr);
SS_MPI_ALIAS(ao_get_pub_attr);
SS_MPI_ALIAS(ao_enable);
SS_MPI_ALIAS(ao_disable);
SS_MPI_ALIAS(ao_enable_chn);
SS_MPI_ALIAS(ao_disable_chn);
SS_MPI_ALIAS(ao_query_chn_status);
SS_MPI_ALIAS(ao_clr_chn_buf);
