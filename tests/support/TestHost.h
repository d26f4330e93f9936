#pragma once

#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ClapTest
{
// The host side a plug-in instance talks to: records what the plug-in asks of it.
class TestHost
{
public:
    TestHost();

    TestHost (const TestHost&) = delete;
    TestHost& operator= (const TestHost&) = delete;

    const clap_host_t* get() const noexcept { return &host; }
    void setVersion (clap_version_t v) noexcept { host.clap_version = v; }

    // Hosts without timer-support leave the plug-in's own message thread running for its editor.
    bool offerTimerSupport = true;

    // Without thread-check the plug-in knows the main thread only as the one that called init.
    bool offerThreadCheck = true;

    // thread-check's answers: the main thread is the one that made this host; every other thread counts as an
    // audio thread, and so does the main thread while this is set (CLAP lets a host mark it so for a time).
    std::atomic<bool> mainThreadIsAudioThread { false };

    // The host's main thread is the one that made this host, until it hands that role to another thread for a
    // while (a host may do its main-thread work on a thread of its choosing, one thread at a time). Any thread.
    void setMainThread (std::thread::id id) noexcept { mainThread.store (id); }

    // Called in each rescan, on the calling thread, before the call returns: where a host reads the values anew.
    std::function<void (clap_param_rescan_flags)> onRescan;

    // Called after each request_callback, on the plug-in's calling thread (the audio thread too): where a
    // host's main loop is woken. Set it before the plug-in is made; it must neither block nor allocate.
    std::function<void()> onCallbackRequest;

    // What the plug-in asked for.
    std::atomic<int> flushRequests { 0 };
    std::atomic<int> callbackRequests { 0 };
    std::atomic<int> processRequests { 0 };
    std::atomic<int> restartRequests { 0 };
    std::atomic<int> wrongThreadCalls { 0 };
    std::vector<clap_param_rescan_flags> rescans;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;

    struct Timer
    {
        clap_id id;
        uint32_t periodMs;
    };
    std::vector<Timer> timers;

private:
    static TestHost& from (const clap_host_t* h) { return *static_cast<TestHost*> (h->host_data); }
    static const void* getExtension (const clap_host_t* h, const char* id);
    bool onMainThread() const noexcept { return std::this_thread::get_id() == mainThread.load(); }

    static const clap_host_params_t paramsExtension;
    static const clap_host_thread_check_t threadCheckExtension;
    static const clap_host_timer_support_t timerExtension;
    static const clap_host_gui_t guiExtension;
    static const clap_host_latency_t latencyExtension;
    static const clap_host_state_t stateExtension;

    clap_host_t host {};
    std::atomic<std::thread::id> mainThread;
    clap_id nextTimerId = 1;
};
} // namespace ClapTest
