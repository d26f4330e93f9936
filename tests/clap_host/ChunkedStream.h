#pragma once

#include <clap/stream.h>

#include <cstdint>
#include <vector>

namespace ClapTest
{
// A host stream that moves at most a few bytes per call, as real hosts may, and can be told to fail.
class ChunkedStream
{
public:
    explicit ChunkedStream (size_t bytesPerCall, std::vector<uint8_t> initialContents = {});

    const clap_istream_t* in() noexcept { return &input; }
    const clap_ostream_t* out() noexcept { return &output; }

    const std::vector<uint8_t>& contents() const noexcept { return data; }

    // After this many calls, read/write return the given result instead of moving data.
    void failAfter (int calls, int64_t result) noexcept
    {
        failingFrom = calls;
        failResult = result;
    }

    int calls = 0;

private:
    std::vector<uint8_t> data;
    size_t readPosition = 0;
    size_t chunk;
    int failingFrom = -1;
    int64_t failResult = -1;

    clap_istream_t input {};
    clap_ostream_t output {};
};
} // namespace ClapTest
