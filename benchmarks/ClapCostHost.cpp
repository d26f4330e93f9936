/*
 * Loads a CLAP plug-in library, makes and activates instances, and drives them from two sides. A
 * real-time audio thread calls every instance's process() once per block, times each call and
 * passes posted parameter changes in as input events. The main thread serves timers and
 * on_main_thread requests in serveUntil(), sleeping in ppoll on an eventfd that the instances'
 * callback requests and stop() write to. Instances must all be added before startAudio(), because
 * the audio loop walks the instances vector without a lock. The two threads share only atomics:
 * change counters and fields one way, timing and kernel figures the other.
 */
#include "ClapCostHost.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace
{
// Returns the plug-in's extension cast to T, or null when the plug-in does not offer that id.
template <typename T>
const T* extension (const clap_plugin_t* plugin, const char* id)
{
    return static_cast<const T*> (plugin->get_extension (plugin, id));
}

// Two silent stereo buffers, shared by every instance's block: the host's mixer would hand over its own.
struct SilentStereo
{
    // Braced initialisers zero every sample, so the inputs are silence.
    float left[ClapCostHost::blockFrames] {}, right[ClapCostHost::blockFrames] {};
    float outLeft[ClapCostHost::blockFrames] {}, outRight[ClapCostHost::blockFrames] {};
    // The pointer arrays point into this object's own arrays, so a copy would still point at the
    // original's buffers.
    float* in[2] { left, right };
    float* out[2] { outLeft, outRight };
};
} // namespace

ClapCostHost::ClapCostHost (const std::string& pluginPath, const std::string& pluginId)
    : id (pluginId)
{
    // An empty path leaves library null, so isLoaded() is false and any addInstances() with a
    // positive count fails.
    if (! pluginPath.empty())
    {
        library = std::make_unique<ClapTest::PluginLibrary> (pluginPath);
        if (! library->isOpen())
            lastError = library->error();
    }
    // Each write adds to the eventfd counter and one read resets it; on failure wakeFd stays
    // negative and the destructor skips closing it.
    wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
}

ClapCostHost::~ClapCostHost()
{
    // The audio thread must be stopped before the instances it calls are destroyed.
    stopAudio();
    for (auto& instance : instances)
        destroy (*instance);
    instances.clear();
    if (library != nullptr)
        library->close();
    if (wakeFd >= 0)
        ::close (wakeFd);
}

bool ClapCostHost::addInstances (int count)
{
    // A count of zero or less returns true without touching the library.
    if (count > 0 && ! isLoaded())
        return false;

    for (int i = 0; i < count; ++i)
    {
        auto instance = std::make_unique<Instance>();
        instance->host = std::make_unique<ClapTest::TestHost>();
        // The test host's callback request wakes serveUntil() out of ppoll at once.
        instance->host->onCallbackRequest = [this] { wake(); };
        instance->events.reserveOutput (1024);

        instance->plugin = library->factory()->create_plugin (library->factory(), instance->host->get(), id.c_str());
        if (instance->plugin == nullptr || ! instance->plugin->init (instance->plugin))
        {
            // instances.size() is the index the failed instance would have had; the instances
            // added before it are kept.
            lastError = "instance " + std::to_string (instances.size()) + " did not initialise";
            if (instance->plugin != nullptr)
                instance->plugin->destroy (instance->plugin);
            return false;
        }
        instance->gui = extension<clap_plugin_gui_t> (instance->plugin, CLAP_EXT_GUI);
        instance->timer = extension<clap_plugin_timer_support_t> (instance->plugin, CLAP_EXT_TIMER_SUPPORT);
        instance->params = extension<clap_plugin_params_t> (instance->plugin, CLAP_EXT_PARAMS);

        // Activates with a minimum of 1 and a maximum of blockFrames frames, matching the fixed
        // block the audio loop sends.
        instance->active = instance->plugin->activate (instance->plugin, sampleRate, 1, blockFrames);
        if (! instance->active)
        {
            lastError = "instance " + std::to_string (instances.size()) + " did not activate";
            destroy (*instance);
            return false;
        }
        instances.push_back (std::move (instance));
    }
    return true;
}

