#pragma once

// The main shared by the benchmarks: it enters the private network before any thread exists, takes the
// "--quick" flag (a short run without meaningful figures, for CTest) and Google Benchmark's own arguments, then
// calls the benchmark's runBenchmarks(). Each benchmark defines runBenchmarks(): its set-up, its
// benchmark::RegisterBenchmark calls and benchmark::RunSpecifiedBenchmarks(). Its result is the exit code
// (TestSupport::skipExitCode: skipped).

namespace BenchmarkMain
{
struct Options
{
    bool quick = false;
};

// Defined by each benchmark; runs on the main thread, may block.
int runBenchmarks (const Options& options);
} // namespace BenchmarkMain
