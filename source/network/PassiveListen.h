#pragma once

#include <JuceHeader.h>

#include "network/UdpStreamHub.h"

#include <functional>
#include <vector>

namespace KOV
{
// Hears who sends to a UDP port for a while: the distinct IPv4 senders of whatever arrives, in arrival order. The
// datagrams' content is not read and nothing is sent. It subscribes through the process's UdpStreamHub for the
// listen only, so every other subscriber of that port (a stream receiver on the same port) still gets every datagram.
//
//     const auto senders = PassiveListen::collectSenders (50004, 1500, 16, [&] { return ! stopping; });
class PassiveListen : private UdpStreamHub::Listener
{
public:
    // Any thread but a hub thread; blocks for up to timeoutMs. Ends early once maxSenders addresses are heard (anyone
    // on the LAN can send, from as many addresses as they like) or keepGoing, asked every stopCheckMs, answers false.
    // Empty when nothing came, also when the port cannot be bound.
    static std::vector<juce::String> collectSenders (int port, int timeoutMs, size_t maxSenders,
                                                     const std::function<bool()>& keepGoing);

    static constexpr int stopCheckMs = 50;

private:
    explicit PassiveListen (size_t maxSendersToHear) : maxSenders (maxSendersToHear) {}

    // The hub's thread.
    void onPacket (const juce::String& senderIp, const juce::String& payload) override;
    void onIdle() override {}
    // No idle ticks wanted: for this listener the port's thread may sleep until data comes.
    int getIdleDueMs() override { return -1; }

    const size_t maxSenders;
    // Written on the hub's thread only; read by the listening thread once the hub has let go of the listener.
    std::vector<juce::String> senders;
    juce::WaitableEvent enough;

    JUCE_DECLARE_NON_COPYABLE (PassiveListen)
};
} // namespace KOV
