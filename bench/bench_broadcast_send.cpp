// The transmitter's broadcast hot path: one 1080p60 H.265 stream of 20 Mbit/s, a GOP of 60
// frames as the encoder writes them (an I frame of 180 KB, then P frames that fill the rate),
// read by the library's broadcast sender, cut into blocks of slice pieces, erasure-coded and
// injected with libpcap on wlan1, a veth end in a private network namespace.
//
// Counters, all measured in the same run, CPU time of the whole process (the slicing thread, the
// link's send thread and the rest) per frame:
//   broadcast_us_per_frame  the broadcast sender: slicing, queueing, coding, caching, injection;
//                           without the benchmark's own thread, which meanwhile polls the
//                           interface's counters to see the frames out (wait_us_per_frame);
//   baseline_us_per_frame   a plain loop injecting the same number of frames of the same sizes,
//                           already built, through a capture handle of its own;
//   ratio                   broadcast / baseline;
//   frames_per_frame        frames on the air per video frame (data and parity 8 to 11).
#include "NetNamespace.h"
#include "BoxRoot.h"
#include "vx_mediatrans.h"

#include <benchmark/benchmark.h>

#include <pcap/pcap.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFramesPerGop = 60;
constexpr uint32_t kIFrameBytes = 180000;
constexpr uint32_t kRateBytesPerSecond = 20000000 / 8;
constexpr uint32_t kPFrameBytes = (kRateBytesPerSecond - kIFrameBytes) / (kFramesPerGop - 1);
constexpr uint32_t kBlockBytes = 8 * 1440;

double threadCpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double processCpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

uint32_t frameBytes(int index)
{
    return index == 0 ? kIFrameBytes : kPFrameBytes;
}

// The sizes of the frames that go on the air for one video frame: each piece as a data frame
// (62 + 32 + piece bytes), and per block of 8 the 4 parity frames of its longest frame.
std::vector<size_t> onAirSizes(uint32_t length)
{
    const uint32_t full = length / kBlockBytes * 8;
    const uint32_t rest = length % kBlockBytes;
    std::vector<size_t> pieces(full, 1440);
    for (uint32_t i = 0; i < 8; ++i)
        pieces.push_back(i < 7 ? rest / 8 : rest - 7 * (rest / 8));
    std::vector<size_t> sizes;
    for (size_t block = 0; block < pieces.size() / 8; ++block) {
        size_t longest = 0;
        for (size_t i = 0; i < 8; ++i) {
            sizes.push_back(62 + 32 + pieces[block * 8 + i]);
            longest = std::max(longest, sizes.back());
        }
        sizes.insert(sizes.end(), 4, 62 + longest);
    }
    return sizes;
}

// The frames the sender's channel gives: one GOP at a time when the benchmark asks for it.
struct Stream {
    std::mutex mutex;
    std::condition_variable ready;
    int pending = 0;  // frames still to read
    int next = 0;
    std::vector<uint8_t> data = std::vector<uint8_t>(kIFrameBytes, 0x5a);
};
Stream g_stream;

void* openForRead(unsigned int)
{
    return &g_stream;
}

int closeChannel(void*)
{
    return 0;
}

int getData(void*, void* buffer, unsigned int maximum, void*, media_head_s* head)
{
    std::unique_lock<std::mutex> lock(g_stream.mutex);
    if (!g_stream.ready.wait_for(lock, std::chrono::milliseconds(10),
                                 [] { return g_stream.pending > 0; }))
        return 0;
    const uint32_t length = frameBytes(g_stream.next);
    if (length > maximum)
        return -1;
    memcpy(buffer, g_stream.data.data(), length);
    *head = media_head_s{};
    head->u32EncodeType = 2;
    head->u32Len = length;
    head->u32FrameType = g_stream.next == 0 ? 1 : 0;
    head->u8StartFlag = head->u8EndFlag = 1;
    g_stream.next = (g_stream.next + 1) % kFramesPerGop;
    --g_stream.pending;
    return int(length);
}

