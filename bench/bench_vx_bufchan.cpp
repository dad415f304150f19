// The frame channel on the main road of the link: one writer (the encoder side) and readers
// (transport, RTSP, RTMP) moving records of 1 KiB, 64 KiB and 1 MiB through a channel of the
// size of "TX_HD". The writer is held back so that it never laps the slowest reader: every
// record reaches every reader, and the figure is the channel's lossless throughput.
//
// Counters, all measured in the same run:
//   channel_GBps   record bytes handed to every reader per second;
//   memcpy_GBps    one thread's memcpy of records of that size from a cache-line aligned buffer
//                  into successive cache-line aligned places of an area of the channel's size:
//                  the best memcpy does here (its speed drops by up to half with the alignment
//                  of source and destination, which made a baseline of arbitrary places noisy);
//   ratio          channel / memcpy. Each record is copied once in and once out, so 0.5 is
//                  what a channel whose copies run one after the other could reach;
//   pipeline_GBps  the same threads moving the same records through a plain shared area with
//                  the ring's own copy in, memcpy out and spinning counters, no channel at all:
//                  what the machine allows for copies that cross from one core to others;
//   vs_pipeline    channel / pipeline: what the channel's locking and waiting cost.
#include "vx_bufchan.h"

#include <benchmark/benchmark.h>

#include "vx_av_fifo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChannelSize = 0x800000;
constexpr int kMaxReaders = 3;
constexpr size_t kBytesPerIteration = 64u << 20;

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Record places in an area of the channel's size: back to back with a 4-byte gap, as in the
// ring, starting again at the front where the next one would not fit.
size_t placeOf(uint64_t seq, size_t size)
{
    const uint64_t perArea = kChannelSize / (size + 4);
    return static_cast<size_t>(seq % perArea) * (size + 4);
}

struct FreeDeleter {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};
using AlignedBytes = std::unique_ptr<uint8_t[], FreeDeleter>;

AlignedBytes alignedBytes(size_t size, uint8_t fill)
{
    constexpr size_t kLine = 64;
    AlignedBytes bytes(
        static_cast<uint8_t*>(std::aligned_alloc(kLine, (size + kLine - 1) / kLine * kLine)));
    std::memset(bytes.get(), fill, size);
    return bytes;
}

// Best of three rounds of copying 256 MiB as records of the given size, in bytes per second.
double memcpyRate(size_t size)
{
    const size_t stride = (size + 63) / 64 * 64;
    const uint64_t perArea = kChannelSize / stride;
    AlignedBytes area = alignedBytes(kChannelSize, 1);
    AlignedBytes record = alignedBytes(size, 2);
    const uint64_t records = (256u << 20) / size;
    double best = 0;
    for (int round = 0; round < 3; round++) {
        Clock::time_point start = Clock::now();
        for (uint64_t seq = 0; seq < records; seq++) {
            std::memcpy(area.get() + (seq % perArea) * stride, record.get(), size);
            benchmark::ClobberMemory();
        }
        double bytes = static_cast<double>(records) * static_cast<double>(size);
        best = std::max(best, bytes / seconds(Clock::now() - start));
    }
    return best;
}

// The writer's side of a run: record numbers sent, what each reader has taken, and the hold
// that keeps the writer at most half an area ahead of the slowest reader.
class Flow {
public:
    Flow(size_t size, int readers)
        : m_readers(readers), m_window(std::max<uint64_t>(1, (kChannelSize / 2) / (size + 4)))
    {
        for (auto& taken : m_taken)
            taken = 0;
    }

    uint64_t sent() const { return m_sent; }
    void holdBack() const
    {
        while (m_sent - slowest() >= m_window)
            std::this_thread::yield();
    }
    void sentOne() { m_sent++; }
    void drain() const
    {
        while (slowest() < m_sent)
            std::this_thread::yield();
    }
    void taken(int reader, uint64_t count)
    {
        m_taken[reader].store(count, std::memory_order_release);
    }

private:
    uint64_t slowest() const
    {
        uint64_t low = m_sent;
        for (int i = 0; i < m_readers; i++)
            low = std::min(low, m_taken[i].load(std::memory_order_acquire));
        return low;
    }

