#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform
{
namespace
{
bool setBlocking (int fd, bool blocking)
{
    const int flags = ::fcntl (fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl (fd, F_SETFL, wanted) == 0;
}

// poll rather than select: a host process may hold more descriptors than an fd_set can name.
bool waitConnected (int fd, int timeoutMs, const KOV::StopSignal& stop)
{
    if (stop.waitFor (fd, POLLOUT, timeoutMs) != KOV::StopSignal::Wait::ready)
        return false;

    // On Linux a failed connect also reports the socket writable: only a clear SO_ERROR means connected.
    int error = 0;
    socklen_t len = sizeof (error);
    return ::getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}
} // namespace

int probeTcpPort (const juce::String& ipv4, int port, int timeoutMs, const KOV::StopSignal& stop)
{
    // inet_addr's failure value is the limited broadcast address: never a device, and nothing to open a socket for.
    if (::inet_addr (ipv4.toRawUTF8()) == INADDR_NONE || stop.isRaised())
        return 0;

    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return -1;

    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = ::inet_addr (ipv4.toRawUTF8());
    addr.sin_port = htons ((uint16_t) port);

    if (! setBlocking (fd, false))
    {
        ::close (fd);
        return -1;
    }

    // inet_addr's failure value is the limited broadcast address: never a device. A connect that fails at
    // once (no route) leaves a socket that polls writable with no error pending, so it counts as not connected.
    const bool connecting = addr.sin_addr.s_addr != INADDR_NONE
                            && (::connect (fd, reinterpret_cast<const sockaddr*> (&addr), sizeof (addr)) == 0
                                || errno == EINPROGRESS || errno == EINTR || errno == EALREADY);

    if (! setBlocking (fd, true))
    {
        ::close (fd);
        return -2;
    }

    const int result = (connecting && waitConnected (fd, timeoutMs, stop)) ? 1 : 0;
    ::close (fd);
    return result;
}

int sendWithoutSignal (int socketHandle, const void* data, int numBytes)
{
    if (socketHandle < 0 || numBytes < 0)
        return -1;
    return (int) ::send (socketHandle, data, (size_t) numBytes, MSG_NOSIGNAL);
}
} // namespace Platform