// Frames sent on wlan1 so far, as the namespace's own interface table counts them.
unsigned long long injected()
{
    std::ifstream table("/proc/thread-self/net/dev");
    std::string line;
    while (std::getline(table, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos ||
            line.substr(0, colon).find("wlan1") == std::string::npos ||
            line.substr(0, colon).find("wlan1rx") != std::string::npos)
            continue;
        std::istringstream fields(line.substr(colon + 1));
        unsigned long long value = 0;
        unsigned long long txPackets = 0;
        for (int i = 0; i < 10 && fields >> value; ++i)
            txPackets = value;  // receive: 8 fields, then transmit bytes, packets
        return txPackets;
    }
    return 0;
}

void BM_BroadcastSend(benchmark::State& state)
{
    vxtest::BoxRoot box;
    vxtest::NetNamespace ns;
    if (!ns.ok() || !ns.addVethPair("wlan1", "wlan1rx") ||
        !ns.ip({"link", "set", "wlan1", "mtu", "4000"}) ||
        !ns.ip({"link", "set", "wlan1rx", "mtu", "4000"}) || !ns.setUp("wlan1rx") ||
        !ns.setUp("wlan1") || !ns.addAddress("lo", "192.168.219.10/24")) {
        state.SkipWithError(("needs a private network namespace: " + ns.why()).c_str());
        return;
    }

    std::vector<std::vector<uint8_t>> baselineFrames;
    for (int i = 0; i < kFramesPerGop; ++i) {
        for (size_t size : onAirSizes(frameBytes(i)))
            baselineFrames.emplace_back(size, 0x33);
    }
    char error[PCAP_ERRBUF_SIZE];
    pcap_t* baseline = pcap_create("wlan1", error);
    pcap_set_immediate_mode(baseline, 1);
    if (pcap_activate(baseline) < 0) {
        state.SkipWithError("cannot open wlan1 for the baseline");
        pcap_close(baseline);
        return;
    }

    vx_mediatrans_cfg_t cfg = {};
    cfg.pfnOpenForRead = openForRead;
    cfg.pfnClose = closeChannel;
    cfg.pfnGetData = getData;
    void* instance = nullptr;
    vx_mediatrans_init(&instance, &cfg);
    vx_mediatrans_endpoint_t endpoint = {};
    strcpy(endpoint.szMcs, "2");
    if (vx_mediatrans_ctrl(instance, VX_MEDIATRANS_CREATE_BROADCAST_SENDER, &endpoint, 0) != 0) {
        state.SkipWithError("cannot create the broadcast sender");
        pcap_close(baseline);
        vx_mediatrans_deinit(instance);
        return;
    }

    double broadcastSeconds = 0;
    double baselineSeconds = 0;
    double waitSeconds = 0;
    bool complete = true;
    for (auto _ : state) {
        const unsigned long long before = injected();
        const double start = processCpuSeconds();
        {
            std::lock_guard<std::mutex> lock(g_stream.mutex);
            g_stream.pending = kFramesPerGop;
        }
        g_stream.ready.notify_one();
        const double waitStart = threadCpuSeconds();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (injected() < before + baselineFrames.size() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        complete = complete && injected() >= before + baselineFrames.size();
        const double middle = processCpuSeconds();
        const double waited = threadCpuSeconds() - waitStart;
        waitSeconds += waited;
        for (const std::vector<uint8_t>& frame : baselineFrames)
            pcap_inject(baseline, frame.data(), frame.size());
        const double end = processCpuSeconds();
        broadcastSeconds += middle - start - waited;
        baselineSeconds += end - middle;
    }
    vx_mediatrans_ctrl(instance, VX_MEDIATRANS_DESTROY_BROADCAST_SENDER, nullptr, 0);
    vx_mediatrans_deinit(instance);
    pcap_close(baseline);
    if (!complete)
        state.SkipWithError("the broadcast sender lost frames");

    const double frames = double(state.iterations()) * kFramesPerGop;
    state.counters["broadcast_us_per_frame"] = broadcastSeconds / frames * 1e6;
    state.counters["baseline_us_per_frame"] = baselineSeconds / frames * 1e6;
    state.counters["ratio"] = baselineSeconds > 0 ? broadcastSeconds / baselineSeconds : 0;
    state.counters["wait_us_per_frame"] = waitSeconds / frames * 1e6;
    state.counters["frames_per_frame"] = double(baselineFrames.size()) / kFramesPerGop;
}
BENCHMARK(BM_BroadcastSend)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
