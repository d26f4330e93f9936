#include "platform/DatagramListen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform
{
std::vector<juce::String> collectDatagramSenders (int port, int timeoutMs, int sliceMs, size_t maxSenders,
                                                  const std::function<bool()>& keepGoing)
{
    std::vector<juce::String> senders;

    const int fd = ::socket (AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return senders;

    const int on = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));

    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl (INADDR_ANY);
    local.sin_port = htons ((uint16_t) port);
    if (::bind (fd, (const sockaddr*) &local, sizeof (local)) != 0)
    {
        ::close (fd);
        return senders;
    }

    const auto start = juce::Time::getMillisecondCounter();
    char buffer[1500];

    while (senders.size() < maxSenders && juce::Time::getMillisecondCounter() - start < (juce::uint32) timeoutMs
           && (! keepGoing || keepGoing()))
    {
        pollfd pfd { fd, POLLIN, 0 };
        if (::poll (&pfd, 1, sliceMs) <= 0 || (pfd.revents & POLLIN) == 0)
            continue;

        sockaddr_in from {};
        socklen_t fromLength = sizeof (from);
        // A datagram larger than the buffer is cut, which is all right: only its sender counts.
        const auto n = ::recvfrom (fd, buffer, sizeof (buffer), 0, (sockaddr*) &from, &fromLength);
        if (n < 1 || from.sin_family != AF_INET)
            continue;

        const auto a = ntohl (from.sin_addr.s_addr);
        const auto ip = juce::String ((int) ((a >> 24) & 0xff)) + "." + juce::String ((int) ((a >> 16) & 0xff)) + "."
                        + juce::String ((int) ((a >> 8) & 0xff)) + "." + juce::String ((int) (a & 0xff));
        if (std::find (senders.begin(), senders.end(), ip) == senders.end())
            senders.push_back (ip);
    }

    ::close (fd);
    return senders;
}
} // namespace Platform
