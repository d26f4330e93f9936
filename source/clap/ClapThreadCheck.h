#pragma once

#include <clap/ext/thread-check.h>
#include <clap/host.h>

#include <atomic>
#include <thread>

// 1 in debug builds and wherever the tests are built (source/clap/CMakeLists.txt), else 0.
#ifndef MORVEX_CLAP_THREAD_CHECKS
 #define MORVEX_CLAP_THREAD_CHECKS 0
#endif

namespace KOV
{
/** CLAP's thread rules, checked at each entry point of the wrapper: a [main-thread] function must come on the
    host's main thread, an [audio-thread] one on its audio thread, and no two audio-thread calls at once.

    The host's thread-check extension says which thread is which when the host offers it; else the main
    thread is the one that called init(), and of the audio thread only the one-at-a-time rule is known.
    Each entry point starts with onMainThread() or onAudioThread() (held for the call), naming itself.

    Where MORVEX_CLAP_THREAD_CHECKS is 1 a call on the wrong thread names itself on stderr and ends the
    process, as a failed assertion would; elsewhere only the main thread is recorded and the checks are
    empty. The checks take no lock and allocate nothing.
*/
class ClapThreadCheck
{
public:
    static constexpr bool enabled = MORVEX_CLAP_THREAD_CHECKS != 0;

    explicit ClapThreadCheck (const clap_host_t* theHost) noexcept : host (theHost) {}

    /** init(), on the host's main thread: takes the calling thread as the main thread and asks the host for
        its thread-check extension. Before this nothing is checked. */
    void attach() noexcept;

    /** Held for the length of an audio-thread call: meanwhile its thread is the audio thread. */
    class AudioCall
    {
    public:
        ~AudioCall()
        {
            if (owner != nullptr)
                owner->audioThread.store ({}, std::memory_order_release);
        }

        AudioCall (const AudioCall&) = delete;
        AudioCall& operator= (const AudioCall&) = delete;

    private:
        friend class ClapThreadCheck;
        explicit AudioCall (ClapThreadCheck* audioOwner) noexcept : owner (audioOwner) {}

        ClapThreadCheck* const owner;
    };

    /** Any thread. entry is the function's CLAP name ("clap_plugin_params.count"). */
    void onMainThread (const char* entry) const noexcept;
    [[nodiscard]] AudioCall onAudioThread (const char* entry) noexcept;

    /** Any thread: whether the caller is the thread that called init(). */
    bool isInitThread() const noexcept { return std::this_thread::get_id() == mainThread; }

private:
    [[noreturn]] static void fail (const char* entry, const char* how) noexcept;

    const clap_host_t* const host;
    const clap_host_thread_check_t* hostThreads = nullptr;
    std::thread::id mainThread;
    std::atomic<std::thread::id> audioThread {}; // the thread inside an audio-thread call, if any

    static_assert (std::atomic<std::thread::id>::is_always_lock_free);
};
} // namespace KOV
