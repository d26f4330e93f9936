#pragma once

#include <JuceHeader.h>

#include "network/UdpStreamHub.h"

#include <atomic>
#include <memory>
#include <optional>

namespace KOV
{
// Receives one instance's device stream through the process's hub: keeps the datagrams of the device in
// DEVICE_IP, cuts each into a knobs text and a comp text for the state tree, and keeps UDP_CONNECTED as
// the stream's heartbeat.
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
    void refreshDeviceIpCopy();
    juce::String getDeviceIpCopy() const;

    juce::AudioProcessorValueTreeState& apvts;
    std::shared_ptr<UdpStreamHub> hub;
    int currentPort = 0;
    juce::Value devicePort;
    juce::Value deviceIp;
    std::atomic<bool> shuttingDown { false };
    std::atomic<bool> connected { false };
    std::atomic<juce::uint32> lastPacketMs { 0 };
    juce::Value knobsText;
    juce::Value compText;

    // The hub thread compares senders against this copy of DEVICE_IP, refreshed wherever the tree's
    // address changes, instead of reading the tree while another thread may write it.
    mutable juce::SpinLock deviceIpCopyLock;
    juce::String deviceIpCopy;

    const MillisecondClock now;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UDPReceiver)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UDPReceiver)
};
} // namespace KOV
