/*
 * TcpConnection reads the host as a numeric address and tries each address getaddrinfo gives, in
 * turn. Each attempt is a non-blocking connect, and all attempts share one deadline. The first
 * socket that connects is switched back to blocking mode and kept in handle until close() or the
 * destructor. Sends use MSG_NOSIGNAL, and reads are done one at a time without waiting.
 * waitUntilReadable() does the waiting before each read, through the caller's StopSignal.
 */
#include "platform/TcpConnection.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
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

// Frees getaddrinfo's list on every return path out of connect().
struct AddressList
{
    ~AddressList()
    {
        if (first != nullptr)
            ::freeaddrinfo (first);
    }
    addrinfo* first = nullptr;
};
} // namespace

TcpConnection::~TcpConnection()
{
    close();
}

void TcpConnection::close()
{
    if (handle >= 0)
        ::close (handle);
    handle = -1;
}

TcpConnection::Connect TcpConnection::connect (const juce::String& host, int port, int timeoutMs, const KOV::StopSignal& stop)
{
    // Any earlier connection is closed first, so a connect that fails leaves the object
    // unconnected.
    close();
    if (stop.isRaised())
        return Connect::stopped;

    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    AddressList addresses;
    if (host.isEmpty() || ::getaddrinfo (host.toRawUTF8(), juce::String (port).toRawUTF8(), &hints, &addresses.first) != 0)
        return Connect::failed;

    // One deadline covers every address. With 1000 ms, a first address that takes 700 ms leaves
    // 300 ms for the next; once time is up, later addresses get a zero-length wait.
    const auto end = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs);
    for (auto* a = addresses.first; a != nullptr; a = a->ai_next)
    {
        const int fd = ::socket (a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            continue;

        bool connected = ::connect (fd, a->ai_addr, a->ai_addrlen) == 0;
        // Any other errno, such as an immediate refusal, leaves connected false, and the loop
        // moves to the next address.
        if (! connected && errno == EINPROGRESS)
        {
            const auto left = (int) (end - juce::Time::getMillisecondCounterHiRes());
            const auto wait = stop.waitFor (fd, POLLOUT, juce::jmax (0, left));
            if (wait == KOV::StopSignal::Wait::stopped)
            {
                ::close (fd);
                // A stop ends the whole connect, not just the attempt on this address.
                return Connect::stopped;
            }
            // On Linux a failed connect also reports the socket writable: only a clear SO_ERROR means connected.
            int error = 0;
            socklen_t length = sizeof (error);
            // timedOut or failed leaves this address unconnected and moves on to the next one.
            connected = wait == KOV::StopSignal::Wait::ready
                        && ::getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }

        // Blocking again for the send, as a plain socket would be; the reads wait first and never block.
        if (connected && setBlocking (fd, true))
        {
            // The handle now owns the descriptor; close() releases it.
            handle = fd;
            return Connect::connected;
        }
        ::close (fd);
    }
    return Connect::failed;
}

int TcpConnection::send (const void* data, int numBytes)
{
    if (handle < 0 || numBytes < 0)
        return -1;
    return (int) ::send (handle, data, (size_t) numBytes, MSG_NOSIGNAL);
}

KOV::StopSignal::Wait TcpConnection::waitUntilReadable (int timeoutMs, const KOV::StopSignal& stop)
{
    if (handle < 0)
        return KOV::StopSignal::Wait::failed;
    // A peer that has closed or reset the connection counts as readable: the read then tells.
    const auto wait = stop.waitFor (handle, POLLIN | POLLRDHUP, timeoutMs);
    // Each failed result, including a failed poll, becomes ready, so the caller learns what
    // happened from read().
    return wait == KOV::StopSignal::Wait::failed ? KOV::StopSignal::Wait::ready : wait;
}

int TcpConnection::read (void* buffer, int maxBytes)
{
    // maxBytes of 0 gives -1, so a return of 0 keeps meaning only that the peer closed.
    if (handle < 0 || maxBytes <= 0)
        return -1;
    for (;;)
    {
        // MSG_DONTWAIT keeps this read from blocking on the now-blocking socket. With nothing
        // queued, it returns -1.
        const auto n = ::recv (handle, buffer, (size_t) maxBytes, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        return (int) n;
    }
}
} // namespace Platform