void ClapCostHost::destroy (Instance& instance)
{
    if (instance.plugin == nullptr)
        return;
    closeEditorOf (instance);
    if (instance.active)
        instance.plugin->deactivate (instance.plugin);
    instance.plugin->destroy (instance.plugin);
    // Nulling the plug-in makes a second destroy() a no-op and makes serviceCallbacks() skip this
    // instance.
    instance.plugin = nullptr;
}

//==============================================================================
void ClapCostHost::startAudio()
{
    // exchange() makes a second startAudio() a no-op, and stopAudio() without a running thread
    // returns early.
    if (audioRunning.exchange (true))
        return;
    audio = std::thread ([this] { audioLoop(); });
}

void ClapCostHost::stopAudio()
{
    if (! audioRunning.exchange (false))
        return;
    audio.join();
    serviceCallbacks(); // what the last blocks asked for
}

void ClapCostHost::audioLoop()
{
    ::pthread_setname_np (::pthread_self(), "host audio");
    sched_param fifo {};
    fifo.sched_priority = 70;
    // realtime is true only if SCHED_FIFO was granted; otherwise the thread runs under its default
    // policy.
    realtime = ::pthread_setschedparam (::pthread_self(), SCHED_FIFO, &fifo) == 0;
    bool firstBlock = true;

    for (auto& instance : instances)
        instance->plugin->start_processing (instance->plugin);

    SilentStereo buffers;
    clap_audio_buffer_t in {}, out {};
    in.data32 = buffers.in;
    in.channel_count = 2;
    out.data32 = buffers.out;
    out.channel_count = 2;

    clap_process_t process {};
    process.steady_time = 0;
    process.frames_count = blockFrames;
    process.audio_inputs = &in;
    process.audio_outputs = &out;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;

    // 1e9 * 256 / 48000 gives 5333333 ns per block.
    const auto period = std::chrono::nanoseconds ((long long) (1e9 * blockFrames / sampleRate));
    auto next = Clock::now();

    while (audioRunning.load())
    {
        // postedChange is read before the change fields, so several changes posted between blocks
        // collapse into one event carrying the latest index, id and value.
        const auto posted = postedChange.load();
        const bool change = posted != deliveredChange.load();
        const auto changeFor = change ? changeIndex.load() : -1;

        for (size_t i = 0; i < instances.size(); ++i)
        {
            auto& instance = *instances[i];
            // An index outside 0..instances.size()-1 matches no instance, yet the change is still
            // counted as delivered below.
            const bool carries = (int) i == changeFor;
            if (carries)
                instance.events.addParamValue (changeId.load(), changeValue.load());

            process.in_events = instance.events.in();
            process.out_events = instance.events.out();
            rusage before {}, after {};
            ::getrusage (RUSAGE_THREAD, &before);
            const auto began = Clock::now();
            if (carries)
                changeStartTicks = began.time_since_epoch().count();
            instance.plugin->process (instance.plugin, &process);
            const auto took = (Clock::now() - began).count();
            ::getrusage (RUSAGE_THREAD, &after);

            // RUSAGE_THREAD counts only this thread, so the deltas belong to this one call.
            const auto callFaults = (after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt);
            const auto callSlept = after.ru_nvcsw - before.ru_nvcsw;
            const auto callPreempted = after.ru_nivcsw - before.ru_nivcsw;
            faults += callFaults;
            slept += callSlept;
            preempted += callPreempted;
            // Only the audio thread writes these, so a plain compare-and-store is enough.
            if (took > worstCall.load (std::memory_order_relaxed))
            {
                worstCall = took;
                worstFaults = callFaults;
                worstSlept = callSlept;
                worstPreempted = callPreempted;
            }
            if (firstBlock && took > worstFirstCall.load (std::memory_order_relaxed))
                worstFirstCall = took;

            const auto n = ++calls;
            const auto total = (callsTotal += took);
            const auto standInBegan = Clock::now();
            const auto standInUntil = standInBegan + Clock::duration (total / n);
            auto standInEnded = standInBegan;
            while (standInEnded < standInUntil)
                standInEnded = Clock::now();
            if (const auto standIn = (standInEnded - standInBegan).count(); standIn > worstStandIn.load (std::memory_order_relaxed))
                worstStandIn = standIn;

            // Input events are cleared only when one was added, while output events are dropped
            // after every call.
            if (carries)
                instance.events.clearInput();
            instance.events.clearOutput();
        }
        if (change)
            deliveredChange = posted;
        process.steady_time += blockFrames;
        firstBlock = false;

        // Real time: the next block at its own moment, however long this one took.
        next += period;
        const auto now = Clock::now();
        // A late block moves the schedule to now, so the loop never runs a burst of back-to-back
        // blocks to catch up.
        if (next < now)
            next = now;
        timespec until {};
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds> (next.time_since_epoch()).count();
        until.tv_sec = (time_t) (ns / 1000000000);
        until.tv_nsec = (long) (ns % 1000000000);
        // clock_nanosleep returns the error number itself, and an interrupted sleep is resumed
        // toward the same absolute deadline.
        while (::clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
    }

    for (auto& instance : instances)
        instance->plugin->stop_processing (instance->plugin);
}

// worstFirstCall is left as it is, since first calls happen only once per audio run.
void ClapCostHost::resetWorstProcessCall() noexcept
{
    worstCall = 0;
    faults = slept = preempted = 0;
    worstFaults = worstSlept = worstPreempted = 0;
    calls = 0;
    callsTotal = 0;
    worstStandIn = 0;
}

std::chrono::nanoseconds ClapCostHost::meanProcessCall() const noexcept
{
    const auto n = calls.load();
    // Integer division of the summed clock ticks; with no calls the mean is zero.
    return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::duration (n > 0 ? callsTotal.load() / n : 0));
}

