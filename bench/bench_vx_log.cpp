// The logging front end on the hot paths: a message below the logger's level must cost next to
// nothing, and an enabled one little more than formatting it. Baseline: formatting the same
// message into a stack buffer.
#include "vx_log.h"

#include <benchmark/benchmark.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

#include <cstdio>

namespace {

void setUpLogging()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    log4cplus::Logger root = log4cplus::Logger::getRoot();
    root.removeAllAppenders();
    root.addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender()));
    root.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
}

void BM_FormatBaseline(benchmark::State& state)
{
    char buffer[1024];
    for (auto _ : state) {
        int n = std::snprintf(buffer, sizeof(buffer), "[%s:%d]frame %u len %d", "bench.cxx", 10,
                              1234u, 56789);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_FormatBaseline);

void BM_LogBelowLevel(benchmark::State& state)
{
    setUpLogging();
    for (auto _ : state)
        vx_log_output("bench.log", "bench.cxx", 10, VX_LOG_TRACE, "frame %u len %d", 1234u, 56789);
}
BENCHMARK(BM_LogBelowLevel);

void BM_LogEnabled(benchmark::State& state)
{
    setUpLogging();
    for (auto _ : state)
        vx_log_output("bench.log", "bench.cxx", 10, VX_LOG_DEBUG, "frame %u len %d", 1234u, 56789);
}
BENCHMARK(BM_LogEnabled);

}  // namespace
