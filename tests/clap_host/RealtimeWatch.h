#pragma once

namespace ClapTest
{
/** Counts heap allocations, blocking lock calls and thread starts the calling thread makes while the watch is alive,
    including those made inside the loaded plug-in (the test binary exports its own malloc, pthread lock and
    pthread_create entry points, which forward to the C library's). */
class RealtimeWatch
{
public:
    RealtimeWatch() noexcept;
    ~RealtimeWatch();

    RealtimeWatch (const RealtimeWatch&) = delete;
    RealtimeWatch& operator= (const RealtimeWatch&) = delete;

    int allocations() const noexcept;
    int locks() const noexcept;
    int threadStarts() const noexcept;

    /** False where the entry points cannot be forwarded (or a sanitizer owns them): the watch then sees nothing. */
    static bool isAvailable() noexcept;
};
} // namespace ClapTest
