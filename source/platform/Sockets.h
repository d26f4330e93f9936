#pragma once

#include "platform/StopSignal.h"

#include <juce_core/juce_core.h>

// TCP pieces of our platform layer (POSIX sockets).
namespace Platform
{
// Whether a TCP connection to ipv4:port can be made: a non-blocking connect, then a wait of up to
// timeoutMs for the socket to turn writable, which ends at once when stop is raised. 1: connected; 0: refused,
// unreachable, not an IPv4 address, timed out or stopped; -1: no socket, or it could not be made non-blocking;
// -2: it could not be made blocking again.
int probeTcpPort (const juce::String& ipv4, int port, int timeoutMs, const KOV::StopSignal& stop);

// One send() of the bytes on a connected socket handle. A peer that has reset the connection gives -1
// instead of SIGPIPE, which would end the host. Returns what send() returns.
int sendWithoutSignal (int socketHandle, const void* data, int numBytes);

// Puts a socket handle in blocking or non-blocking mode. False when the handle refused it.
bool setBlocking (int socketHandle, bool blocking);

// Whether a non-blocking connect that polled writable really connected: on Linux a failed connect also
// reports the socket writable, so only a clear SO_ERROR counts.
bool connectSucceeded (int socketHandle);
} // namespace Platform
