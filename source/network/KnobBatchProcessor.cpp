#include "network/KnobBatchProcessor.h"

#include "platform/Sockets.h"

#include <locale>
#include <sstream>

namespace
{
constexpr int connectTimeoutMs = 100;
constexpr int replyWaitMs = 1000; // what the framework's URL stream allowed a silent device
constexpr int maxRequestsInFlight = 8;
} // namespace

KnobBatchProcessor::KnobBatchProcessor()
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
    const auto text = valueText (value);
    {
        const juce::ScopedLock sl (lock);
        pending.set (id, text);
        targetIp = ip;
        targetPort = port;
    }
    ticker->wake();
}

bool KnobBatchProcessor::onTick()
{
    const juce::ScopedLock sl (lock);

    if (pending.size() == 0)
        return false;

    // A device that answers slowly must not make requests pile up without end: while the pool is that far
    // behind, the values stay queued and keep coalescing, so the latest ones go out once it catches up.
    if (pool.getNumJobs() >= maxRequestsInFlight)
        return true;

    juce::String url ("http://" + targetIp + ":" + juce::String (targetPort) + "/knob?");
    bool first = true;

    for (juce::HashMap<juce::String, juce::String>::Iterator it (pending); it.next();)
    {
        if (! first)
            url << "/";
        url << it.getKey() << "/" << it.getValue();
        first = false;
    }

    pool.addJob ([url] { sendRequest (url); });
    pending.clear();
    return false;
}

void KnobBatchProcessor::sendRequest (juce::String urlText)
{
    // JUCE 7's curl-backed URL stream sleeps 100 ms before it opens any connection, which caps the pool at about
    // 40 requests a second against 200 ticks: batches would queue up and reach the device seconds late. So the
    // GET goes over the framework's streaming socket; the URL text, time-out and "reply ignored" stay the same.
    const auto address = urlText.fromFirstOccurrenceOf ("://", false, false);
    const auto hostAndPort = address.upToFirstOccurrenceOf ("/", false, false);
    const auto path = address.fromFirstOccurrenceOf ("/", true, false);
    const auto host = hostAndPort.upToLastOccurrenceOf (":", false, false);
    const auto port = hostAndPort.fromLastOccurrenceOf (":", false, false).getIntValue();

    juce::StreamingSocket socket;
    if (host.isEmpty() || ! socket.connect (host, port, connectTimeoutMs))
        return;

    const auto request = "GET " + path + " HTTP/1.1\r\nHost: " + hostAndPort + "\r\nConnection: close\r\n\r\n";
    // A device that has already reset the connection must not raise SIGPIPE in the host.
    if (Platform::sendWithoutSignal (socket.getRawSocketHandle(), request.toRawUTF8(),
                                     (int) request.getNumBytesAsUTF8()) < 0)
        return;

    // Let the device answer before closing, so it sees an orderly end; what it says is not looked at. Short
    // waits, so that the destructor's request to stop is honoured within its 100 ms.
    auto stopAsked = [] { return KOV::WorkerPool::currentJobShouldExit(); };
    char buffer[512];
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) replyWaitMs;

    while ((int) (deadline - juce::Time::getMillisecondCounter()) > 0 && ! stopAsked())
    {
        const auto ready = socket.waitUntilReady (true, 10);
        if (ready < 0 || (ready > 0 && socket.read (buffer, (int) sizeof (buffer), false) <= 0))
            break;
    }
}
