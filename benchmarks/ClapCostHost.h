#pragma once

#include "support/EventQueue.h"
#include "support/PluginLibrary.h"
#include "support/TestHost.h"

#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A host process as a DAW runs one, for measuring what CLAP instances cost it: the thread that makes the host
// is its main thread and serves the host side (each instance's timer-support timers at the periods asked for,
// request_callback answered with on_main_thread at once, woken through an eventfd, never polling), and one
// audio thread calls process() of every instance in real time, 256 frames at 48 kHz, under SCHED_FIFO where the
// system allows it, timing every call.
// Every call is for the main thread unless it says otherwise.
class ClapCostHost
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double sampleRate = 48000.0;
    static constexpr uint32_t blockFrames = 256;

    // An empty path makes the host alone, without the plug-in's file loaded.
    ClapCostHost (const std::string& pluginPath, const std::string& pluginId);
    ~ClapCostHost();

    ClapCostHost (const ClapCostHost&) = delete;
    ClapCostHost& operator= (const ClapCostHost&) = delete;

    bool isLoaded() const noexcept { return library != nullptr && library->isOpen() && library->factory() != nullptr; }
    const std::string& error() const noexcept { return lastError; }

    // Makes and activates count more instances (before startAudio). False, with error(), when one fails.
    bool addInstances (int count);
    int instanceCount() const noexcept { return (int) instances.size(); }

    void startAudio();
    void stopAudio();

    // Serves the host side until the deadline, or until stop() is called from another thread.
    void serveUntil (Clock::time_point deadline);
    void serveFor (std::chrono::milliseconds duration) { serveUntil (Clock::now() + duration); }
    // Any thread: ends the current serveUntil().
    void stop();

    // The editor through the gui extension: made and embedded in an X11 window, or made once and closed
    // again at once (which is what lets an instance connect to a unit).
    bool openEditor (int index, unsigned long x11Window);
    void closeEditor (int index);
    bool makeEditorOnce (int index);

    // A parameter's value as the host reads it.
    double paramValue (int index, clap_id id) const;

    // Any thread: the audio thread passes the change to the instance as an input event of its next block.
    // changeTime() tells, once that block has run, when the process() call carrying it began.
    void changeOnAudioThread (int index, clap_id id, double value);
    bool changeDelivered() const noexcept { return deliveredChange.load() == postedChange.load(); }
    Clock::time_point changeTime() const noexcept { return Clock::time_point (Clock::duration (changeStartTicks.load())); }

    // The longest single process() call of any instance since the last reset (the audio thread keeps them), and
    // the longest of the instances' first calls. Any thread.
    void resetWorstProcessCall() noexcept;
    std::chrono::nanoseconds worstProcessCall() const noexcept;
    std::chrono::nanoseconds worstFirstProcessCall() const noexcept;
    // Whether the audio thread runs under SCHED_FIFO (known once it has started).
    bool audioIsRealtime() const noexcept { return realtime.load(); }

    // What the kernel saw of the process() calls since the last reset, summed over the calls: page faults taken,
    // times the audio thread slept inside a call (it waited for something) and times it was preempted; and the
    // same for the worst call alone. Any thread.
    struct InsideCalls
    {
        long faults = 0, slept = 0, preempted = 0;
    };
    InsideCalls insideCalls() const noexcept { return { faults.load(), slept.load(), preempted.load() }; }

    // The mean process() call since the last reset, and the worst of a stand-in that follows each call and only
    // spins on the clock for as long as the mean call took: what the machine alone (interrupts, the hypervisor)
    // adds to a call of that length on this thread. Any thread.
    std::chrono::nanoseconds meanProcessCall() const noexcept;
    std::chrono::nanoseconds worstStandInCall() const noexcept;
    InsideCalls insideWorstCall() const noexcept { return { worstFaults.load(), worstSlept.load(), worstPreempted.load() }; }

    // How often the plug-ins asked for on_main_thread and how many timer callbacks the host made.
    long callbackRequests() const noexcept;
    long timerCallbacks() const noexcept { return timersFired; }

private:
    struct Instance
    {
        std::unique_ptr<ClapTest::TestHost> host;
        const clap_plugin_t* plugin = nullptr;
        const clap_plugin_gui_t* gui = nullptr;
        const clap_plugin_timer_support_t* timer = nullptr;
        const clap_plugin_params_t* params = nullptr;
        ClapTest::EventQueue events;
        std::map<clap_id, Clock::time_point> timerDue;
        int callbacksServiced = 0;
        bool active = false;
        bool editorOpen = false;
    };

    void wake() noexcept;
    void serviceCallbacks();
    Clock::time_point fireDueTimers();
    void audioLoop();
    void destroy (Instance& instance);
    void closeEditorOf (Instance& instance);

    std::unique_ptr<ClapTest::PluginLibrary> library;
    std::string id;
    std::string lastError;
    std::vector<std::unique_ptr<Instance>> instances;
    int wakeFd = -1;
    std::atomic<bool> stopRequested { false };
    long timersFired = 0;

    std::thread audio;
    std::atomic<bool> audioRunning { false };
    std::atomic<int> changeIndex { 0 };
    std::atomic<clap_id> changeId { 0 };
    std::atomic<double> changeValue { 0.0 };
    std::atomic<int> postedChange { 0 };
    std::atomic<int> deliveredChange { 0 };
    std::atomic<Clock::rep> changeStartTicks { 0 };
    std::atomic<bool> realtime { false };
    std::atomic<Clock::rep> worstCall { 0 };
    std::atomic<Clock::rep> worstFirstCall { 0 };
    std::atomic<long> faults { 0 }, slept { 0 }, preempted { 0 };
    std::atomic<long> worstFaults { 0 }, worstSlept { 0 }, worstPreempted { 0 };
    std::atomic<Clock::rep> callsTotal { 0 }, worstStandIn { 0 };
    std::atomic<long> calls { 0 };
};