std::chrono::nanoseconds ClapCostHost::worstStandInCall() const noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::duration (worstStandIn.load()));
}

std::chrono::nanoseconds ClapCostHost::worstProcessCall() const noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::duration (worstCall.load()));
}

std::chrono::nanoseconds ClapCostHost::worstFirstProcessCall() const noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::duration (worstFirstCall.load()));
}

void ClapCostHost::changeOnAudioThread (int index, clap_id paramId, double value)
{
    // The fields are written before the counter is bumped, because the audio loop treats a new
    // counter value as the sign that a change is ready.
    changeIndex = index;
    changeId = paramId;
    changeValue = value;
    ++postedChange;
}

//==============================================================================
void ClapCostHost::wake() noexcept
{
    const uint64_t one = 1;
    // Adds one to the eventfd counter; a failed write is ignored.
    [[maybe_unused]] const auto written = ::write (wakeFd, &one, sizeof (one));
}

void ClapCostHost::stop()
{
    // The flag is set before the wake, so the loop sees it once ppoll returns; serveUntil() clears
    // it on entry, so a stop() made before serving is lost.
    stopRequested = true;
    wake();
}

long ClapCostHost::callbackRequests() const noexcept
{
    long total = 0;
    for (const auto& instance : instances)
        total += instance->host->callbackRequests.load();
    return total;
}

void ClapCostHost::serviceCallbacks()
{
    for (auto& instance : instances)
    {
        const auto requested = instance->host->callbackRequests.load();
        // Counts, not single requests, are compared: several requests between two services lead to
        // one on_main_thread call.
        if (requested == instance->callbacksServiced || instance->plugin == nullptr)
            continue;
        instance->callbacksServiced = requested;
        instance->plugin->on_main_thread (instance->plugin);
    }
}

