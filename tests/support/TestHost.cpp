/*
 * Builds the clap_host_t a plug-in sees, with host_data pointing back at this object so each
 * static callback reaches its instance through from(). getExtension hands out static tables shared
 * by every instance, and withholds thread-check and timer-support when their flags are off. The
 * callbacks count requests and record rescans, timers and resize requests. Main-thread-only calls
 * that arrive from another thread add to wrongThreadCalls.
 */
#include "support/TestHost.h"

#include <algorithm>
#include <cstring>

namespace ClapTest
{
// The constructing thread is the main thread until setMainThread names another.
TestHost::TestHost() : mainThread (std::this_thread::get_id())
{
    host.clap_version = CLAP_VERSION;
    // Every callback finds its TestHost through this pointer. With copying deleted, no copy can
    // carry host_data pointing at another object.
    host.host_data = this;
    host.name = "Morvex test host";
    host.vendor = "Kovarin";
    host.url = "";
    host.version = "1.0";
    host.get_extension = getExtension;
    host.request_restart = [] (const clap_host_t* h) { ++from (h).restartRequests; };
    host.request_process = [] (const clap_host_t* h) { ++from (h).processRequests; };
    host.request_callback = [] (const clap_host_t* h)
    {
        auto& self = from (h);
        ++self.callbackRequests;
        if (self.onCallbackRequest)
            self.onCallbackRequest();
    };
}

const void* TestHost::getExtension (const clap_host_t* h, const char* id)
{
    // Unknown ids return nullptr. Params, gui, latency and state are always offered.
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &paramsExtension;
    if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0)
        return from (h).offerThreadCheck ? &threadCheckExtension : nullptr;
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return from (h).offerTimerSupport ? &timerExtension : nullptr;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &guiExtension;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
        return &latencyExtension;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &stateExtension;
    return nullptr;
}

// Main-thread-only host calls count a violation when they come from elsewhere.
const clap_host_params_t TestHost::paramsExtension {
    [] (const clap_host_t* h, clap_param_rescan_flags flags)
    {
        auto& self = from (h);
        if (! self.onMainThread())
            ++self.wrongThreadCalls;
        // The rescan is recorded even when it comes from the wrong thread, so a test sees both the
        // call and the violation.
        self.rescans.push_back (flags);
        if (self.onRescan)
            self.onRescan (flags);
    },
    [] (const clap_host_t* h, clap_id, clap_param_clear_flags)
    {
        if (! from (h).onMainThread())
            ++from (h).wrongThreadCalls;
    },
    [] (const clap_host_t* h) { ++from (h).flushRequests; },
};

const clap_host_thread_check_t TestHost::threadCheckExtension {
    [] (const clap_host_t* h) { return from (h).onMainThread(); },
    [] (const clap_host_t* h) { return ! from (h).onMainThread() || from (h).mainThreadIsAudioThread.load(); },
};

const clap_host_timer_support_t TestHost::timerExtension {
    [] (const clap_host_t* h, uint32_t periodMs, clap_id* id)
    {
        auto& self = from (h);
        if (! self.onMainThread())
            ++self.wrongThreadCalls;
        *id = self.nextTimerId++;
        self.timers.push_back ({ *id, periodMs });
        return true;
    },
    [] (const clap_host_t* h, clap_id id)
    {
        auto& self = from (h);
        const auto it = std::find_if (self.timers.begin(), self.timers.end(), [id] (const Timer& t) { return t.id == id; });
        // An unknown or already removed id returns false and leaves the list unchanged.
        if (it == self.timers.end())
            return false;
        self.timers.erase (it);
        return true;
    },
};

const clap_host_gui_t TestHost::guiExtension {
    [] (const clap_host_t*) {},
    [] (const clap_host_t* h, uint32_t w, uint32_t hgt)
    {
        // Every resize request is accepted and recorded as (width, height).
        from (h).resizeRequests.emplace_back (w, hgt);
        return true;
    },
    [] (const clap_host_t*) { return false; },
    [] (const clap_host_t*) { return false; },
    [] (const clap_host_t*, bool) {},
};

const clap_host_latency_t TestHost::latencyExtension {
    [] (const clap_host_t*) {},
};

const clap_host_state_t TestHost::stateExtension {
    [] (const clap_host_t*) {},
};
} // namespace ClapTest
