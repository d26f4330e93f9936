#pragma once

namespace ClapTest
{
/** Counts heap allocations and blocking lock calls the calling thread makes while the watch is alive,
    including those made inside the loaded plug-in (the test binary exports its own malloc and
    pthread lock entry points, which forward to the C library's). */
class RealtimeWatch
{
public:
    RealtimeWatch() noexcept;
    ~RealtimeWatch();

    RealtimeWatch (const RealtimeWatch&) = delete;
    RealtimeWatch& operator= (const RealtimeWatch&) = delete;

    int allocations() const noexcept;
    int locks() const noexcept;

    /** False where the entry points cannot be forwarded (or a sanitizer owns them): the watch then sees nothing. */
    static bool isAvailable() noexcept;
};
} // namespace ClapTest
