/*
 * Provides loopback TCP peers for tests. TestHttpServer's accept thread polls in 20 ms steps so it
 * sees stopping, and gives each connection its own worker. The worker reads up to the end of the
 * request head, logs it under the lock, hands the socket to the handler and then closes it.
 * FullBacklogPort and closedPort reuse the same bind helper to make ports where connects hang or
 * are refused.
 */
#include "support/TestHttpServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TcpTest
{
namespace
{
int bindLoopback (int port, int backlog)
{
    // SOCK_CLOEXEC keeps the socket out of any process the tests start.
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    addr.sin_port = htons ((uint16_t) port);
    if (::bind (fd, (sockaddr*) &addr, sizeof (addr)) != 0 || ::listen (fd, backlog) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

// When bound with port 0, the kernel picks a free port, and getsockname reads back which one.
int boundPort (int fd)
{
    sockaddr_in addr {};
    socklen_t len = sizeof (addr);
    ::getsockname (fd, (sockaddr*) &addr, &len);
    return ntohs (addr.sin_port);
}
} // namespace

TestHttpServer::TestHttpServer (Handler h, int wantedPort)
    : handler (std::move (h))
{
    listenFd = bindLoopback (wantedPort, 16);
    if (listenFd < 0)
        return;
    // When binding fails, port stays 0 and no thread starts.
    port = boundPort (listenFd);
    acceptor = std::thread ([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer()
{
    // The acceptor is joined first, so workers stops growing before it is walked. Each worker then
    // finishes its 2 s read and its handler.
    stopping = true;
    if (acceptor.joinable())
        acceptor.join();
    for (auto& w : workers)
        w.join();
    if (listenFd >= 0)
        ::close (listenFd);
}

std::vector<std::string> TestHttpServer::getRequests() const
{
    const std::lock_guard<std::mutex> l (lock);
    return requests;
}

bool TestHttpServer::send (int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        // send may take only part of the bytes, so the loop resends the rest. MSG_NOSIGNAL makes a
        // closed peer an error return instead of SIGPIPE.
        const auto n = ::send (fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += (size_t) n;
    }
    return true;
}

void TestHttpServer::pause (int milliseconds)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}

void TestHttpServer::acceptLoop()
{
    while (! stopping)
    {
        pollfd pfd { listenFd, POLLIN, 0 };
        if (::poll (&pfd, 1, 20) <= 0)
            continue;
        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Only this thread touches workers until the destructor joins it after the acceptor, so no
        // lock is needed.
        ++connections;
        workers.emplace_back ([this, fd] { serve (fd); });
    }
}

void TestHttpServer::serve (int fd)
{
    std::string request;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (2000);
    // Reads until the blank line that ends the head, or until 2 s pass. The request is logged even
    // when incomplete or empty, for example when the peer closes at once.
    while (request.find ("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < end)
    {
        pollfd pfd { fd, POLLIN, 0 };
        if (::poll (&pfd, 1, 50) <= 0)
            continue;
        char buf[1024];
        const auto n = ::recv (fd, buf, sizeof (buf), 0);
        if (n <= 0)
            break;
        request.append (buf, (size_t) n);
    }
    {
        const std::lock_guard<std::mutex> l (lock);
        requests.push_back (request);
    }
    if (handler)
        handler (fd, request);
    ::close (fd);
}

FullBacklogPort::FullBacklogPort()
{
    // Backlog 0 holds one finished connection; SYNs beyond it are dropped, so connects hang.
    listenFd = bindLoopback (0, 0);
    if (listenFd < 0)
        return;
    port = boundPort (listenFd);

    fillerFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    addr.sin_port = htons ((uint16_t) port);
    // On loopback the filler's connect completes into the single backlog slot, and ready reports
    // that it did.
    ready = fillerFd >= 0 && ::connect (fillerFd, (sockaddr*) &addr, sizeof (addr)) == 0;
}

FullBacklogPort::~FullBacklogPort()
{
    if (fillerFd >= 0) ::close (fillerFd);
    if (listenFd >= 0) ::close (listenFd);
}

int closedPort()
{
    const int fd = bindLoopback (0, 1);
    // When no port can be bound, port 1 is returned.
    if (fd < 0)
        return 1;
    const int p = boundPort (fd);
    ::close (fd);
    // The port was free a moment ago and has no listener now, so connects to it are refused.
    return p;
}
} // namespace TcpTest
