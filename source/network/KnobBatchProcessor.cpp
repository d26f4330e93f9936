#include "network/KnobBatchProcessor.h"

#include <locale>
#include <sstream>

KnobBatchProcessor::KnobBatchProcessor()
{
    startTimer (5);
}

KnobBatchProcessor::~KnobBatchProcessor()
{
    stopTimer();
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
    const juce::ScopedLock sl (lock);
    pending.set (id, text);
    targetIp = ip;
    targetPort = port;
}

void KnobBatchProcessor::timerCallback()
{
    const juce::ScopedLock sl (lock);

    if (pending.size() == 0)
        return;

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
}

void KnobBatchProcessor::sendRequest (juce::String urlText)
{
    // Not parsed: the pairs after "?" must stay in the address exactly as built.
    const auto url = juce::URL::createWithoutParsing (urlText);
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withHttpRequestCmd ("GET")
                             .withConnectionTimeoutMs (100)
                             .withNumRedirectsToFollow (0);

    // The device's reply is of no interest; dropping the stream closes the connection.
    url.createInputStream (options).reset();
}
