/*
 * Thin wrappers over a socket option and shutdown that refuse negative handles instead of passing
 * them to the system.
 */
#include "platform/DatagramSocketControl.h"

#include <sys/socket.h>

namespace Platform
{
bool setReuseAddress (int socketHandle) noexcept
{
    if (socketHandle < 0)
        return false;

    const int on = 1;
    return ::setsockopt (socketHandle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on)) == 0;
}

void shutdownSocketHandle (int socketHandle) noexcept
{
    if (socketHandle >= 0)
        ::shutdown (socketHandle, SHUT_RDWR);
}
} // namespace Platform
