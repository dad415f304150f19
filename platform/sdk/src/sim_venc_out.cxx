#include "sim_venc_out.h"

#include "sim_core.h"
#include "ss_mpi_venc.h"
#include "ss_sim.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace sssim {
namespace {

struct ChannelOut {
    VencStats stats{};
    FILE* tap = nullptr;
    bool tap_h265 = false;
};

struct OutState {
    std::mutex lock;
    ChannelOut chn[SS_VENC_MAX_CHN];
    std::chrono::steady_clock::time_point published{};
};

OutState& out()
{
    static OutState& state =
        *new OutState();  // never destroyed: encoder threads may outlive main()
    return state;
}

void publish_locked(OutState& state)
{
    std::string text;
    for (int32_t chn = 0; chn < SS_VENC_MAX_CHN; ++chn) {
        const VencStats& stats = state.chn[chn].stats;
        if (stats.frames != 0)
            text += "chn " + std::to_string(chn) + " frames " + std::to_string(stats.frames) +
                    " bytes " + std::to_string(stats.bytes) + "\n";
    }
    publish_sim_file("venc_stats", text);
}

void tap_locked(ChannelOut& chn, int32_t id, const uint8_t* data, size_t size, bool h265)
{
    std::string setting = sim_file("venc_tap");
    bool on = !setting.empty() && access(setting.c_str(), F_OK) == 0;
    if (chn.tap != nullptr && (!on || chn.tap_h265 != h265)) {
        std::fclose(chn.tap);
        chn.tap = nullptr;
    }
    if (!on)
        return;
    if (chn.tap == nullptr) {
        // A new stream (or a new codec) begins a new file.
        std::string path = sim_file("venc" + std::to_string(id) + (h265 ? ".h265" : ".h264"));
        chn.tap = std::fopen(path.c_str(), "wb");
        chn.tap_h265 = h265;
        if (chn.tap == nullptr)
            return;
    }
    std::fwrite(data, 1, size, chn.tap);
    std::fflush(chn.tap);
}

}  // namespace

void venc_output(int32_t chn, const uint8_t* data, size_t size, bool h265)
{
    if (chn < 0 || chn >= SS_VENC_MAX_CHN)
        return;
    OutState& state = out();
    std::lock_guard<std::mutex> guard(state.lock);
    ChannelOut& channel = state.chn[chn];
    ++channel.stats.frames;
    channel.stats.bytes += size;
    tap_locked(channel, chn, data, size, h265);
    auto now = std::chrono::steady_clock::now();
    if (now - state.published >= std::chrono::seconds(1)) {
        state.published = now;
        publish_locked(state);
    }
}

VencStats venc_stats(int32_t chn)
{
    if (chn < 0 || chn >= SS_VENC_MAX_CHN)
        return VencStats{};
    OutState& state = out();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.chn[chn].stats;
}

}  // namespace sssim
