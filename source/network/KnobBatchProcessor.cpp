#include "network/KnobBatchProcessor.h"

#include "network/HttpGet.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace
{
constexpr int connectTimeoutMs = 100;
constexpr int replyWaitMs = 1000; // what the framework's URL stream allowed a silent device
constexpr int maxRequestsInFlight = 8;
} // namespace

KnobBatchProcessor::KnobBatchProcessor() : KnobBatchProcessor ([] { return Clock::now(); }) {}

KnobBatchProcessor::KnobBatchProcessor (std::function<Clock::time_point()> clockToUse, Transport transportToUse)
    : clock (std::move (clockToUse)), transport (transportToUse != nullptr ? std::move (transportToUse) : Transport (sendRequest))
{
    ticker->add (*this, KOV::ProcessTicker::Stage::send);
}

KnobBatchProcessor::~KnobBatchProcessor()
{
    ticker->remove (*this);
    // Requests not yet started are dropped; a running one may hold its thread for its own time-out.
    pool.removeAllJobs (true, 100);
}

juce::String KnobBatchProcessor::valueText (float value)
{
    // Same digits as juce::String (double), but pinned to the classic locale: a host that changes the
    // global C++ locale must not turn "127.5" into "127,5" on the wire.
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out << static_cast<double> (value);
    return juce::String (out.str());
}

void KnobBatchProcessor::setKnob (const juce::String& id, float value, const juce::String& ip, int port)
{
    // The device takes the text as a position: "nan" or "inf" is none (the callers pass none; this is the last guard).
    if (! std::isfinite (value))
        return;

    const auto text = valueText (value);
    const juce::ScopedLock sl (lock);
    pending.set (id, text);
    targetIp = ip;
    targetPort = port;
    sendOrWait();
}

void KnobBatchProcessor::holdRequests()
{
    const juce::ScopedLock sl (lock);
    ++holds;
}

void KnobBatchProcessor::releaseRequests()
{
    const juce::ScopedLock sl (lock);
    jassert (holds > 0);
    if (--holds == 0)
        sendOrWait();
}

void KnobBatchProcessor::sendOrWait()
{
    // Building the request, the pool's lock and a thread start belong on the message thread or the ticker's.
    if (! ticker->mayWorkHere())
    {
        ticker->wake();
        return;
    }

    // An idle sender sends at once; otherwise the ticker comes back when the tick is over.
    if (const auto wait = sendIfDue())
        ticker->wakeAt (KOV::ProcessTicker::Clock::now() + *wait);
}

KOV::ProcessTicker::TimePoint KnobBatchProcessor::onTick (KOV::ProcessTicker::TimePoint now)
{
    const juce::ScopedLock sl (lock);
    if (const auto wait = sendIfDue())
        return now + *wait;
    return KOV::ProcessTicker::never;
}

std::optional<KnobBatchProcessor::Clock::duration> KnobBatchProcessor::sendIfDue()
{
    if (pending.size() == 0 || holds > 0)
        return std::nullopt;

    const auto now = clock();
    if (lastSent && now - *lastSent < tick)
        return *lastSent + tick - now;

    // A device that answers slowly must not make requests pile up without end: while the pool is that far
    // behind, the values stay queued and keep coalescing, so the latest ones go out once it catches up.
    if (pool.getNumJobs() >= maxRequestsInFlight)
        return Clock::duration (tick);

    juce::String path ("/knob?");
    bool first = true;

    for (juce::HashMap<juce::String, juce::String>::Iterator it (pending); it.next();)
    {
        if (! first)
            path << "/";
        path << it.getKey() << "/" << it.getValue();
        first = false;
    }

    pool.addJob ([order = order, ticket = requestsMade++, send = transport, host = targetIp, port = targetPort, path]
    {
        order->waitForTurn (ticket);
        const auto pass = [&] { order->pass (ticket); };
        const juce::ScopeGuard<decltype (pass)> passedWhateverHappens { pass };
        send (host, port, path, pass);
    });
    pending.clear();
    lastSent = now;
    return std::nullopt;
}

void KnobBatchProcessor::SendOrder::waitForTurn (juce::uint64 ticket)
{
    // The request before this one runs already (the lane starts its jobs in order), and ends its connect or send
    // within the connect time-out, or at once when its stop signal is raised.
    std::unique_lock<std::mutex> l (lock);
    turnPassed.wait (l, [&] { return next == ticket; });
}

void KnobBatchProcessor::SendOrder::pass (juce::uint64 ticket)
{
    {
        const std::lock_guard<std::mutex> l (lock);
        if (next != ticket)
            return;
        next = ticket + 1;
    }
    turnPassed.notify_all();
}

void KnobBatchProcessor::sendRequest (const juce::String& host, int port, const juce::String& path,
                                      const std::function<void()>& sent)
{
    // JUCE 7's curl-backed URL stream sleeps 100 ms before it opens any connection, which caps the pool at about
    // 40 requests a second against 200 ticks: batches would queue up and reach the device seconds late. So the
    // GET goes over a plain socket.
    //
    // Let the device answer before closing, so it sees an orderly end; what it says is not looked at. The
    // job's stop signal ends the waits at once when the destructor asks, well within its 100 ms.
    KOV::HttpGet::Options options;
    options.connectTimeoutMs = connectTimeoutMs;
    options.replyTimeoutMs = replyWaitMs;
    options.waitSliceMs = replyWaitMs;
    options.quietSliceEndsReply = false;
    options.maxReplyBytes = 0;
    options.stop = &KOV::WorkerPool::currentStopSignal();
    options.sent = sent;

    KOV::HttpGet::get (host, port, host + ":" + juce::String (port), path, options);
}
