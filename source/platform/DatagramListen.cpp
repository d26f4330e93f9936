#include "platform/DatagramListen.h"

#include "platform/UdpSocket.h"

#include <vector>

namespace Platform
{
std::vector<juce::String> collectDatagramSenders (int port, int timeoutMs, int sliceMs, size_t maxSenders,
                                                  const std::function<bool()>& keepGoing)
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

    while (senders.size() < maxSenders && juce::Time::getMillisecondCounter() - start < (juce::uint32) timeoutMs
           && (! keepGoing || keepGoing()))
    {
        if (socket.waitUntilReadable (sliceMs) != 1)
            continue;

        juce::String ip;
        const auto n = socket.receiveFrom (buffer.data(), (int) buffer.size(), ip);
        if (n < 1 || ip.isEmpty())
            continue;

        if (std::find (senders.begin(), senders.end(), ip) == senders.end())
            senders.push_back (ip);
    }
    return senders;
}
} // namespace Platform
