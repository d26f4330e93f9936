// Decoding an HTTP reply's bytes into text (TcpIp::replyText), for replies up to the 1 MiB bound, of each kind
// of byte the decoding treats its own way. A unit decides what it sends: none of them may cost more than its
// length. Figures are the time per decode.
//   widening: 0xE9, not UTF-8, each byte a two-byte character (Windows-1252)
//   zeros: zero bytes, each read as U+FFFD (three bytes)
//   alternating: 0xE9 and a zero byte in turn, so every stretch between zeros is one byte long
//   ascii / utf8: valid UTF-8, one and two bytes a character
//   utf16: a UTF-16 byte-order mark, then two bytes a character
// Pass --quick for a short run without meaningful figures (the CTest entry).
#include "support/BenchmarkMain.h"

#include <kov_tcp_ip/kov_tcp_ip.h>

#include <benchmark/benchmark.h>

#include <string>

namespace
{
std::string repeated (const std::string& unit, size_t size, const std::string& prefix = {})
{
    std::string bytes = prefix;
    while (bytes.size() + unit.size() <= size)
        bytes += unit;
    return bytes;
}

std::string replyOfKind (int kind, size_t size)
{
    switch (kind)
    {
        case 0:  return repeated ("\xe9", size);
        case 1:  return repeated (std::string (1, '\0'), size);
        case 2:  return repeated (std::string ("\xe9\0", 2), size);
        case 3:  return repeated ("a", size);
        case 4:  return repeated ("\xc3\xa9", size);
        default: return repeated (std::string ("a\0", 2), size, "\xff\xfe");
    }
}

void decode (benchmark::State& state)
{
    const auto bytes = replyOfKind ((int) state.range (0), (size_t) state.range (1));
    for (auto _ : state)
        benchmark::DoNotOptimize (KOV::TcpIp::replyText (bytes.data(), bytes.size()));
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bytes.size());
}
} // namespace

int BenchmarkMain::runBenchmarks (const Options& options)
{
    const char* names[] = { "widening", "zeros", "alternating", "ascii", "utf8", "utf16" };
    for (int kind = 0; kind < 6; ++kind)
        for (const int size : { 64 << 10, 256 << 10, KOV::TcpIp::maxReplyBytes })
        {
            if (options.quick && size != (64 << 10))
                continue;
            benchmark::RegisterBenchmark ((std::string ("ReplyDecode/") + names[kind]).c_str(), decode)
                ->Args ({ kind, size })->Unit (benchmark::kMillisecond)->MinTime (options.quick ? 0.01 : 0.5);
        }
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
