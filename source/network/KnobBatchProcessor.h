#pragma once

#include <juce_core/juce_core.h>

#include "platform/ProcessTicker.h"
#include "platform/WorkerPool.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Carries control changes to the device as "/knob?" GETs sent from a small pool, so that no caller waits for the
// network. Requests are at least one tick (5 ms) apart: a value queued when the last request left a tick ago or
// more leaves at once, in a request of its own; values queued within a tick of the last request wait for the end
// of that tick on the process's ticker, and leave together, the latest value of each control in one request.
// "At once" means from the caller's thread only on the message thread and the ticker's own; from any other
// thread the ticker sends it, woken at once. Requests reach the device in the order they were made, so the last
// value a control is given is the last one the device takes in. With nothing queued nothing here runs.
class KnobBatchProcessor : private KOV::ProcessTicker::Client
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto tick = std::chrono::milliseconds (5);

    // Carries one request to host:port on a worker thread, blocking: connects, sends it, calls sent() once it has
    // gone out, then waits for the reply. By default a GET over a connection of its own.
    using Transport = std::function<void (const juce::String& host, int port, const juce::String& path,
                                          const std::function<void()>& sent)>;

    // Any thread. The clock that spaces the requests can be given (tests stop it to hold a tick open), and so can
    // the transport (tests hold a request on its way).
    KnobBatchProcessor();
    explicit KnobBatchProcessor (std::function<Clock::time_point()> clock, Transport transport = {});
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
    static void sendRequest (const juce::String& host, int port, const juce::String& path, const std::function<void()>& sent);

    // Up to four requests are under way at once, on threads of their own: one whose thread was held up could reach
    // the device after a later one and leave an older value there. So each waits until the one made before it has
    // gone out (or has failed to) before it connects; their replies are awaited side by side.
    class SendOrder
    {
    public:
        // A worker thread; blocks until the request made before has gone out or failed to go out.
        void waitForTurn (juce::uint64 ticket);
        // A worker thread, once the request has gone out or has failed to; further calls do nothing.
        void pass (juce::uint64 ticket);

    private:
        std::mutex lock;
        std::condition_variable turnPassed;
        juce::uint64 next = 0; // the ticket whose turn it is
    };

    const std::function<Clock::time_point()> clock;
    const Transport transport;
    const std::shared_ptr<SendOrder> order = std::make_shared<SendOrder>();
    juce::CriticalSection lock;
    juce::HashMap<juce::String, juce::String> pending { 101 };
    KOV::WorkerPool::Lane pool { 4 };
    juce::String targetIp;
    int targetPort = 80;
    std::optional<Clock::time_point> lastSent;
    int holds = 0;
    juce::uint64 requestsMade = 0; // the next request's place in the order
    std::shared_ptr<KOV::ProcessTicker> ticker { KOV::ProcessTicker::getShared() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobBatchProcessor)
};
