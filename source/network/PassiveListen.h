#pragma once

#include <juce_core/juce_core.h>

#include "network/UdpStreamHub.h"
#include "platform/StopSignal.h"

#include <vector>

namespace KOV
{
// Hears who sends to a UDP port for a while: the distinct IPv4 senders of whatever arrives, in arrival order. The
// datagrams' content is not read and nothing is sent. It subscribes through the process's UdpStreamHub for the
// listen only, so every other subscriber of that port (a stream receiver on the same port) still gets every datagram.
//
//     const auto senders = PassiveListen::collectSenders (50004, 1500, 16, WorkerPool::currentStopSignal());
class PassiveListen : private UdpStreamHub::Listener
{
public:
    // Subscribes to port: senders are heard from now on (once the hub's thread has bound the port). Gives up
    // listening once maxSenders addresses are heard (anyone on the LAN can send, from as many addresses as they
    // like). Any thread but a hub thread.
    PassiveListen (int port, size_t maxSenders);
    // Unsubscribes, unless collect() has. Any thread but a hub thread; waits for a call into it to end.
    ~PassiveListen() override;

    // Waits until timeoutMs have passed, maxSenders are heard or stop is raised, unsubscribes, and returns the senders
    // heard. Empty when nothing came, also when the port could not be bound. Call once; blocks up to timeoutMs.
    std::vector<juce::String> collect (int timeoutMs, const StopSignal& stop);

    // Both steps at once. Any thread but a hub thread; blocks up to timeoutMs.
    static std::vector<juce::String> collectSenders (int port, int timeoutMs, size_t maxSenders, const StopSignal& stop);

private:
    void unsubscribe();

    // The hub's thread.
    void onPacket (const juce::String& senderIp, const juce::String& payload) override;
    void onIdle() override {}
    // No idle ticks wanted: for this listener the port's thread may sleep until data comes.
    int getIdleDueMs() override { return -1; }

    const int port;
    const size_t maxSenders;
    std::shared_ptr<UdpStreamHub> hub; // held for the listen only: the port's socket and thread go with it
    // Written on the hub's thread only; read by the listening thread once the hub has let go of the listener.
    std::vector<juce::String> senders;
    // Readable once maxSenders are heard, so that the wait on it and the stop signal ends at once.
    int enoughHandle = -1;

    JUCE_DECLARE_NON_COPYABLE (PassiveListen)
};
} // namespace KOV
