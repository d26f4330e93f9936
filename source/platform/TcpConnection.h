#pragma once

#include "platform/StopSignal.h"

#include <juce_core/juce_core.h>

namespace Platform
{
// One outgoing TCP connection, closed with the object. Connect it, send the request, then wait for and read
// the reply. Every wait also ends as soon as the stop signal given to it is raised, so work told to stop
// leaves at once, whatever the peer does. Use one object from one thread at a time.
class TcpConnection
{
public:
    TcpConnection() = default;
    ~TcpConnection();

    enum class Connect
    {
        connected,
        failed,  // no such address, refused, unreachable, or no connection within the time
        stopped  // the stop signal was raised (nothing is started once it is)
    };

    // Blocks up to timeoutMs. host is a numeric IPv4 or IPv6 address: a name is not looked up, because a
    // look-up could not be cut short.
    Connect connect (const juce::String& host, int port, int timeoutMs, const KOV::StopSignal& stop);

    bool isConnected() const noexcept { return handle >= 0; }

    // One send of the bytes. A peer that has reset the connection gives -1 instead of SIGPIPE, which would end
    // the host. The count sent, or -1.
    int send (const void* data, int numBytes);

    // Blocks up to timeoutMs. ready: there is something to read, or the peer has closed.
    KOV::StopSignal::Wait waitUntilReadable (int timeoutMs, const KOV::StopSignal& stop);

    // What has arrived, up to maxBytes, without blocking: the count read, 0 when the peer has closed, -1 on error.
    int read (void* buffer, int maxBytes);

    void close();

private:
    int handle = -1;

    JUCE_DECLARE_NON_COPYABLE (TcpConnection)
};
} // namespace Platform