    const int m_readers;
    const uint64_t m_window;
    uint64_t m_sent = 0;
    std::atomic<uint64_t> m_taken[kMaxReaders];
};

// The same records through a plain shared area: the machine's limit for this traffic.
double pipelineRate(size_t size, int readers)
{
    std::vector<uint8_t> area(kChannelSize, 1);
    const uint64_t records = std::max<uint64_t>(64, (256u << 20) / size);
    Flow flow(size, readers);
    std::atomic<uint64_t> published{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < readers; i++) {
        threads.emplace_back([&, i] {
            std::vector<uint8_t> buffer(size);
            for (uint64_t seq = 0; seq < records; seq++) {
                while (published.load(std::memory_order_acquire) <= seq)
                    std::this_thread::yield();
                std::memcpy(buffer.data(), area.data() + placeOf(seq, size), size);
                flow.taken(i, seq + 1);
            }
        });
    }
    std::vector<uint8_t> record(size, 3);
    const struct iovec from = {record.data(), size};
    Clock::time_point start = Clock::now();
    for (uint64_t seq = 0; seq < records; seq++) {
        flow.holdBack();
        const struct iovec to = {area.data() + placeOf(seq, size), size};
        vx_av_fifo_fill(&to, 1, &from, 1, size);
        published.store(seq + 1, std::memory_order_release);
        flow.sentOne();
    }
    flow.drain();
    double elapsed = seconds(Clock::now() - start);
    for (std::thread& thread : threads)
        thread.join();
    return static_cast<double>(records) * static_cast<double>(size) / elapsed;
}

void BM_OneWriterReaders(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const int readerCount = static_cast<int>(state.range(1));
    const char* const name = "bench";
    if (vx_bufchan_mkfifo(name, kChannelSize) != 0) {
        state.SkipWithError("no channel");
        return;
    }
    vx_bufchan_handle_t* writer = vx_bufchan_open(name, VX_BUFCHAN_WRITE);
    Flow flow(size, readerCount);
    std::atomic<bool> stop{false};
    std::atomic<int> faults{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < readerCount; i++) {
        vx_bufchan_handle_t* reader = vx_bufchan_open(name, VX_BUFCHAN_READ_NEWEST);
        readers.emplace_back([&, i, reader] {
            std::vector<uint8_t> buffer(size);
            uint64_t expected = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                int n = vx_bufchan_read(reader, buffer.data(), buffer.size(), 100);
                if (n <= 0)
                    continue;
                uint64_t seq;
                std::memcpy(&seq, buffer.data(), sizeof(seq));
                if (static_cast<size_t>(n) != size || seq != expected)
                    faults++;
                expected = seq + 1;
                flow.taken(i, expected);
            }
            vx_bufchan_close(reader);
        });
    }

    std::vector<uint8_t> record(size, 3);
    const uint64_t perIteration = std::max<uint64_t>(16, kBytesPerIteration / size);
    Clock::duration elapsed{};
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (uint64_t k = 0; k < perIteration; k++) {
            flow.holdBack();
            uint64_t seq = flow.sent();
            std::memcpy(record.data(), &seq, sizeof(seq));
            vx_bufchan_write(writer, record.data(), record.size());
            flow.sentOne();
        }
        flow.drain();
        elapsed += Clock::now() - start;
    }
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    vx_bufchan_close(writer);
    vx_bufchan_unlink(name);
    if (faults.load() != 0)
        state.SkipWithError("a reader lost or reordered records");

    const double bytes = static_cast<double>(flow.sent()) * static_cast<double>(size);
    const double channel = bytes / seconds(elapsed);
    const double memcpy = memcpyRate(size);
    const double pipeline = pipelineRate(size, readerCount);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["channel_GBps"] = channel / 1e9;
    state.counters["memcpy_GBps"] = memcpy / 1e9;
    state.counters["ratio"] = channel / memcpy;
    state.counters["pipeline_GBps"] = pipeline / 1e9;
    state.counters["vs_pipeline"] = channel / pipeline;
}
BENCHMARK(BM_OneWriterReaders)
    ->ArgNames({"record", "readers"})
    ->ArgsProduct({{1 << 10, 64 << 10, 1 << 20}, {1, 3}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
