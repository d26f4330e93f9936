/*
 * The benchmarks' entry point strips "--quick" before Google Benchmark parses the arguments,
 * because it would otherwise report the flag as unrecognised and exit with 1.
 */
#include "support/BenchmarkMain.h"
#include "support/NetworkSandbox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

namespace
{
// Only the first "--quick" is removed, by shifting the later arguments down one place; for example
// {prog, --quick, --x} becomes {prog, --x} with argc 2.
bool takeQuickFlag (int& argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--quick") == 0)
        {
            std::copy (argv + i + 1, argv + argc, argv + i);
            --argc;
            return true;
        }
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    // Before any thread exists: never touch the host's network.
    TestSupport::enterPrivateNetworkOrSkip();

    BenchmarkMain::Options options;
    options.quick = takeQuickFlag (argc, argv);
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    const int result = BenchmarkMain::runBenchmarks (options);
    benchmark::Shutdown();
    return result;
}
