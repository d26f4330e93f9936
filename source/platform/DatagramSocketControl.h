#pragma once

// Raw socket-level operations on a datagram socket handle that the framework's socket does not offer.
namespace Platform
{
// Sets SO_REUSEADDR to 1 on a socket handle. Returns false when the option was refused.
bool setReuseAddress (int socketHandle) noexcept;

// Shuts a socket handle down for reading and writing without closing it. This wakes a thread that
// waits on the socket (on Linux even an unconnected datagram socket reports a hang-up), while the
// handle itself stays owned by whoever opened it.
void shutdownSocketHandle (int socketHandle) noexcept;
} // namespace Platform
