// Glass-to-glass latency: from the capture of a picture of the test pattern on the transmitter's
// board to the refresh of the receiver's output device that first shows it, read from the
// stamps on the pictures the output shows (the simulated SDK's "sim/vo_stats"). At 1920x1080p60
// two chains are measured in turn, kRounds runs each, alternating, kMeasured each after they
// have settled, so that a change of the machine's load falls on both alike:
//
//   alone_  the simulated SDK alone, in this process, as the two programs' media layers drive
//           it but without the network in between: capture (the board's input at 1920x1080p60)
//           -> processing group -> H.265 encoder channel with the transmitter's main-stream
//           settings (vx_venc_create_chn: H.265 Main, 8000 kbit/s CBR, GOP 60, 60 frames/s);
//           each encoded frame, as its stream thread hands it over, goes whole into the
//           receiver's decode chain (vx_plat_decode_video_init of the receiver's build with the
//           low-latency setting: decoder -> processing group -> output device 0 at 1080p60),
//           with the receiver's box-root settings (a box root of sim/mkboxroot, as the link's).
//           The capture channel delivers 4:2:0 pictures (the transmitter's 4:2:2 pictures do not
//           fit the receiver's pools, which this process has to share); the processing group
//           in front of the encoder is the receiver build's module, which differs only in its
//           pixel format.
//   link_   the two real programs (this build's transmitter and receiver) joined by the
//           simulated links of sim/boxpair, the transmitter streaming its main stream to the
//           receiver; the figures come from the receiver box's "sim/vo_stats". Needs root (or
//           the right to make network namespaces); without it, or when the receiver shows no
//           stamped picture in time, the link's counters are 0 and the label says why.
//
// Both chains are read the same way: "sim/vo_stats" is published once a second with the p50
// and p99 latency of the pictures first shown in that second; a run's p50 is the median of its
// seconds' p50, its p99 the median of their p99. Counters, per chain: p50_us and p99_us, the
// medians of its runs; p50_spread_us, the largest run's p50 less the smallest (target: at most
// a frame time, 16667); the pictures shown per second (shown_fps) and the stamped frame numbers
// skipped (missing), out of order, and cut by the output's less-buffer mode, over all its runs.
// The link's added latency: added_p50_us and added_p99_us, link less alone (target: at most 2000
// and 5000). Each run's figures go to standard error.
//
// Where the time goes, read the same way from the encoder's "sim/venc_stats" (capture to the
// encoded frame) and the decoder's "sim/vdec_stats" (capture to the frame sent to the decoder,
// and the decode): per chain encoded_p50_us, input_p50_us and decode_p50_us, and path_p50_us,
// the median of the runs' input less encoded: the way from the encoder's output to the
// decoder's input, which for the link is the transmitter's and receiver's media paths and the
// network, and for the SDK alone a function call. None of these depends on the phase of the
// output's refresh against the capture, which each run starts anew and which alone moves a
// run's shown latency anywhere within a frame time: added_input_p50_us and added_path_p50_us,
// link less alone, are the link's share without it (the first also holds the transmitter's
// heavier encode chain: 4:2:2 capture and a second encoder beside the main one).
#include "BoxPair.h"
#include "BoxRoot.h"
#include "Program.h"
#include "SimStats.h"
#include "ss_mpi_sys.h"
#include "ss_mpi_vi.h"
#include "ss_mpi_venc.h"
#include "ss_sim.h"
#include "vx_codec_info.h"
#include "vx_frame_info.h"
#include "vx_ss524v100_video_decode.h"
#include "vx_ss524v100_venc.h"
#include "vx_ss524v100_vpss.h"

#include <benchmark/benchmark.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kRate = 60;
constexpr auto kSettle = 3s;
constexpr auto kMeasured = 10s;
constexpr int kRounds = 5;
// How long the link may take from the programs' start to the first stamped picture shown.
constexpr auto kLinkStartLimit = 60s;
// How long each program may take to end after SIGINT.
constexpr auto kStopLimit = 60s;
constexpr int32_t kViDev = 0;
// The encoder channel and its processing group (group 0 belongs to the decode chain).
constexpr uint32_t kEncoderChn = 1;

