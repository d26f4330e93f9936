#pragma once

#include <JuceHeader.h>

#include "platform/ProcessTicker.h"
#include "platform/WorkerPool.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Carries control changes to the device as "/knob?" GETs sent from a small pool, so that no caller waits for the
// network. Requests are at least one tick (5 ms) apart: a value queued when the last request left a tick ago or
// more leaves at once, in a request of its own; values queued within a tick of the last request wait for the end
// of that tick on the process's ticker, and leave together, the latest value of each control in one request.
// "At once" means from the caller's thread only on the message thread and the ticker's own; from any other
// thread the ticker sends it, woken at once. With nothing queued nothing here runs.
class KnobBatchProcessor : private KOV::ProcessTicker::Client
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto tick = std::chrono::milliseconds (5);

    // Any thread. The clock that spaces the requests can be given (tests stop it to hold a tick open).
    KnobBatchProcessor();
    explicit KnobBatchProcessor (std::function<Clock::time_point()> clock);
    ~KnobBatchProcessor() override;

    // Any thread but a real-time one: it locks and allocates. Queues one control value for the device at ip:port.
    // On the message thread and the ticker's, a value that finds the sender idle is handed to the pool here;
    // any other thread leaves that to the ticker (no pool lock, no thread start). The latest call before a
    // request leaves decides its target. A value that is not a finite number is dropped.
    void setKnob (const juce::String& id, float value, const juce::String& ip, int port);

    // Between these, nothing is sent: what is queued meanwhile leaves together, in one request, once the last
    // hold is released (at once when the sender is idle). Any thread but the audio thread, in pairs.
    void holdRequests();
    void releaseRequests();

    // The text a value is sent as: "%g" style, 6 significant digits, always "." as the separator.
    static juce::String valueText (float value);

private:
    KOV::ProcessTicker::TimePoint onTick (KOV::ProcessTicker::TimePoint now) override;
    // Under lock: sends what is queued when the tick since the last request has passed, no hold is on and the
    // pool can take it; otherwise tells how long to wait (nothing while held: the release sees to it).
    std::optional<Clock::duration> sendIfDue();
    // Under lock: sends at once or asks the ticker for the end of the tick; off the threads that may send, asks
    // the ticker to do it.
    void sendOrWait();
    // A worker thread; blocks up to the reply wait.
    static void sendRequest (const juce::String& host, int port, const juce::String& path);

    const std::function<Clock::time_point()> clock;
    juce::CriticalSection lock;
    juce::HashMap<juce::String, juce::String> pending { 101 };
    KOV::WorkerPool::Lane pool { 4 };
    juce::String targetIp;
    int targetPort = 80;
    std::optional<Clock::time_point> lastSent;
    int holds = 0;
    std::shared_ptr<KOV::ProcessTicker> ticker { KOV::ProcessTicker::getShared() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobBatchProcessor)
};
