/*
 * Ties one device's UDP stream to the plugin state. Property changes on the message thread
 * subscribe the receiver to the DEVICE_PORT port once DEVICE_IP and DEVICE_PORT are both set. The
 * hub thread then calls onPacket and onIdle, which filter by a spin-locked copy of DEVICE_IP and
 * post split datagrams and connection changes to the message thread through weak references.
 * Atomics carry the shutdown, connection and last-packet state between the two threads.
 */
#include "network/UDPReceiver.h"

#include "core/StateIds.h"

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
    refreshDeviceIpCopy();
    // Set before the tree listener is added, so this write does not reach
    // valueTreePropertyChanged.
    apvts.state.setProperty (StateIds::MANUAL_OVERRIDE, false, nullptr);
    apvts.state.addListener (this);
}

UDPReceiver::~UDPReceiver()
{
    // Raised first: a hub callback already running then returns early and posts no status.
    shuttingDown = true;

    if (currentPort != 0)
    {
        hub->removeListener (currentPort, this);
        currentPort = 0;
    }

    apvts.state.removeListener (this);
    // Clearing the weak references makes lambdas still queued on the message thread find no
    // receiver.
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

void UDPReceiver::refreshDeviceIpCopy()
{
    auto ip = deviceIp.toString();
    // The swap leaves the old address in ip, which is freed after the lock is released because ip
    // was declared first.
    const juce::SpinLock::ScopedLockType sl (deviceIpCopyLock);
    std::swap (deviceIpCopy, ip);
}

juce::String UDPReceiver::getDeviceIpCopy() const
{
    const juce::SpinLock::ScopedLockType sl (deviceIpCopyLock);
    return deviceIpCopy;
}

void UDPReceiver::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property != StateIds::DEVICE_PORT && property != StateIds::DEVICE_IP)
        return;

    refreshDeviceIpCopy();

    const auto ip = deviceIp.toString();
    const int port = (int) devicePort.getValue();

    // An IP change on the same port keeps the subscription: the copy refreshed above already moves
    // the sender filter.
    if (ip.isNotEmpty() && port > 0)
    {
        if (port == currentPort)
            return;

        if (currentPort != 0)
        {
            hub->removeListener (currentPort, this);
            currentPort = 0;
        }

        // Restarts the heartbeat at the subscription, so silence before it does not count as a
        // timeout.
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
    refreshDeviceIpCopy();
}

void UDPReceiver::onPacket (const juce::String& senderIp, const juce::String& payload)
{
    if (shuttingDown)
        return;

    // Datagrams from any other address on the port are ignored and do not count as heartbeat.
    if (senderIp != getDeviceIpCopy())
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
    // Example: lastPacketMs 4294967040 and now 256 give 512 ms of silence, not a huge value.
    if (silence > heartbeatTimeoutMs && connected)
        setConnectionStatus (false, "Heartbeat timeout");
}

void UDPReceiver::setConnectionStatus (bool isConnected, const juce::String& reason)
{
    if (shuttingDown)
        return;

    // exchange returns the old flag, so only a change posts an update; a run of packets posts
    // nothing more.
    if (connected.exchange (isConnected) == isConnected)
        return;

    // The tree is written on the message thread only; the update is dropped if the receiver is
    // gone by then.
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
    // Example: {"k":[[1,2]], "c":3} has "]]," at 10; knobs become {"k":[[1,2]]} and comp, skipping
    // the space at 13, becomes {"c":3}.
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

    juce::MessageManager::callAsync ([weak = juce::WeakReference<UDPReceiver> (this),
                                      knobs = std::move (report->knobs), comp = std::move (report->comp), senderIp]
    {
        if (auto* self = weak.get())
            self->applyIncomingData (knobs, comp, senderIp);
    });
}

void UDPReceiver::applyIncomingData (const juce::String& knobs, const juce::String& comp, const juce::String& senderIp)
{
    // The device may have changed between receipt and delivery.
    if (deviceIp.toString() != senderIp)
        return;

    knobsText = knobs;
    compText = comp;
}
} // namespace KOV