// One publication of a statistics file: its time and the figures of one line (empty without).
struct Publication {
    uint64_t timeUs = 0;
    std::map<std::string, uint64_t> dev0;
};

// A statistics file of a chain and the line read from it ("dev 0", "chn 1", ...).
struct StatsLine {
    std::string path;
    std::string kind;
    uint64_t index;
};

Publication readStats(const StatsLine& line)
{
    const std::string text = vxtest::readHostFile(line.path);
    return {vxtest::simStatsTime(text), vxtest::simStatsLine(text, line.kind, line.index)};
}

Publication readVoStats(const std::string& path)
{
    return readStats({path, "dev", 0});
}

// The files a chain is read from: the output's, the decoder's and the encoder's.
struct ChainStats {
    std::string vo;
    StatsLine vdec;
    StatsLine venc;
};

// The per-second p50 of one figure of a statistics line, gathered over the measured time.
struct Seconds {
    Seconds(const StatsLine& statsLine, const char* name) : line(statsLine), figure(name) {}

    StatsLine line;
    std::string figure;
    uint64_t lastTimeUs = 0;
    std::vector<uint64_t> values;

    void read()
    {
        Publication now = readStats(line);
        if (now.timeUs == lastTimeUs || now.dev0.empty())
            return;
        lastTimeUs = now.timeUs;
        if (now.dev0[figure] != 0)
            values.push_back(now.dev0[figure]);
    }
};

uint64_t median(std::vector<uint64_t> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// What a chain showed over the measured time.
struct Latency {
    bool shown = false;  // stamped pictures were shown
    double shownFps = 0;
    uint64_t p50Us = 0;
    uint64_t p99Us = 0;
    uint64_t missing = 0;
    uint64_t outOfOrder = 0;
    uint64_t cut = 0;
    uint64_t encodedP50Us = 0;  // capture to encoded frame
    uint64_t inputP50Us = 0;    // capture to the frame's send to the decoder
    uint64_t decodeP50Us = 0;
};

// Reads the publications of a chain's statistics files for the measured time.
Latency measure(const ChainStats& stats)
{
    const std::string& path = stats.vo;
    Publication first = readVoStats(path);
    std::vector<uint64_t> p50s, p99s;
    Seconds encoded{stats.venc, "latency_p50_us"};
    Seconds input{stats.vdec, "input_p50_us"};
    Seconds decode{stats.vdec, "decode_p50_us"};
    for (Seconds* figure : {&encoded, &input, &decode})
        figure->lastTimeUs = readStats(figure->line).timeUs;
    Publication last = first;
    const auto until = std::chrono::steady_clock::now() + kMeasured;
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(100ms);
        for (Seconds* figure : {&encoded, &input, &decode})
            figure->read();
        Publication now = readVoStats(path);
        if (now.timeUs == last.timeUs || now.dev0.empty())
            continue;
        if (now.dev0["stamped"] > last.dev0["stamped"]) {
            p50s.push_back(now.dev0["latency_p50_us"]);
            p99s.push_back(now.dev0["latency_p99_us"]);
        }
        last = now;
    }
    Latency latency;
    if (p50s.empty() || last.timeUs <= first.timeUs)
        return latency;
    latency.shown = true;
    latency.shownFps = double(last.dev0["shown"] - first.dev0["shown"]) /
                       (double(last.timeUs - first.timeUs) / 1e6);
    latency.p50Us = median(p50s);
    latency.p99Us = median(p99s);
    latency.missing = last.dev0["missing"] - first.dev0["missing"];
    latency.outOfOrder = last.dev0["out_of_order"] - first.dev0["out_of_order"];
    latency.cut = last.dev0["cut"] - first.dev0["cut"];
    latency.encodedP50Us = median(encoded.values);
    latency.inputP50Us = median(input.values);
    latency.decodeP50Us = median(decode.values);
    return latency;
}

// ---- the simulated SDK alone ----

