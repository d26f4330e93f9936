/*
 * Blocking IPv4 socket helpers for tests. httpGet opens one TCP connection, sends a bare GET with
 * Connection: close, and collects the reply until the peer closes or the deadline passes. The UDP
 * helpers bind, send and receive single datagrams on descriptors that the caller owns and releases
 * with closeSocket. Every address passes through address().
 */
#include "support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace LoopbackPeer
{
sockaddr_in address (const std::string& ip, int port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons ((uint16_t) port);
    ::inet_pton (AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

std::string httpGet (const std::string& ip, int port, const std::string& path, int timeoutMs)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return {};
    const auto a = address (ip, port);
    if (::connect (fd, (const sockaddr*) &a, sizeof (a)) != 0)
    {
        ::close (fd);
        return {};
    }
    const auto request = "GET " + path + " HTTP/1.1\r\nHost: " + ip + "\r\nConnection: close\r\n\r\n";
    ::send (fd, request.data(), request.size(), MSG_NOSIGNAL);

    std::string reply;
    // The deadline covers the whole exchange, not each read. Each pass recomputes the time left
    // and polls only that long: with timeoutMs 5000 and 4800 ms already gone, the next poll waits
    // at most 200 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    char buffer[4096];
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        pollfd p { fd, POLLIN, 0 };
        // A poll time-out or error ends the loop, and the bytes received so far are still
        // returned, so the reply may be partial.
        if (left <= 0 || ::poll (&p, 1, (int) left) <= 0)
            break;
        const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
        // recv returns 0 when the peer has closed, which Connection: close asks for, so this is
        // the normal end of a reply.
        if (n <= 0)
            break;
        reply.append (buffer, (size_t) n);
    }
    ::close (fd);
    return reply;
}

int openUdp (const std::string& ip, int port, bool broadcast)
{
    const int fd = ::socket (AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    // SO_REUSEADDR lets successive tests bind the same port again straight away.
    const int one = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
    if (broadcast)
        ::setsockopt (fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof (one));
    const auto a = address (ip, port);
    if (::bind (fd, (const sockaddr*) &a, sizeof (a)) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

bool receiveDatagram (int fd, std::string& payload, std::string& sender, int timeoutMs)
{
    pollfd p { fd, POLLIN, 0 };
    // On time-out it returns false and leaves payload and sender untouched.
    if (::poll (&p, 1, timeoutMs) <= 0)
        return false;
    // 65536 bytes holds the largest IPv4 UDP payload, so a datagram is never cut short here.
    char buffer[65536];
    sockaddr_in from {};
    socklen_t len = sizeof (from);
    const auto n = ::recvfrom (fd, buffer, sizeof (buffer), 0, (sockaddr*) &from, &len);
    if (n < 0)
        return false;
    payload.assign (buffer, (size_t) n);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop (AF_INET, &from.sin_addr, text, sizeof (text));
    sender = text;
    return true;
}

bool sendDatagram (int fd, const std::string& ip, int port, const std::string& payload)
{
    const auto a = address (ip, port);
    return ::sendto (fd, payload.data(), payload.size(), 0, (const sockaddr*) &a, sizeof (a)) >= 0;
}

void closeSocket (int fd)
{
    // Negative descriptors are ignored, so openUdp's -1 can be passed straight in.
    if (fd >= 0)
        ::close (fd);
}
} // namespace LoopbackPeer
