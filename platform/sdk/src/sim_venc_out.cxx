/*
 * Keeps per-channel counts and frame times for encoded video and writes the stream files on
 * request. A frame enters through venc_available, its bytes pass through venc_output and its
 * return is noted by venc_released, which finds the entry that venc_available stored. The
 * counters, times and latencies share one lock, while the open files have another, so that disk
 * work does not hold up a thread that only counts. Statistics text is built under the first lock
 * and written under the second, and the two locks are not held together.
 */
#include "sim_venc_out.h"

#include "sim_core.h"
#include "ss_mpi_venc.h"
#include "ss_sim.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace sssim {
namespace {

// Frame times kept per channel: minutes of stream at the input's rate.
constexpr size_t kKeptFrameTimes = 8192;

struct ChannelFigures {
    VencStats stats{};
    bool h265 = false;
    uint32_t rate_kbps = 0;
    std::deque<VencFrameTimes> times;    // oldest first
    std::vector<uint64_t> latencies_us;  // capture to release, since the last publication
};

struct ChannelTap {
    FILE* file = nullptr;
    bool h265 = false;
};

// The figures, under a lock held only briefly (the channels take it while readers wait), and
// the files, under a lock of their own.
struct OutState {
    std::mutex lock;
    ChannelFigures chn[SS_VENC_MAX_CHN];
    uint64_t published_us = 0;
    std::mutex file_lock;
    ChannelTap tap[SS_VENC_MAX_CHN];
};

OutState& out()
{
    static OutState& state =
        *new OutState();  // never destroyed: encoder threads may outlive main()
    return state;
}

bool valid(int32_t chn)
{
    return chn >= 0 && chn < SS_VENC_MAX_CHN;
}

// The text of the statistics file; the latencies gathered since the last publication are used
// up.
std::string figures_locked(OutState& state, uint64_t now_us)
{
    std::string text = "time_us " + std::to_string(now_us) + "\n";
    for (int32_t chn = 0; chn < SS_VENC_MAX_CHN; ++chn) {
        ChannelFigures& channel = state.chn[chn];
        uint64_t p50 = percentile(channel.latencies_us, 50);
        uint64_t p99 = percentile(channel.latencies_us, 99);
        // Emptied after both percentiles are taken, so the next publication covers new releases
        // only; the frame, byte and drop counts keep growing.
        channel.latencies_us.clear();
        if (channel.stats.frames == 0)
            continue;
        char line[256];
        std::snprintf(line, sizeof(line),
                      "chn %d codec %s rate_kbps %u frames %llu bytes %llu dropped %llu "
                      "latency_p50_us %llu latency_p99_us %llu\n",
                      chn, channel.h265 ? "h265" : "h264", channel.rate_kbps,
                      static_cast<unsigned long long>(channel.stats.frames),
                      static_cast<unsigned long long>(channel.stats.bytes),
                      static_cast<unsigned long long>(channel.stats.dropped),
                      static_cast<unsigned long long>(p50), static_cast<unsigned long long>(p99));
        text += line;
    }
    return text;
}

// Called for each output with the file lock held. The setting is looked up anew each time, so
// removing the tap file closes the stream file at the channel's next output.
void tap_locked(ChannelTap& tap, int32_t id, const uint8_t* data, size_t size, bool h265)
{
    std::string setting = sim_file("venc_tap");
    bool on = !setting.empty() && access(setting.c_str(), F_OK) == 0;
    if (tap.file != nullptr && (!on || tap.h265 != h265)) {
        std::fclose(tap.file);
        tap.file = nullptr;
    }
    if (!on)
        return;
    if (tap.file == nullptr) {
        // A new stream (or a new codec) begins a new file.
        std::string path = sim_file("venc" + std::to_string(id) + (h265 ? ".h265" : ".h264"));
        // Mode "wb" empties a file left by an earlier tap of the same channel and codec.
        tap.file = std::fopen(path.c_str(), "wb");
        tap.h265 = h265;
        if (tap.file == nullptr)
            return;
    }
    std::fwrite(data, 1, size, tap.file);
    // Flushed after each access unit, so that a reader of the growing file does not wait for
    // stdio's buffer to fill.
    std::fflush(tap.file);
}

}  // namespace

void venc_available(const VencFrame& frame, size_t size)
{
    if (!valid(frame.chn))
        return;
    OutState& state = out();
    std::lock_guard<std::mutex> guard(state.lock);
    ChannelFigures& channel = state.chn[frame.chn];
    ++channel.stats.frames;
    channel.stats.bytes += size;
    channel.h265 = frame.h265;
    channel.rate_kbps = frame.rate_kbps;
    // The final 0 marks the frame as not yet released; venc_released looks for it.
    channel.times.push_back(VencFrameTimes{frame.seq, frame.capture, frame.available_us, 0});
    if (channel.times.size() > kKeptFrameTimes)
        channel.times.pop_front();
}

void venc_output(const VencFrame& frame, const uint8_t* data, size_t size)
{
    if (!valid(frame.chn))
        return;
    OutState& state = out();
    std::string figures;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        uint64_t now_us = monotonic_us();
        // The publication time is shared by the channels, so whichever outputs first once it is
        // due writes the lines for all of them.
        if (publication_due(&state.published_us, now_us))
            figures = figures_locked(state, now_us);
    }
    std::lock_guard<std::mutex> guard(state.file_lock);
    tap_locked(state.tap[frame.chn], frame.chn, data, size, frame.h265);
    if (!figures.empty())
        publish_sim_file("venc_stats", figures);
}

void venc_dropped(int32_t chn)
{
    if (!valid(chn))
        return;
    OutState& state = out();
    std::lock_guard<std::mutex> guard(state.lock);
    ++state.chn[chn].stats.dropped;
}

// Searches from the newest entry back and skips those already released, so a sequence number used
// again matches its latest open frame. A number that is not found changes nothing.
void venc_released(int32_t chn, uint32_t seq, uint64_t released_us)
{
    if (!valid(chn))
        return;
    OutState& state = out();
    std::lock_guard<std::mutex> guard(state.lock);
    ChannelFigures& channel = state.chn[chn];
    // Frames are given back in order: the frame is one of the latest.
    for (auto it = channel.times.rbegin(); it != channel.times.rend(); ++it) {
        if (it->seq != seq || it->released_us != 0)
            continue;
        it->released_us = released_us;
        // Captured at 1000000 and released at 1045000 gives a latency of 45000 us.
        channel.latencies_us.push_back(released_us - it->capture.capture_us);
        return;
    }
}

VencStats venc_stats(int32_t chn)
{
    if (!valid(chn))
        return VencStats{};
    OutState& state = out();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.chn[chn].stats;
}

std::vector<VencFrameTimes> venc_frame_times(int32_t chn)
{
    if (!valid(chn))
        return {};
    OutState& state = out();
    std::lock_guard<std::mutex> guard(state.lock);
    const std::deque<VencFrameTimes>& times = state.chn[chn].times;
    return std::vector<VencFrameTimes>(times.begin(), times.end());
}

}  // namespace sssim