// The board's input captured at its full size, 4:2:0, every picture.
bool startCapture()
{
    ss_vi_mod_param param = {SS_VI_VB_SOURCE_COMMON};
    ss_vi_dev_attr device = {};
    device.intf_mode = SS_VI_INTF_MODE_BT1120;
    ss_vi_chn_attr channel = {};
    channel.dst_size = ss_size{kWidth, kHeight};
    channel.scan_mode = SS_VI_SCAN_PROGRESSIVE;
    channel.pixel_format = SS_PIXEL_FORMAT_YUV_SP_420;
    channel.frame_rate = ss_frame_rate_ctrl{-1, -1};
    return ss_mpi_vi_set_mod_param(&param) == 0 && ss_mpi_vi_set_dev_attr(kViDev, &device) == 0 &&
           ss_mpi_vi_enable_dev(kViDev) == 0 && ss_mpi_vi_bind_chn(kViDev, 0) == 0 &&
           ss_mpi_vi_set_chn_attr(kViDev, 0, &channel) == 0 && ss_mpi_vi_enable_chn(kViDev, 0) == 0;
}

void stopCapture()
{
    ss_mpi_vi_disable_chn(kViDev, 0);
    ss_mpi_vi_disable_dev(kViDev);
}

// The transmitter's main stream at 1920x1080p60 (its codec manager's defaults).
_vx_video_stream_info mainStream()
{
    _vx_video_stream_info stream = {};
    stream.enPayLoad = 1;  // H.265
    stream.enSize = VX_SIZE_1920X1080;
    stream.enRcMode = VX_RC_MODE_CBR;
    stream.u32BitRate = 8000;
    stream.u32SrcFps = kRate;
    stream.u32DstFps = kRate;
    stream.u32Gop = kRate;
    return stream;
}

// Hands each encoded frame whole to the decode chain, as the receiver's decoding thread does.
int toDecoder(uint32_t, _vx_frame_info* frame, void*)
{
    std::vector<uint8_t> payload;
    payload.reserve(frame->u32FrameLen);
    for (uint16_t i = 0; i < frame->u16PackCount && i < VX_FRAME_MAX_PACKS; ++i) {
        const uint8_t* data = reinterpret_cast<const uint8_t*>(uintptr_t(frame->stPack[i].u32Addr));
        payload.insert(payload.end(), data, data + frame->stPack[i].u32Len);
    }
    vx_plat_decode_recv_video(0, 0, payload.data(), uint32_t(payload.size()), frame->u64Pts,
                              frame->u8FrameType == VX_FRAME_TYPE_I, 1);
    return 0;
}

Latency measureAlone(std::string* why)
{
    const std::string root = std::getenv("VX_ROOT");
    const ChainStats stats = {root + "/sim/vo_stats",
                              {root + "/sim/vdec_stats", "chn", 0},
                              {root + "/sim/venc_stats", "chn", kEncoderChn}};
    std::ofstream(std::string(std::getenv("VX_ROOT")) + "/sim/video_input")
        << kWidth << "x" << kHeight << "p" << kRate << "\n";
    vx_vdec_info decode = {};
    decode.u8Reserved = 1;  // the receiver's low-latency display
    decode.stVideoInfo[0] = mainStream();
    decode.stVideoInfo[0].u8SendData = 1;
    const ss_size size = {kWidth, kHeight};
    const _vx_video_stream_info encode = mainStream();
    Latency latency;
    if (vx_plat_decode_video_init(0, &decode) != 0 || vx_plat_decode_start_video(0, 0, 0) != 0) {
        *why = "alone: the decode chain did not come up";
    } else if (!startCapture() || vx_vpss_create_grp(int32_t(kEncoderChn), &size) != 0 ||
               vx_vpss_start_chn(int32_t(kEncoderChn), 0, &size, -1, -1) != 0 ||
               vx_vpss_bindvi(int32_t(kEncoderChn), 0, kViDev, 0) != 0 ||
               vx_venc_create_chn(kEncoderChn, &encode, SS_H265_PROFILE_MAIN) != 0 ||
               vx_venc_start_chn(kEncoderChn, toDecoder, nullptr) != 0) {
        *why = "alone: the encode chain did not come up";
    } else {
        std::this_thread::sleep_for(kSettle);
        latency = measure(stats);
        if (!latency.shown)
            *why = "alone: no pictures shown";
    }
    vx_venc_stop_chn(kEncoderChn);
    vx_venc_destroy_chn(kEncoderChn);
    vx_vpss_unbindvi(int32_t(kEncoderChn), 0, kViDev, 0);
    vx_vpss_stop_chn(int32_t(kEncoderChn), 0);
    vx_vpss_destroy_grp(int32_t(kEncoderChn));
    stopCapture();
    vx_plat_decode_stop_video(0, 0, 0);
    vx_plat_decode_video_uninit(0);
    return latency;
}

