/*
 * Serves a CLAP input stream and output stream from one byte vector. Reads hand out bytes from a
 * moving read position, and writes append to the end. Both move at most the chunk size per call
 * and share one call counter that can switch them to a fixed failure result.
 */
#include "ChunkedStream.h"

#include <algorithm>
#include <cstring>

namespace ClapTest
{
ChunkedStream::ChunkedStream (size_t bytesPerCall, std::vector<uint8_t> initialContents)
    : data (std::move (initialContents)), chunk (bytesPerCall)
{
    // The callbacks find this object through ctx, so it must stay at this address while the
    // streams are in use.
    input.ctx = this;
    input.read = [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
    {
        auto& self = *static_cast<ChunkedStream*> (s->ctx);
        ++self.calls;
        // With failAfter(2, -1), calls 1 and 2 move data and call 3 returns -1.
        if (self.failingFrom >= 0 && self.calls > self.failingFrom)
            return self.failResult;
        // With size 100, chunk 7 and 3 bytes left, n is 3; at the end n is 0.
        const auto n = std::min<uint64_t> ({ size, (uint64_t) self.chunk, (uint64_t) (self.data.size() - self.readPosition) });
        if (n > 0) // an empty vector's data() may be null, which memcpy must not see even for 0 bytes
            std::memcpy (buffer, self.data.data() + self.readPosition, (size_t) n);
        self.readPosition += (size_t) n;
        return (int64_t) n;
    };

    output.ctx = this;
    output.write = [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t
    {
        auto& self = *static_cast<ChunkedStream*> (s->ctx);
        ++self.calls;
        if (self.failingFrom >= 0 && self.calls > self.failingFrom)
            return self.failResult;
        // A caller asking for more than the chunk size gets a short count and must write the rest
        // in later calls.
        const auto n = std::min<uint64_t> (size, (uint64_t) self.chunk);
        const auto* bytes = static_cast<const uint8_t*> (buffer);
        self.data.insert (self.data.end(), bytes, bytes + n);
        return (int64_t) n;
    };
}
} // namespace ClapTest
