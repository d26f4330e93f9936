#pragma once

#include "state/DeviceTarget.h"

#include <atomic>
#include <optional>

namespace KOV
{
class TcpIp;
class Broadcast;

// Decides whether an address belongs to the right device ("/dinfo": name and serial number), learns its
// stream port ("/info"), probes its HTTP port, and finds the device when the stored address fails (a
// broadcast sweep). Its findings go into the state tree on the message thread, in the order written.
// Construct and destroy it on the message thread; every operation blocks its caller and may run on any
// thread (findDevice on the processor's pool only).
class DeviceFinder : public juce::ValueTree::Listener
{
public:
    DeviceFinder (TcpIp* tcp, Broadcast* broadcast, juce::ValueTree& state);
    ~DeviceFinder() override;

    // How the device at DEVICE_IP answered "/dinfo". The numbers are the protocol's own.
    enum class DeviceCheck
    {
        rightDevice = 1, // its name, and the stored serial if there is one
        otherSerial = 2, // a serial is stored and the device has another
        wrongDevice = -1, // 404, a short reply or the wrong name
        noReply = -2      // no reply
    };

    enum class Reachability
    {
        reachable = 1,
        unreachable = -1
    };

    // What a search came to: found also covers several devices answering with none chosen (the wrong-serial
    // alert is then up).
    enum class FindResult
    {
        found = 1,
        notFound = -1
    };

    // What a broadcast search came to.
    enum class SearchResult
    {
        chosen = 1,                  // a device was chosen and published
        nothingUsable = -1,          // no sweep, or the one device gave no serial
        unreachable = -2,            // the one device's HTTP port did not answer
        noDevice = -10,              // nobody answered
        severalNoneChosen = 10,      // several answered, no serial stored, none gave one
        severalNoneStoredSerial = 12 // several answered, none with the stored serial
    };

    // DEVICE_PORT's value after "/info" could not be asked.
    static constexpr int unknownPort = -1;
    // SERIAL's value after a found device's serial could not be read.
    static constexpr const char* unreadSerialText = "Error";

    // The "/dinfo" serial number of the device at ip, or nothing.
    std::optional<juce::String> GetSerialFromDevice (const juce::String& ip);

    // Checks the device at DEVICE_IP.
    DeviceCheck CheckRightDevice();

    // The stream port from "/info" at ip (published as DEVICE_PORT), or nothing.
    std::optional<int> queryDevicePort (const juce::String& ip);

    // Up to three probes of DEVICE_IP's HTTP port.
    Reachability isDeviceReachable();

    // The stored address, then a broadcast sweep; publishes its results. Processor pool only.
    FindResult findDevice();

    SearchResult searchWithBroadcast();

    // found: DEVICE_IP answers as the right device.
    FindResult tryStoredIp();

    // Any thread. Tree writes: at once on the message thread, else posted there in call order.
    void publishProperty (const juce::Identifier& name, const juce::var& value);
    void appendChildToRoot (juce::ValueTree child);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    static constexpr int minimumDinfoLength = 200;

    // The serial number in a "/dinfo" reply: what follows the first SNR: " up to the next double quote.
    // Nothing without the marker or the closing quote. Pure.
    static std::optional<juce::String> readSerial (const juce::String& reply);

    // What an "/info" reply says of the stream port. Nothing for a 500 reply, no "port" after the first
    // character, or a number that is no usable stream port (beyond five digits, outside 1 to 65535 but for
    // 0, or one of discovery's ports 4028 and 4029). port is 0 when no digits follow; hasText is false when the
    // reply ends before the number's place (then nothing is published). Pure.
    struct InfoPort
    {
        int port = 0;
        bool hasText = false;
    };
    static std::optional<InfoPort> readInfoPort (const juce::String& reply);

private:
    FindResult tryStoredIp (juce::String& acceptedIp);
    SearchResult searchWithBroadcast (juce::String& chosenIp);
    Reachability probeThreeTimes (const juce::String& ip);
    void refreshSessionFlags();
    void log (int code, const juce::String& message, int line) const;

    TcpIp* tcp;
    Broadcast* broadcast;
    juce::ValueTree& state;
    juce::ValueTree dnameArray;
    juce::CriticalSection portLock;

    // Address, name and serial for the worker threads.
    DeviceTargetSource target { state };
    // SERVER and PLUGIN_COUNT for the same threads: not part of the device target.
    std::atomic<bool> server { false };
    std::atomic<int> pluginCount { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeviceFinder)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceFinder)
};
} // namespace KOV
