// The receiver's jitter buffer on the main stream: every slice datagram of a 20 Mbit/s 1080p60
// H.265 GOP (StreamGop.h), in order and none lost, through getVideoFrame into a 3 MiB frame
// buffer, as the transport manager feeds it.
//
// Counters, all measured in the same run, CPU time of the benchmark's thread:
//   buffer_ns_per_slice    the jitter buffer: header check, loss window, continuity, the slice
//                          held and freed, every frame copied out;
//   baseline_ns_per_slice  a plain copy of each slice's payload into the frame buffer;
//   ratio                  buffer / baseline.
#include "JitterBuffer.h"
#include "StreamGop.h"
#include "vx_media_datagram.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

using vxbench::Bytes;

constexpr uint32_t kFrameBufferSize = 3 * 1024 * 1024;
// Byte of a video slice header that holds u8FrameEnd.
constexpr size_t kFrameEndOffset = 6;

// Takes every request and drops it: only the buffer's own work is measured.
class SilentNack : public JitterBuffer::NackPort {
public:
    int getNackCount() override { return 0; }
    void AddNack(const std::set<uint32_t>&) override {}
    void RemoveNack(const uint32_t&) override {}
    void ClearNack() override {}
    void AddIFrameRequest() override {}
    void SendLossPktRate(uint32_t) override {}
    void setNackEnable(bool) override {}
    void SyncNetMode(int) override {}
};

double threadCpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Keeps each datagram of a batch whole: its headers, then its payload.
uint32_t collect(const struct iovec* parts, uint32_t count, void* user)
{
    std::vector<Bytes>& datagrams = *static_cast<std::vector<Bytes>*>(user);
    for (uint32_t i = 0; i < count; ++i) {
        Bytes& datagram = datagrams.emplace_back();
        for (const struct iovec& part : {parts[2 * i], parts[2 * i + 1]}) {
            const uint8_t* begin = static_cast<const uint8_t*>(part.iov_base);
            datagram.insert(datagram.end(), begin, begin + part.iov_len);
        }
    }
    return count;
}

// The slice datagrams of the GOP, as the transmitter cuts them, its first slice numbered 0.
std::vector<Bytes> sliceGop()
{
    std::vector<Bytes> datagrams;
    vx_sysnet_sink_t sink = {collect, &datagrams};
    uint32_t seq = 0;
    uint32_t seqOfFrame = 0;
    for (const vxbench::GopFrame& frame : vxbench::gop()) {
        vx_sysnet_cut_slice_video(frame.data.data(), frame.head.u32Len,
                                  VX_SYSNET_SLICE_PAYLOAD_MAX, &frame.head, &seq, &seqOfFrame,
                                  &sink);
    }
    return datagrams;
}

void BM_JitterBufferSlices(benchmark::State& state)
{
    const std::vector<Bytes> datagrams = sliceGop();
    Bytes frame(kFrameBufferSize);
    SilentNack nack;
    JitterBuffer buffer(nack);
    double bufferSeconds = 0;
    double baselineSeconds = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        // Every GOP is numbered from 0 again: a reset lets the buffer take it.
        buffer.SendResetResult();
        double start = threadCpuSeconds();
        for (const Bytes& datagram : datagrams) {
            uint8_t frameType = 0;
            if (buffer.getVideoFrame(datagram.data(), uint32_t(datagram.size()), frame.data(),
                                     kFrameBufferSize, frameType) > 0)
                ++frames;
        }
        double middle = threadCpuSeconds();
        size_t offset = 0;
        for (const Bytes& datagram : datagrams) {
            const size_t payload = datagram.size() - VX_SYSNET_SLICE_HEAD_LEN;
            memcpy(frame.data() + offset, datagram.data() + VX_SYSNET_SLICE_HEAD_LEN, payload);
            // A frame's last slice: the next frame starts at the buffer's front again.
            offset = datagram[kFrameEndOffset] != 0 ? 0 : offset + payload;
        }
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
        double end = threadCpuSeconds();
        bufferSeconds += middle - start;
        baselineSeconds += end - middle;
    }
    const double slices = double(state.iterations()) * double(datagrams.size());
    state.counters["buffer_ns_per_slice"] = bufferSeconds / slices * 1e9;
    state.counters["baseline_ns_per_slice"] = baselineSeconds / slices * 1e9;
    state.counters["ratio"] = baselineSeconds > 0 ? bufferSeconds / baselineSeconds : 0;
    state.counters["slices_per_gop"] = double(datagrams.size());
    state.counters["frames_per_gop"] = double(frames) / double(state.iterations());
}
BENCHMARK(BM_JitterBufferSlices)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
