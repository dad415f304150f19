// The transmitter's codec manager encoding the simulated board's input on both video channels,
// read from its AV buffer channels as the transport reads them. One run per input mode, after
// the encoders have settled, over kMeasuredSeconds of stream.
//
// Counters per channel ("HD_": TX_HD, the H.265 main stream; "SD_": TX_SD, the H.264
// sub-stream), each against its baseline in the same run:
//   fps, fps_ratio             records read per second; against the input's frame rate;
//   kbps, kbps_ratio           video bytes of those records; against the configured bit rate;
//   dropped                    pictures the simulated encoder dropped (not encoded in time);
//   p50_frames, p99_frames     capture-to-record latency (capture of a picture to the release of
//                              its stream, after the codec manager wrote its record), in frame
//                              times of the input; p50_ms, p99_ms the same in milliseconds.
#include "BoxRoot.h"
#include "VXAVBufMng.h"
#include "VXCodecMng.h"
#include "VXNetCfgMng.h"
#include "VXNetCommMng.h"
#include "vx_frame_info.h"
#include "vx_param.h"
#include "ss_sim.h"

#include <benchmark/benchmark.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kChannels = 2;
const char* const kChannelNames[kChannels] = {"HD_", "SD_"};
constexpr double kSettleSeconds = 3;
constexpr double kMeasuredSeconds = 10;

uint64_t monotonicUs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

// A video record a reader took from a channel.
struct Record {
    uint64_t readUs;
    uint32_t seq;
    uint32_t bytes;
};

