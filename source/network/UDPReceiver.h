#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "network/UdpStreamHub.h"
#include "state/DeviceTarget.h"

#include <atomic>
#include <memory>
#include <optional>

namespace KOV
{
// Receives one instance's device stream through the process's hub: keeps the datagrams of the device in
// DEVICE_IP, cuts each into a knobs text and a comp text for the state tree, and keeps UDP_CONNECTED as
// the stream's heartbeat. Construct and destroy it on the message thread; the hub calls it on its own thread.
class UDPReceiver : public juce::ValueTree::Listener,
                    public UdpStreamHub::Listener
{
public:
    // Milliseconds since system start, wrapping at 2^32.
    using MillisecondClock = juce::uint32 (*)();

    explicit UDPReceiver (juce::AudioProcessorValueTreeState& state);
    // Tests drive the heartbeat with a clock of their own.
    UDPReceiver (juce::AudioProcessorValueTreeState& state, MillisecondClock clock);
    ~UDPReceiver() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    void onPacket (const juce::String& senderIp, const juce::String& payload) override;
    void onIdle() override;
    // While the stream is connected: the time until it has been silent for longer than the heartbeat allows.
    int getIdleDueMs() override;

    static constexpr juce::uint32 heartbeatTimeoutMs = 3000;

    // A datagram cut at its first "]]," into the knobs text (keeping "]]", closed with "}") and the comp
    // text ("{" and what follows the one character after "]],"). Nothing without "]],". Pure.
    struct Report
    {
        juce::String knobs, comp;
    };
    static std::optional<Report> splitReport (const juce::String& payload);

private:
    void setConnectionStatus (bool isConnected, const juce::String& reason);
    void processIncomingData (const juce::String& payload, const juce::String& senderIp);
    void applyIncomingData (const juce::String& knobs, const juce::String& comp, const juce::String& senderIp);
    void bindValues();

    juce::AudioProcessorValueTreeState& apvts;
    // The hub thread compares senders against the target's address instead of reading the tree.
    DeviceTargetSource target { apvts.state };
    std::shared_ptr<UdpStreamHub> hub;
    int currentPort = 0;
    juce::Value devicePort;
    juce::Value deviceIp;
    std::atomic<bool> shuttingDown { false };
    std::atomic<bool> connected { false };
    std::atomic<juce::uint32> lastPacketMs { 0 };
    juce::Value knobsText;
    juce::Value compText;

    const MillisecondClock now;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UDPReceiver)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UDPReceiver)
};
} // namespace KOV
