/*
 * Listens passively on a UDP port and gathers the distinct senders of incoming datagrams, ignoring
 * their content, until the time runs out, the stop signal is raised or enough senders are known.
 */
#include "platform/DatagramListen.h"

#include "platform/UdpSocket.h"

#include <vector>

namespace Platform
{
std::vector<juce::String> collectDatagramSenders (int port, int timeoutMs, size_t maxSenders, const KOV::StopSignal& stop)
{
    std::vector<juce::String> senders;

    UdpSocket socket;
    if (! socket.open())
        return senders;
    socket.setReuseAddress();
    if (! socket.bindAnyAddress (port))
        return senders;

    // Room for the largest datagram, so that none is refused for its size: only its sender counts.
    std::vector<char> buffer (65536);
    const auto start = juce::Time::getMillisecondCounter();

    while (senders.size() < maxSenders)
    {
        // Unsigned subtraction of the millisecond counters stays right across a wrap, and only the
        // remaining time is waited: with timeoutMs 500 and 120 elapsed, the wait lasts at most
        // 380.
        const auto elapsed = (int) (juce::Time::getMillisecondCounter() - start);
        if (elapsed >= timeoutMs)
            break;
        const auto wait = socket.waitUntilReadable (timeoutMs - elapsed, stop);
        if (wait == KOV::StopSignal::Wait::stopped || wait == KOV::StopSignal::Wait::failed)
            break;
        // Any other wait result loops back, where the elapsed-time check decides whether to go on.
        if (wait != KOV::StopSignal::Wait::ready)
            continue;

        juce::String ip;
        const auto n = socket.receiveFrom (buffer.data(), (int) buffer.size(), ip);
        // Failed or empty reads and senders without an address are skipped, not counted.
        if (n < 1 || ip.isEmpty())
            continue;

        // A linear search keeps first-arrival order and drops repeats from the same address.
        if (std::find (senders.begin(), senders.end(), ip) == senders.end())
            senders.push_back (ip);
    }
    return senders;
}
} // namespace Platform