// Reads every record of one channel until stopped, keeping the video ones.
class Reader {
public:
    explicit Reader(unsigned channel)
        : m_handle(CVXAVBufMng::instance()->open(channel, VX_AVBUF_MODE_READ)),
          m_buffer(0x7FFFF0),
          m_thread([this] { run(); })
    {
    }
    ~Reader()
    {
        stop();
        CVXAVBufMng::instance()->close(m_handle);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The records read from `fromUs` on (call after stopping).
    std::vector<Record> recordsSince(uint64_t fromUs) const
    {
        std::vector<Record> records;
        for (const Record& record : m_records)
            if (record.readUs >= fromUs)
                records.push_back(record);
        return records;
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        while (!m_stop) {
            struct iovec entry = {m_buffer.data(), m_buffer.size()};
            int n = CVXAVBufMng::instance()->read(m_handle, &entry, 1, 100);
            if (n < int(sizeof(_vx_frame_info)))
                continue;
            _vx_frame_info header;
            std::memcpy(&header, m_buffer.data(), sizeof(header));
            if (header.u8FrameType != VX_FRAME_TYPE_AUDIO)
                m_records.push_back(Record{monotonicUs(), header.u32Seq, header.u32FrameLen});
        }
    }

    void* m_handle;
    std::vector<unsigned char> m_buffer;
    std::atomic<bool> m_stop{false};
    std::vector<Record> m_records;
    std::thread m_thread;
};

void applyInput(uint32_t width, uint32_t height, uint32_t rate, uint32_t type)
{
    _vx_sysmnginput_info info = {};
    info.u32Width = width;
    info.u32Height = height;
    info.u32FrameRate = rate;
    info.u32VideoType = type;
    CVXCodecMng::instance()->SetVideoInputInfo(&info, sizeof(info), 0);
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    size_t at = std::min(values.size() - 1, size_t(share * double(values.size())));
    std::nth_element(values.begin(), values.begin() + long(at), values.end());
    return values[at];
}

// Capture-to-record latencies (microseconds) of the records, from the simulated encoder's
// times of the channel's frames.
std::vector<double> latenciesUs(unsigned channel, const std::vector<Record>& records)
{
    std::map<uint32_t, sssim::VencFrameTimes> bySeq;
    for (const sssim::VencFrameTimes& times : sssim::venc_frame_times(int32_t(channel)))
        bySeq[times.seq] = times;  // the latest frame of a number wins
    std::vector<double> latencies;
    for (const Record& record : records) {
        auto it = bySeq.find(record.seq);
        if (it != bySeq.end() && it->second.released_us != 0)
            latencies.push_back(double(it->second.released_us - it->second.capture.capture_us));
    }
    return latencies;
}

void BM_CodecMngEncode(benchmark::State& state, uint32_t width, uint32_t height, uint32_t rate)
{
    std::ofstream(std::string(std::getenv("VX_ROOT")) + "/sim/video_input")
        << width << "x" << height << "p" << rate << "\n";
    const double frameUs = 1e6 / rate;
    for (auto _ : state) {
        Reader readers[kChannels] = {Reader(0), Reader(1)};
        sssim::VencStats before[kChannels];
        applyInput(width, height, rate, VX_VIDEO_SOURCE_HDMI);
        std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
        for (unsigned c = 0; c < kChannels; ++c)
            before[c] = sssim::venc_stats(int32_t(c));
        uint64_t fromUs = monotonicUs();
        std::this_thread::sleep_for(std::chrono::duration<double>(kMeasuredSeconds));
        uint64_t toUs = monotonicUs();
        for (Reader& reader : readers)
            reader.stop();
        applyInput(0, 0, 0, VX_VIDEO_SOURCE_NONE);
        state.SetIterationTime(double(toUs - fromUs) / 1e6);

        _vx_codec_info info = CVXCodecMng::instance()->GetCodecInfo();
        for (unsigned c = 0; c < kChannels; ++c) {
            std::vector<Record> records;
            for (const Record& record : readers[c].recordsSince(fromUs))
                if (record.readUs < toUs)
                    records.push_back(record);
            uint64_t bytes = 0;
            for (const Record& record : records)
                bytes += record.bytes;
            double seconds = double(toUs - fromUs) / 1e6;
            double fps = double(records.size()) / seconds;
            double kbps = double(bytes) * 8 / 1000 / seconds;
            double configured = info.stEncInfo.stVEncInfo.stVideoInfo[c].u32BitRate;
            std::vector<double> latencies = latenciesUs(c, records);
            std::string name = kChannelNames[c];
            state.counters[name + "fps"] = fps;
            state.counters[name + "fps_ratio"] = fps / rate;
            state.counters[name + "kbps"] = kbps;
            state.counters[name + "kbps_ratio"] = kbps / configured;
            state.counters[name + "dropped"] =
                double(sssim::venc_stats(int32_t(c)).dropped - before[c].dropped);
            double p50 = percentile(latencies, 0.5), p99 = percentile(latencies, 0.99);
            state.counters[name + "p50_frames"] = p50 / frameUs;
            state.counters[name + "p99_frames"] = p99 / frameUs;
            state.counters[name + "p50_ms"] = p50 / 1000;
            state.counters[name + "p99_ms"] = p99 / 1000;
        }
    }
}

BENCHMARK_CAPTURE(BM_CodecMngEncode, 1920x1080p60, 1920, 1080, 60)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_CodecMngEncode, 3840x2160p30, 3840, 2160, 30)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

// The codec manager runs in a box root of its own, as on a box: its parameter files, the
// simulated board's input setting and the encoder's figures live there. It runs at the
// transmitter's priority and its log lines go nowhere.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    log4cplus::Initializer logging;
    log4cplus::Logger::getRoot().addAppender(
        log4cplus::SharedAppenderPtr(new log4cplus::NullAppender()));
    (void)nice(-5);
    vxtest::BoxRoot box;
    vx_param_register_groups();
    vx_param_init(VX_PARAM_GROUP_DEVICE);
    vx_param_init(VX_PARAM_GROUP_CODEC);
    CVXNetCfgMng::instance()->SetTransMode(0);
    // No input status: the codec manager's stall watchdog stays calm.
    CVXNetCommMng::instance()->SetInputInfo(0, 0);
    if (CVXAVBufMng::instance()->Init() != 1 || CVXCodecMng::instance()->Init() != 0)
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    CVXCodecMng::instance()->CleanUp();
    CVXAVBufMng::instance()->CleanUp();
    benchmark::Shutdown();
    return 0;
}