// ---- the two programs over the simulated links ----

Latency measureLink(std::string* why)
{
    vxtest::BoxPair pair;
    if (!pair.ok()) {
        const std::string& log = pair.why();
        *why = "link: skipped, sim/boxpair needs root or the right to make network namespaces: " +
               log.substr(0, log.find('\n'));
        return Latency();
    }
    // The receiver first, so that it listens when the first frames leave.
    vxtest::Program receiver(VX_RECEIVER);
    vxtest::Program transmitter(VX_TRANSMITTER);
    if (!pair.start(receiver, "rx1") || !pair.start(transmitter, "tx")) {
        *why = "link: the programs did not start";
        return Latency();
    }
    // The transmitter's main stream is its encoder channel 0.
    const ChainStats stats = {pair.path("rx1", "/sim/vo_stats"),
                              {pair.path("rx1", "/sim/vdec_stats"), "chn", 0},
                              {pair.path("tx", "/sim/venc_stats"), "chn", 0}};
    // The receiver shows stamped pictures once the transmitter's stream is decoded.
    const auto limit = std::chrono::steady_clock::now() + kLinkStartLimit;
    bool showing = false;
    while (!showing && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(200ms);
        Publication now = readVoStats(stats.vo);
        showing = !now.dev0.empty() && now.dev0["stamped"] > 0;
    }
    Latency latency;
    if (showing) {
        std::this_thread::sleep_for(kSettle);
        latency = measure(stats);
    }
    // Stopped as their service manager stops them; one that does not end is killed with its
    // Program.
    int status = 0;
    for (vxtest::Program* program : {&transmitter, &receiver}) {
        program->signal(SIGINT);
        program->waitExit(kStopLimit, &status);
    }
    if (!latency.shown)
        *why = "link: no pictures shown on the receiver's output";
    return latency;
}

// The runs of one chain: their medians and spread.
struct Runs {
    std::vector<Latency> runs;
    std::string why;  // of the first run that showed nothing

    void add(const Latency& latency, const std::string& runWhy)
    {
        if (latency.shown)
            runs.push_back(latency);
        else if (why.empty())
            why = runWhy;
    }
    uint64_t p50Us() const { return median(of(&Latency::p50Us)); }
    uint64_t p99Us() const { return median(of(&Latency::p99Us)); }
    uint64_t encodedP50Us() const { return median(of(&Latency::encodedP50Us)); }
    uint64_t inputP50Us() const { return median(of(&Latency::inputP50Us)); }
    uint64_t decodeP50Us() const { return median(of(&Latency::decodeP50Us)); }
    // From the encoder's output to the decoder's input: the median of the runs' differences
    // (the medians of the two figures may come from different runs).
    double pathP50Us() const
    {
        std::vector<double> paths;
        for (const Latency& run : runs)
            paths.push_back(double(run.inputP50Us) - double(run.encodedP50Us));
        if (paths.empty())
            return 0;
        std::nth_element(paths.begin(), paths.begin() + long(paths.size() / 2), paths.end());
        return paths[paths.size() / 2];
    }
    uint64_t p50SpreadUs() const
    {
        const std::vector<uint64_t> p50s = of(&Latency::p50Us);
        if (p50s.empty())
            return 0;
        const auto [least, most] = std::minmax_element(p50s.begin(), p50s.end());
        return *most - *least;
    }
    std::vector<uint64_t> of(uint64_t Latency::*figure) const
    {
        std::vector<uint64_t> values;
        for (const Latency& run : runs)
            values.push_back(run.*figure);
        return values;
    }
};

