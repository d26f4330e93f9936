/*
 * Collects the distinct addresses that send to one port during a bounded wait. The constructor
 * subscribes to the shared hub, whose thread feeds onPacket; collect() blocks on an eventfd and
 * the stop signal, then unsubscribes before handing the list over, so the hub thread and the
 * reader never touch it at once.
 */
#include "network/PassiveListen.h"

#include <algorithm>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace KOV
{
std::vector<juce::String> PassiveListen::collectSenders (int port, int timeoutMs, size_t maxSenders, const StopSignal& stop)
{
    // Nothing to wait for: returns empty without ever subscribing to the port.
    if (timeoutMs <= 0 || maxSenders == 0 || stop.isRaised())
        return {};
    return PassiveListen (port, maxSenders).collect (timeoutMs, stop);
}

PassiveListen::PassiveListen (int portToHear, size_t maxSendersToHear)
    : port (portToHear), maxSenders (maxSendersToHear), hub (UdpStreamHub::getShared())
{
    // Failure leaves -1; collect then only sleeps out the timeout, and onPacket skips the write.
    enoughHandle = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    hub->addListener (port, this);
}

PassiveListen::~PassiveListen()
{
    unsubscribe();
    if (enoughHandle >= 0)
        ::close (enoughHandle);
}

std::vector<juce::String> PassiveListen::collect (int timeoutMs, const StopSignal& stop)
{
    if (timeoutMs > 0 && maxSenders > 0)
    {
        if (enoughHandle >= 0)
            stop.waitFor (enoughHandle, POLLIN, timeoutMs);
        else
            stop.sleepFor (timeoutMs);
    }

    // When this returns no call into the listener is running, so its list is complete.
    unsubscribe();
    return std::move (senders);
}

void PassiveListen::unsubscribe()
{
    if (hub == nullptr)
        return;
    hub->removeListener (port, this);
    // Dropping the hub reference makes a second call, from the destructor after collect, do
    // nothing.
    hub.reset();
}

void PassiveListen::onPacket (const juce::String& senderIp, const juce::String&)
{
    // The list stops growing at maxSenders, and each address counts once, found by a linear
    // search.
    if (senderIp.isEmpty() || senders.size() >= maxSenders)
        return;
    if (std::find (senders.begin(), senders.end(), senderIp) != senders.end())
        return;

    senders.push_back (senderIp);
    if (senders.size() >= maxSenders && enoughHandle >= 0)
    {
        // Adding 1 to the eventfd counter makes it readable, which ends the wait in collect.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (enoughHandle, &one, sizeof (one));
    }
}
} // namespace KOV
