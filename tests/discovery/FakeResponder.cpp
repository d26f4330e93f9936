/*
 * A scripted UDP responder and a passive datagram catcher for the discovery tests. The responder
 * binds a listening socket on port 4029 and a sending socket on a kernel-chosen port, and starts
 * its worker only when both bind. The worker polls, records each query under the lock, then sends
 * the script's replies to the query's source. Its sleeps check the stop flag, so stop and the
 * destructor can join promptly before the sockets are closed. The catcher shares the socket
 * helpers and just drains whatever has queued.
 */
#include "FakeResponder.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace DiscoveryTest
{
namespace
{
sockaddr_in addressOf (const std::string& ip, int port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons ((uint16_t) port);
    ::inet_pton (AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

int boundSocket (const std::string& ip, int port)
{
    const int fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
    ::setsockopt (fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof (one));
    const auto a = addressOf (ip, port);
    if (::bind (fd, (const sockaddr*) &a, sizeof (a)) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

bool readOne (int fd, FakeResponder::Query& q)
{
    // 64 KiB holds the largest UDP datagram, so a payload is never cut short.
    char buffer[65536];
    sockaddr_in from {};
    socklen_t len = sizeof (from);
    // MSG_DONTWAIT makes an empty queue return false at once, which ends the drain loop in
    // collect.
    const auto n = ::recvfrom (fd, buffer, sizeof (buffer), MSG_DONTWAIT, (sockaddr*) &from, &len);
    if (n < 0)
        return false;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop (AF_INET, &from.sin_addr, text, sizeof (text));
    // The payload is built with an explicit length, so zero bytes inside it are kept.
    q = { std::string (buffer, (size_t) n), text, ntohs (from.sin_port) };
    return true;
}
} // namespace

FakeResponder::FakeResponder (std::string listenAddress, std::string replyFrom, Script s)
    : script (std::move (s))
{
    listenFd = boundSocket (listenAddress, 4029);
    // Port 0 lets the kernel pick the source port; replies still come from the replyFrom address.
    sendFd = boundSocket (replyFrom, 0);
    // The thread starts only when both sockets bound; isReady reports this, and stop copes with no
    // thread through joinable.
    ready = listenFd >= 0 && sendFd >= 0;
    if (ready)
        thread = std::thread ([this] { run(); });
}

FakeResponder::~FakeResponder()
{
    // The worker is joined before the sockets close, so it never uses a closed descriptor.
    stop();
    if (listenFd >= 0)
        ::close (listenFd);
    if (sendFd >= 0)
        ::close (sendFd);
}

void FakeResponder::stop()
{
    stopping = true;
    if (thread.joinable())
        thread.join();
}

std::vector<FakeResponder::Query> FakeResponder::queries() const
{
    const std::lock_guard<std::mutex> l (lock);
    return received;
}

bool FakeResponder::sleepUnlessStopped (int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    // Sleeps in slices of at most 5 ms so a stop is noticed quickly; ms of zero or less returns at
    // once. False means the responder was stopped.
    while (! stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (std::min (ms, 5)));
    return ! stopping;
}

void FakeResponder::run()
{
    while (! stopping)
    {
        pollfd p { listenFd, POLLIN, 0 };
        // The 20 ms poll timeout bounds how long a stop waits when no query arrives.
        if (::poll (&p, 1, 20) <= 0)
            continue;
        Query q;
        if (! readOne (listenFd, q))
            continue;
        {
            const std::lock_guard<std::mutex> l (lock);
            received.push_back (q);
        }

        // Replies go to the query's source address and port, not to port 4029.
        const auto to = addressOf (q.sender, q.senderPort);
        // Replies to one query are all sent before the next is read; queries arriving meanwhile
        // wait in the socket. A stop during a delay ends run, but the query is already recorded.
        if (! sleepUnlessStopped (script.firstDelayMs))
            return;
        // count < 0 repeats until stopped; count 0 sends nothing after the first delay.
        for (int i = 0; script.count < 0 || i < script.count; ++i)
        {
            if (i > 0 && ! sleepUnlessStopped (script.intervalMs))
                return;
            const auto bytes = script.reply (i);
            ::sendto (sendFd, bytes.data(), bytes.size(), 0, (const sockaddr*) &to, sizeof (to));
            // Counts attempts, since the result of sendto is not checked.
            ++sent;
        }
    }
}

DatagramCatcher::DatagramCatcher (const std::string& address, int port)
    : fd (boundSocket (address, port))
{
}

DatagramCatcher::~DatagramCatcher()
{
    if (fd >= 0)
        ::close (fd);
}

// Waits only for the first datagram, then drains what is already queued without waiting, so
// anything arriving later is left for the next call. An unbound catcher returns an empty list.
std::vector<FakeResponder::Query> DatagramCatcher::collect (int timeoutMs)
{
    std::vector<FakeResponder::Query> result;
    pollfd p { fd, POLLIN, 0 };
    if (fd < 0 || ::poll (&p, 1, timeoutMs) <= 0)
        return result;
    FakeResponder::Query q;
    while (readOne (fd, q))
        result.push_back (q);
    return result;
}
} // namespace DiscoveryTest