void report(benchmark::State& state, const std::string& chain, const Runs& chainRuns)
{
    double shownFps = 0;
    uint64_t missing = 0, outOfOrder = 0, cut = 0;
    for (const Latency& run : chainRuns.runs) {
        shownFps += run.shownFps / double(chainRuns.runs.size());
        missing += run.missing;
        outOfOrder += run.outOfOrder;
        cut += run.cut;
    }
    state.counters[chain + "runs"] = double(chainRuns.runs.size());
    state.counters[chain + "p50_us"] = double(chainRuns.p50Us());
    state.counters[chain + "p99_us"] = double(chainRuns.p99Us());
    state.counters[chain + "p50_spread_us"] = double(chainRuns.p50SpreadUs());
    state.counters[chain + "shown_fps"] = shownFps;
    state.counters[chain + "missing"] = double(missing);
    state.counters[chain + "out_of_order"] = double(outOfOrder);
    state.counters[chain + "cut"] = double(cut);
    state.counters[chain + "encoded_p50_us"] = double(chainRuns.encodedP50Us());
    state.counters[chain + "input_p50_us"] = double(chainRuns.inputP50Us());
    state.counters[chain + "decode_p50_us"] = double(chainRuns.decodeP50Us());
    state.counters[chain + "path_p50_us"] = chainRuns.pathP50Us();
}

void printRun(const char* chain, int round, const Latency& latency)
{
    std::fprintf(stderr,
                 "bench_glass_to_glass: %s run %d: p50 %llu us, p99 %llu us, %.1f shown/s, "
                 "%llu missing, %llu cut; encoded p50 %llu us, decoder input p50 %llu us, "
                 "decode p50 %llu us\n",
                 chain, round + 1, static_cast<unsigned long long>(latency.p50Us),
                 static_cast<unsigned long long>(latency.p99Us), latency.shownFps,
                 static_cast<unsigned long long>(latency.missing),
                 static_cast<unsigned long long>(latency.cut),
                 static_cast<unsigned long long>(latency.encodedP50Us),
                 static_cast<unsigned long long>(latency.inputP50Us),
                 static_cast<unsigned long long>(latency.decodeP50Us));
}

void BM_GlassToGlass(benchmark::State& state)
{
    for (auto _ : state) {
        Runs alone, link;
        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < kRounds; ++round) {
            std::string why;
            const Latency aloneRun = measureAlone(&why);
            alone.add(aloneRun, why);
            printRun("alone", round, aloneRun);
            why.clear();
            const Latency linkRun = measureLink(&why);
            link.add(linkRun, why);
            printRun("link", round, linkRun);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        report(state, "alone_", alone);
        report(state, "link_", link);
        const bool both = !alone.runs.empty() && !link.runs.empty();
        state.counters["added_p50_us"] = both ? double(link.p50Us()) - double(alone.p50Us()) : 0;
        state.counters["added_p99_us"] = both ? double(link.p99Us()) - double(alone.p99Us()) : 0;
        state.counters["added_input_p50_us"] =
            both ? double(link.inputP50Us()) - double(alone.inputP50Us()) : 0;
        state.counters["added_path_p50_us"] = both ? link.pathP50Us() - alone.pathP50Us() : 0;
        std::string label;
        for (const std::string* why : {&alone.why, &link.why})
            if (!why->empty()) {
                std::cerr << "bench_glass_to_glass: " << *why << "\n";
                label += (label.empty() ? "" : "; ") + *why;
            }
        state.SetLabel(label);
    }
}

BENCHMARK(BM_GlassToGlass)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

// The simulated SDK runs in a box root of its own, as on a box; its log lines go nowhere.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    log4cplus::Initializer logging;
    log4cplus::Logger::getRoot().addAppender(
        log4cplus::SharedAppenderPtr(new log4cplus::NullAppender()));
    vxtest::BoxRoot box;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
