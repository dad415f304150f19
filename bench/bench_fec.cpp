// The erasure code of the broadcast link (k = 8 data fragments, n = 20) on fragments of 1534 and
// 2312 bytes: encoding the 12 parity fragments of a block, and decoding a block whose 8 data
// fragments were all lost (from parity fragments 12 to 19, the decoding matrix built and
// inverted in every call, as a receiver does). One benchmark per way of computing this CPU runs.
//
// Counters, all in bytes of data fragments (8 x fragment size) per second, the best of many short
// batches, measured in the same run:
//   fec_GBps     this way;
//   table_GBps   the reference table way (one lookup in the product table per byte);
//   vs_table     this way / the table way;
//   memcpy_GBps  memcpy of the same 8 fragments into 8 other buffers;
//   vs_memcpy    this way / memcpy;
//   isal_GBps    Intel's ISA-L with the same matrix: encoding with tables made once
//                (ec_init_tables, then ec_encode_data per block); decoding with its own matrix
//                inversion and tables per block (gf_invert_matrix, ec_init_tables,
//                ec_encode_data). Only where ISA-L is built for the CPU;
//   vs_isal      this way / ISA-L.
#include "fec.h"
#include "fec_gf.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef VX_HAVE_ISAL
#include <isa-l/erasure_code.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

const int kData = 8;
const int kBlocks = 20;
const int kParity = kBlocks - kData;

// One block's fragments: data, parity, the lost data rebuilt, and copies for memcpy.
struct Block {
    explicit Block(size_t size) : size(size), fragments(kBlocks + 2 * kData, std::vector<gf>(size))
    {
        std::mt19937 random(1);
        for (int i = 0; i < kData; i++) {
            for (gf& byte : fragments[i])
                byte = static_cast<gf>(random());
        }
        for (int i = 0; i < kData; i++)
            data.push_back(fragments[i].data());
        for (int i = 0; i < kParity; i++)
            parity.push_back(fragments[kData + i].data());
        for (int i = 0; i < kData; i++) {
            received.push_back(fragments[kBlocks - kData + i].data());
            index.push_back(kBlocks - kData + i);
            rebuilt.push_back(fragments[kBlocks + i].data());
            copies.push_back(fragments[kBlocks + kData + i].data());
        }
    }

    size_t size;
    std::vector<std::vector<gf>> fragments;
    std::vector<gf*> data;
    std::vector<gf*> parity;
    std::vector<gf*> received;  // parity fragments 12 to 19
    std::vector<unsigned> index;
    std::vector<gf*> rebuilt;
    std::vector<gf*> copies;
};

// Data bytes per second of the call: the fastest of many short batches of calls over 200 ms,
// so that a batch that another process interrupted (the machine may be busy) does not count.
double bestRate(size_t bytesPerCall, const std::function<void()>& call)
{
    const int kCallsPerBatch = 16;
    double best = 0;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(200);
    do {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kCallsPerBatch; i++)
            call();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double rate =
            kCallsPerBatch * static_cast<double>(bytesPerCall) / std::max(elapsed, 1e-9);
        best = std::max(best, rate);
    } while (Clock::now() < until);
    return best;
}

std::function<void()> encodeOn(const FecGfPath& path, const fec_t* code, Block& block)
{
    return [&path, code, &block] {
        fec_encode_on(path, code, block.data.data(), block.parity.data(), block.size);
        benchmark::ClobberMemory();
    };
}

std::function<void()> decodeOn(const FecGfPath& path, const fec_t* code, Block& block)
{
    return [&path, code, &block] {
        fec_decode_on(path, code, block.received.data(), block.rebuilt.data(), block.index.data(),
                      block.size);
        benchmark::ClobberMemory();
    };
}

std::function<void()> copyData(Block& block)
{
    return [&block] {
        for (int i = 0; i < kData; i++)
            std::memcpy(block.copies[i], block.data[i], block.size);
        benchmark::ClobberMemory();
    };
}

#ifdef VX_HAVE_ISAL
std::function<void()> isalEncode(const fec_t* code, Block& block)
{
    auto tables = std::make_shared<std::vector<gf>>(32 * kData * kParity);
    ec_init_tables(kData, kParity, code->enc_matrix + kData * kData, tables->data());
    return [tables, &block] {
        ec_encode_data(static_cast<int>(block.size), kData, kParity, tables->data(),
                       block.data.data(), block.parity.data());
        benchmark::ClobberMemory();
    };
}

std::function<void()> isalDecode(const fec_t* code, Block& block)
{
    return [code, &block] {
        gf matrix[kData * kData];
        gf inverse[kData * kData];
        gf tables[32 * kData * kData];
        for (int r = 0; r < kData; r++)
            std::memcpy(matrix + r * kData, code->enc_matrix + block.index[r] * kData, kData);
        gf_invert_matrix(matrix, inverse, kData);
        ec_init_tables(kData, kData, inverse, tables);
        ec_encode_data(static_cast<int>(block.size), kData, kData, tables, block.received.data(),
                       block.rebuilt.data());
        benchmark::ClobberMemory();
    };
}
#endif

enum Operation { kEncode, kDecode };

void BM_Fec(benchmark::State& state, const FecGfPath* path, Operation operation)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const size_t bytes = kData * size;
    fec_t* code = fec_new(kData, kBlocks);
    Block block(size);
    fec_encode(code, block.data.data(), block.parity.data(), size);

    auto on = [&](const FecGfPath& way) {
        return operation == kEncode ? encodeOn(way, code, block) : decodeOn(way, code, block);
    };
    const std::function<void()> subject = on(*path);
    for (auto _ : state)
        subject();
    if (operation == kDecode) {
        for (int i = 0; i < kData; i++) {
            if (std::memcmp(block.rebuilt[i], block.data[i], size) != 0)
                state.SkipWithError("decoding did not rebuild the data");
        }
    }

    const double fec = bestRate(bytes, subject);
    const double table = bestRate(bytes, on(fec_gf_table));
    const double copy = bestRate(bytes, copyData(block));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["fec_GBps"] = fec / 1e9;
    state.counters["table_GBps"] = table / 1e9;
    state.counters["vs_table"] = fec / table;
    state.counters["memcpy_GBps"] = copy / 1e9;
    state.counters["vs_memcpy"] = fec / copy;
#ifdef VX_HAVE_ISAL
    const double isal =
        bestRate(bytes, operation == kEncode ? isalEncode(code, block) : isalDecode(code, block));
    state.counters["isal_GBps"] = isal / 1e9;
    state.counters["vs_isal"] = fec / isal;
#endif
    fec_free(code);
}

const int kRegistered = [] {
    size_t count = 0;
    const FecGfPath* paths = fec_gf_paths(&count);
    for (size_t i = 0; i < count; i++) {
        for (Operation operation : {kEncode, kDecode}) {
            const std::string name =
                std::string(operation == kEncode ? "BM_FecEncode/" : "BM_FecDecode/") +
                paths[i].name;
            benchmark::RegisterBenchmark(name.c_str(), BM_Fec, &paths[i], operation)
                ->ArgName("fragment")
                ->Arg(1534)
                ->Arg(2312)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return 0;
}();

}  // namespace
