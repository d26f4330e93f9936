#pragma once

#include "platform/StopSignal.h"

#include <juce_core/juce_core.h>

namespace Platform
{
// A plain IPv4 datagram socket with the options and waits the discovery exchanges need. Waits use poll(),
// so descriptors above 1023 (common inside a host) work. Closed with the object.
class UdpSocket
{
public:
    UdpSocket() = default;
    ~UdpSocket();

    bool open();
    void close();
    bool isOpen() const noexcept { return handle >= 0; }
    int getHandle() const noexcept { return handle; }

    bool setBroadcast();
    // Every socket that shares a port must set this before binding.
    bool setReuseAddress();
    bool bindAnyAddress (int port);

    // Bytes sent, or -1.
    int sendTo (juce::uint32 hostOrderAddress, int port, const void* data, int numBytes);

    // Blocks up to timeoutMs, less once stop is raised.
    KOV::StopSignal::Wait waitUntilReadable (int timeoutMs, const KOV::StopSignal& stop);

    // Reads one datagram of at most maxBytes without blocking. The byte count, or -1 when the read failed or
    // the datagram was longer than maxBytes (it is then dropped, as Windows sockets do).
    int receiveFrom (void* buffer, int maxBytes, juce::String& senderIp);

private:
    int handle = -1;

    JUCE_DECLARE_NON_COPYABLE (UdpSocket)
};
} // namespace Platform
