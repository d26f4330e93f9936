#include "network/UDPReceiver.h"

#include "state/StateIds.h"

namespace KOV
{
UDPReceiver::UDPReceiver (juce::AudioProcessorValueTreeState& state)
    : UDPReceiver (state, &juce::Time::getMillisecondCounter)
{
}

UDPReceiver::UDPReceiver (juce::AudioProcessorValueTreeState& state, MillisecondClock clock)
    : apvts (state),
      hub (UdpStreamHub::getShared()),
      now (clock != nullptr ? clock : &juce::Time::getMillisecondCounter)
{
    // Make the weak-reference holder now, on one thread, so that the hub thread only ever reads it.
    masterReference.getSharedPointer (this);

    bindValues();
    apvts.state.setProperty (StateIds::MANUAL_OVERRIDE, false, nullptr);
    apvts.state.addListener (this);
}

UDPReceiver::~UDPReceiver()
{
    shuttingDown = true;

    if (currentPort != 0)
    {
        hub->removeListener (currentPort, this);
        currentPort = 0;
    }

    apvts.state.removeListener (this);
    masterReference.clear();
}

void UDPReceiver::bindValues()
{
    auto root = apvts.state;
    devicePort.referTo (root.getPropertyAsValue (StateIds::DEVICE_PORT, nullptr));
    deviceIp.referTo (root.getPropertyAsValue (StateIds::DEVICE_IP, nullptr));
    knobsText.referTo (root.getPropertyAsValue (StateIds::UDP_JSON_DATA_KNOBS, nullptr));
    compText.referTo (root.getPropertyAsValue (StateIds::UDP_JSON_DATA_COMP, nullptr));
}

void UDPReceiver::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property != StateIds::DEVICE_PORT && property != StateIds::DEVICE_IP)
        return;

    const auto ip = deviceIp.toString();
    const int port = (int) devicePort.getValue();

    if (ip.isNotEmpty() && port > 0)
    {
        if (port == currentPort)
            return;

        if (currentPort != 0)
        {
            hub->removeListener (currentPort, this);
            currentPort = 0;
        }

        lastPacketMs = now();
        hub->addListener (port, this);
        currentPort = port;
        return;
    }

    if (currentPort != 0)
    {
        hub->removeListener (currentPort, this);
        currentPort = 0;
        setConnectionStatus (false, "Receiver stopped");
    }
}

void UDPReceiver::valueTreeRedirected (juce::ValueTree&)
{
    bindValues();
}

void UDPReceiver::onPacket (const juce::String& senderIp, const juce::String& payload)
{
    if (shuttingDown)
        return;

    if (senderIp != target.get()->address)
        return;

    lastPacketMs = now();
    processIncomingData (payload, senderIp);
    setConnectionStatus (true, "Receiving data");
}

void UDPReceiver::onIdle()
{
    if (shuttingDown)
        return;

    // Unsigned difference: a wrap of the millisecond counter is no silence.
    const juce::uint32 silence = now() - lastPacketMs.load();
    if (silence > heartbeatTimeoutMs && connected)
        setConnectionStatus (false, "Heartbeat timeout");
}

int UDPReceiver::getIdleDueMs()
{
    // Not connected: only a datagram can change anything, and that ends the wait by itself.
    if (shuttingDown || ! connected)
        return -1;

    // A few ms late at most; never a busy loop around the deadline.
    constexpr juce::uint32 shortestWaitMs = 10;
    const juce::uint32 silence = now() - lastPacketMs.load();
    return (int) juce::jmax (shortestWaitMs, silence > heartbeatTimeoutMs ? 0u : heartbeatTimeoutMs + 1 - silence);
}

void UDPReceiver::setConnectionStatus (bool isConnected, const juce::String& reason)
{
    if (shuttingDown)
        return;

    if (connected.exchange (isConnected) == isConnected)
        return;

    // Always posted, also from the message thread: a tree listener that stops the receiver must not see
    // this write inside its own notification.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<UDPReceiver> (this), isConnected, reason]
    {
        if (auto* self = weak.get())
        {
            auto root = self->apvts.state;
            root.setProperty (StateIds::UDP_CONNECTED, isConnected, nullptr);
            root.setProperty (StateIds::UDP_CONNECTION_REASON, reason, nullptr);
        }
    });
}

std::optional<UDPReceiver::Report> UDPReceiver::splitReport (const juce::String& payload)
{
    const int end = payload.indexOf ("]],");
    if (end < 0)
        return std::nullopt;

    // Knobs keep their closing "]]"; the comp part skips "]]," and the one separator after it.
    return Report { payload.substring (0, end + 2) + "}", "{" + payload.substring (end + 4) };
}

void UDPReceiver::processIncomingData (const juce::String& payload, const juce::String& senderIp)
{
    auto report = splitReport (payload);
    if (! report)
        return;

    // Always posted, like the status above.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<UDPReceiver> (this),
                                      knobs = std::move (report->knobs), comp = std::move (report->comp), senderIp]
    {
        if (auto* self = weak.get())
            self->applyIncomingData (knobs, comp, senderIp);
    });
}

void UDPReceiver::applyIncomingData (const juce::String& knobs, const juce::String& comp, const juce::String& senderIp)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The device may have changed between receipt and delivery.
    if (deviceIp.toString() != senderIp)
        return;

    knobsText = knobs;
    compText = comp;
}
} // namespace KOV
