/*
 * UdpSocket wraps one IPv4 datagram descriptor. Every option, bind, send and wait returns failure
 * while the socket is not open. Addresses are taken in host order and converted to network order
 * here. Waits go through the caller's StopSignal. receiveFrom() reads one datagram without
 * blocking, refuses datagrams that were too long, and reports the sender as a dotted string.
 */
#include "platform/UdpSocket.h"

#include "platform/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform
{
UdpSocket::~UdpSocket()
{
    close();
}

bool UdpSocket::open()
{
    // Reopening drops the previous descriptor together with its options and binding.
    close();
    handle = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return handle >= 0;
}

void UdpSocket::close()
{
    if (handle >= 0)
        ::close (handle);
    handle = -1;
}

bool UdpSocket::setBroadcast()
{
    const int on = 1;
    return handle >= 0 && ::setsockopt (handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof (on)) == 0;
}

bool UdpSocket::setReuseAddress()
{
    const int on = 1;
    return handle >= 0 && ::setsockopt (handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on)) == 0;
}

bool UdpSocket::bindAnyAddress (int port)
{
    if (handle < 0)
        return false;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    // INADDR_ANY receives on every interface.
    a.sin_addr.s_addr = htonl (INADDR_ANY);
    a.sin_port = htons ((uint16_t) port);
    return ::bind (handle, reinterpret_cast<const sockaddr*> (&a), sizeof (a)) == 0;
}

int UdpSocket::sendTo (juce::uint32 address, int port, const void* data, int numBytes)
{
    if (handle < 0)
        return -1;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl (address);
    a.sin_port = htons ((uint16_t) port);
    return (int) ::sendto (handle, data, (size_t) numBytes, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*> (&a), sizeof (a));
}

KOV::StopSignal::Wait UdpSocket::waitUntilReadable (int timeoutMs, const KOV::StopSignal& stop)
{
    if (handle < 0)
        return KOV::StopSignal::Wait::failed;
    return stop.waitFor (handle, POLLIN, timeoutMs);
}

int UdpSocket::receiveFrom (void* buffer, int maxBytes, juce::String& senderIp)
{
    // maxBytes of 0 is allowed. A zero-length datagram then returns 0, and any longer one returns
    // -1.
    if (handle < 0 || maxBytes < 0)
        return -1;
    sockaddr_in from {};
    socklen_t length = sizeof (from);
    // MSG_TRUNC makes the call report the datagram's real size, so a longer one is seen and refused.
    const auto n = ::recvfrom (handle, buffer, (size_t) maxBytes, MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*> (&from), &length);
    // Because of MSG_TRUNC, n is the datagram's full length. With maxBytes 512, a 600-byte
    // datagram gives 600 and is refused, although it has already been taken off the queue. n is
    // also negative when nothing is queued.
    if (n < 0 || n > maxBytes)
        return -1;
    // senderIp is left empty when the sender's address is not IPv4.
    senderIp = from.sin_family == AF_INET ? NetworkInterfaces::toDotted (ntohl (from.sin_addr.s_addr)) : juce::String();
    return (int) n;
}
} // namespace Platform
