/*
 * Small UDP socket helpers for tests. A Peer sends datagrams from a fixed source address to ports
 * on loopback. portIsFree probes a port by binding it on every address, and PortBlocker holds it
 * that way. freshPort hands out increasing port numbers. A failed socket or bind leaves fd at -1,
 * which send and isHolding then report as false.
 */
#include "support/UdpTestPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace UdpTest
{
Peer::Peer (const char* fromAddress)
{
    fd = ::socket (AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    // Port 0 lets the system choose the source port at bind time.
    local.sin_port = 0;
    ::inet_pton (AF_INET, fromAddress, &local.sin_addr);
    if (fd >= 0 && ::bind (fd, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0)
    {
        ::close (fd);
        fd = -1;
    }
}

Peer::~Peer()
{
    if (fd >= 0)
        ::close (fd);
}

bool Peer::send (int port, const std::string& bytes) const
{
    if (fd < 0)
        return false;

    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons ((uint16_t) port);
    ::inet_pton (AF_INET, "127.0.0.1", &to.sin_addr);
    const auto sent = ::sendto (fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*> (&to), sizeof (to));
    return sent == (ssize_t) bytes.size();
}

bool portIsFree (int port)
{
    const int probe = ::socket (AF_INET, SOCK_DGRAM, 0);
    if (probe < 0)
        return false;

    sockaddr_in any {};
    any.sin_family = AF_INET;
    any.sin_port = htons ((uint16_t) port);
    any.sin_addr.s_addr = htonl (INADDR_ANY);
    // The probe socket is closed at once, so the port can be taken by someone else before the
    // caller binds it.
    const bool free = ::bind (probe, reinterpret_cast<sockaddr*> (&any), sizeof (any)) == 0;
    ::close (probe);
    return free;
}

int freshPort()
{
    // Being atomic, it gives distinct numbers to threads that call at the same time. It never
    // checks the port, so the first call gives 50100, the next 50101, and so on.
    static std::atomic<int> next { 50100 };
    return next++;
}
} // namespace UdpTest

namespace UdpTest
{
PortBlocker::PortBlocker (int port)
{
    fd = ::socket (AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any {};
    any.sin_family = AF_INET;
    any.sin_port = htons ((uint16_t) port);
    any.sin_addr.s_addr = htonl (INADDR_ANY);
    if (fd >= 0 && ::bind (fd, reinterpret_cast<sockaddr*> (&any), sizeof (any)) != 0)
        release();
}

void PortBlocker::release()
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}
} // namespace UdpTest
