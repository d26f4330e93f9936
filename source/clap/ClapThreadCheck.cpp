/*
 * Checks that each host call arrives on the thread CLAP names for it, and aborts the process with
 * a message on stderr when it does not. attach() must run first, on the thread calling init: it
 * records that thread and, when checks are enabled, takes the host's thread-check extension if it
 * has both functions. Main-thread checks ask the host, or otherwise compare against the recorded
 * thread. Audio-thread calls also claim audioThread, which catches two threads inside audio
 * functions at once.
 */
#include "ClapThreadCheck.h"

#include <cstdio>
#include <cstdlib>

namespace KOV
{
void ClapThreadCheck::attach() noexcept
{
    mainThread = std::this_thread::get_id();

    if constexpr (enabled)
    {
        if (host->get_extension != nullptr)
        {
            const auto* offered = static_cast<const clap_host_thread_check_t*> (host->get_extension (host, CLAP_EXT_THREAD_CHECK));
            if (offered != nullptr && offered->is_main_thread != nullptr && offered->is_audio_thread != nullptr)
                hostThreads = offered;
        }
    }
}

void ClapThreadCheck::onMainThread (const char* entry) const noexcept
{
    if constexpr (enabled)
    {
        if (hostThreads != nullptr)
        {
            if (! hostThreads->is_main_thread (host))
                fail (entry, "off the main thread");
        }
        else if (mainThread != std::thread::id() && ! isInitThread())
        {
            fail (entry, "off the main thread (the one that called init)");
        }
    }
}

ClapThreadCheck::AudioCall ClapThreadCheck::onAudioThread (const char* entry) noexcept
{
    if constexpr (enabled)
    {
        if (hostThreads != nullptr && ! hostThreads->is_audio_thread (host))
            fail (entry, "off the audio thread");

        // Audio-thread calls are never concurrent, whichever threads the host uses for them.
        const auto self = std::this_thread::get_id();
        auto inside = std::thread::id();
        // A nested call on the same thread finds itself already inside, gets an empty AudioCall
        // and leaves the claim with the outer call.
        if (audioThread.compare_exchange_strong (inside, self, std::memory_order_acquire))
            return AudioCall (this);
        if (inside != self)
            fail (entry, "while another thread was inside an audio-thread function");
    }
    return AudioCall (nullptr);
}

void ClapThreadCheck::fail (const char* entry, const char* how) noexcept
{
    std::fprintf (stderr, "Morvexv2: the host called %s %s\n", entry, how);
    std::fflush (stderr);
    std::abort();
}
} // namespace KOV
