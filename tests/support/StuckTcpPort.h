#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport
{
// A TCP port that never completes another connection: its backlog is full and nothing accepts, so a connect
// to it waits out its whole time-out. Give the filler connects a moment to land before relying on it.
struct StuckTcpPort
{
    StuckTcpPort (const char* address, int port)
    {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons ((uint16_t) port);
        ::inet_pton (AF_INET, address, &a.sin_addr);
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
        ok = ::bind (listener, (sockaddr*) &a, sizeof (a)) == 0 && ::listen (listener, 0) == 0;
        for (int& fd : fillers)
        {
            // Non-blocking: once the backlog is full the connects hang, which is the point.
            fd = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect (fd, (sockaddr*) &a, sizeof (a));
        }
    }

    ~StuckTcpPort()
    {
        for (int fd : fillers)
            if (fd >= 0)
                ::close (fd);
        ::close (listener);
    }

    int listener = -1;
    int fillers[3] { -1, -1, -1 };
    bool ok = false;
};
} // namespace TestSupport