// Calls every timer that is due, and returns when the next one is.
ClapCostHost::Clock::time_point ClapCostHost::fireDueTimers()
{
    auto next = Clock::time_point::max();
    const auto now = Clock::now();

    for (auto& instance : instances)
    {
        // Timers come and go with the plug-in's calls: follow the host's record of them.
        const auto& registered = instance->host->timers;
        // Drops due times of timers the plug-in has unregistered.
        for (auto it = instance->timerDue.begin(); it != instance->timerDue.end();)
            it = std::any_of (registered.begin(), registered.end(), [&] (const auto& t) { return t.id == it->first; })
                   ? std::next (it) : instance->timerDue.erase (it);

        // Iterates over a copy because on_timer may register or unregister timers and change the
        // host's list.
        for (const auto& t : std::vector<ClapTest::TestHost::Timer> (registered))
        {
            // A period of 0 is treated as 1 ms, and a timer seen for the first time is only
            // scheduled one period ahead.
            const auto period = std::chrono::milliseconds (std::max<uint32_t> (1, t.periodMs));
            auto [it, added] = instance->timerDue.try_emplace (t.id, now + period);
            if (! added && it->second <= now && instance->timer != nullptr)
            {
                instance->timer->on_timer (instance->plugin, t.id);
                ++timersFired;
                // With a 10 ms period, due at 100 and now at 125, the new due time 110 is still
                // past, so it becomes 135.
                it->second += period;
                if (it->second <= now)
                    it->second = now + period; // fell behind: no catching up in a burst
            }
        }
        // The earliest due time over every instance, or time_point::max() when no timer is
        // registered.
        for (const auto& [timerId, due] : instance->timerDue)
            next = std::min (next, due);
    }
    return next;
}

void ClapCostHost::serveUntil (Clock::time_point deadline)
{
    stopRequested = false;

    while (! stopRequested.load())
    {
        const auto nextTimer = fireDueTimers();
        const auto now = Clock::now();
        // Due timers fire before the deadline check, so one due right at the deadline still runs.
        if (now >= deadline)
            break;

        const auto until = std::min (deadline, nextTimer);
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds> (until - now).count();
        timespec timeout {};
        timeout.tv_sec = (time_t) (wait / 1000000000);
        timeout.tv_nsec = (long) (wait % 1000000000);

        pollfd fd { wakeFd, POLLIN, 0 };
        // Reading drains the eventfd, so the next ppoll blocks again until a new write.
        if (::ppoll (&fd, 1, &timeout, nullptr) > 0)
        {
            uint64_t count = 0;
            [[maybe_unused]] const auto got = ::read (wakeFd, &count, sizeof (count));
        }
        // Runs after every wake or timeout, so requests are answered whichever woke the loop.
        serviceCallbacks();
    }
}

//==============================================================================
bool ClapCostHost::openEditor (int index, unsigned long x11Window)
{
    // at() throws std::out_of_range for an index outside the instances.
    auto& instance = *instances.at ((size_t) index);
    if (instance.gui == nullptr || ! instance.gui->create (instance.plugin, CLAP_WINDOW_API_X11, false))
        return false;
    // Marked open right after create(), so closeEditorOf() destroys the editor even when
    // set_parent() or show() fails.
    instance.editorOpen = true;

    clap_window_t window {};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = x11Window;
    return instance.gui->set_parent (instance.plugin, &window) && instance.gui->show (instance.plugin);
}

void ClapCostHost::closeEditor (int index)
{
    closeEditorOf (*instances.at ((size_t) index));
}

void ClapCostHost::closeEditorOf (Instance& instance)
{
    if (! instance.editorOpen)
        return;
    instance.gui->hide (instance.plugin);
    instance.gui->destroy (instance.plugin);
    instance.editorOpen = false;
}

bool ClapCostHost::makeEditorOnce (int index)
{
    auto& instance = *instances.at ((size_t) index);
    if (instance.gui == nullptr || ! instance.gui->create (instance.plugin, CLAP_WINDOW_API_X11, false))
        return false;
    // The editor is destroyed straight away and editorOpen is never set, so closeEditor() has
    // nothing left to do.
    instance.gui->destroy (instance.plugin);
    return true;
}

double ClapCostHost::paramValue (int index, clap_id paramId) const
{
    const auto& instance = *instances.at ((size_t) index);
    double value = -1.0;
    // -1 covers both a missing params extension and a failed read, and a parameter really set to
    // -1 reads the same.
    if (instance.params == nullptr || ! instance.params->get_value (instance.plugin, paramId, &value))
        return -1.0;
    return value;
}
