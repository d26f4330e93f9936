#include "network/PassiveListen.h"

#include <algorithm>

namespace KOV
{
std::vector<juce::String> PassiveListen::collectSenders (int port, int timeoutMs, size_t maxSenders,
                                                         const std::function<bool()>& keepGoing)
{
    if (timeoutMs <= 0 || maxSenders == 0)
        return {};

    PassiveListen listen (maxSenders);
    // Held for the listen only: the port's socket and thread go with it unless others subscribe to that port.
    const auto hub = UdpStreamHub::getShared();
    hub->addListener (port, &listen);

    const auto start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        const auto elapsed = (int) (juce::Time::getMillisecondCounter() - start);
        if (elapsed >= timeoutMs || (keepGoing && ! keepGoing()))
            break;
        if (listen.enough.wait (juce::jmin (stopCheckMs, timeoutMs - elapsed)))
            break;
    }

    // When this returns no call into the listener is running, so its list is complete.
    hub->removeListener (port, &listen);
    return std::move (listen.senders);
}

void PassiveListen::onPacket (const juce::String& senderIp, const juce::String&)
{
    if (senderIp.isEmpty() || senders.size() >= maxSenders)
        return;
    if (std::find (senders.begin(), senders.end(), senderIp) != senders.end())
        return;

    senders.push_back (senderIp);
    if (senders.size() >= maxSenders)
        enough.signal();
}
} // namespace KOV
