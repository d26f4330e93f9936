#pragma once

#include <mutex>
#include <optional>

namespace KOV
{
class TcpIp;
class Broadcast;

// Decides whether an address belongs to the right device ("/dinfo": name and serial number), learns its
// stream port ("/info"), probes its HTTP port, and finds the device when the stored address fails (a
// broadcast sweep). Its findings go into the state tree on the message thread, in the order written.
// Every operation blocks its caller.
class DeviceFinder : public juce::ValueTree::Listener
{
public:
    DeviceFinder (TcpIp* tcp, Broadcast* broadcast, juce::ValueTree& state);
    ~DeviceFinder() override;

    // The "/dinfo" serial number of the device at ip, or "Error".
    juce::String GetSerialFromDevice (const juce::String& ip);

    // Checks the device at DEVICE_IP. 1: right device; 2: a serial is stored and the device has another;
    // -1: 404, short reply or wrong name; -2: no reply.
    int CheckRightDevice();

    // The stream port from "/info" at ip (published as DEVICE_PORT), or -1.
    int queryDevicePort (const juce::String& ip);

    // Up to three probes of DEVICE_IP's HTTP port. 1 / -1.
    int isDeviceReachable();

    // The stored address, then a broadcast sweep; publishes its results. 1 / -1. Processor pool only.
    int findDevice();

    // 1: a device was chosen and published; -1, -2, -10: none; 10 / 12: several, none chosen.
    int searchWithBroadcast();

    // 1: DEVICE_IP answers as the right device; -1: it does not.
    int tryStoredIp();

    // Tree writes: at once on the message thread, else posted there in call order.
    void publishProperty (const juce::Identifier& name, const juce::var& value) const;
    void appendChildToRoot (juce::ValueTree child) const;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    static constexpr int minimumDinfoLength = 200;

    // The serial number in a "/dinfo" reply: what follows the first SNR: " up to the next double quote.
    // Nothing without the marker or the closing quote. Pure.
    static std::optional<juce::String> readSerial (const juce::String& reply);

    // What an "/info" reply says of the stream port. Nothing for a 500 reply, no "port" after the first
    // character, or a number that is no usable stream port (beyond five digits, outside 1 to 65535 but for
    // 0, or one of the protocol's own ports). port is 0 when no digits follow; hasText is false when the
    // reply ends before the number's place (then nothing is published). Pure.
    struct InfoPort
    {
        int port = 0;
        bool hasText = false;
    };
    static std::optional<InfoPort> readInfoPort (const juce::String& reply);

private:
    int tryStoredIp (juce::String& acceptedIp);
    int searchWithBroadcast (juce::String& chosenIp);
    int probeThreeTimes (const juce::String& ip);

    // The root's properties as the last write left them, readable from any thread.
    struct RootMirror
    {
        juce::ValueTree root;
        juce::String deviceIp, deviceName, serial;
        bool server = false;
        int pluginCount = 0;
    };
    RootMirror readMirror() const;
    void refreshMirror();
    void log (int code, const juce::String& message, int line) const;

    TcpIp* tcp;
    Broadcast* broadcast;
    juce::ValueTree& state;
    juce::ValueTree dnameArray;
    juce::CriticalSection portLock;

    mutable std::mutex mirrorLock;
    RootMirror mirror;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceFinder)
};
} // namespace KOV
