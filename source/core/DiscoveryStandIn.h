/*
 * Includes the real discovery and finder modules when both headers exist; otherwise it defines a
 * Broadcast that finds nothing (its broadcast returns -1, its snapshot is empty) and a
 * DeviceFinder that reaches the device through the given TcpIp and reads the state tree for the
 * chosen address and serial.
 */
#pragma once

// Stand-in for the broadcast discovery and device finder until their modules land.
#if __has_include(<kov_device_finder/kov_device_finder.h>) && __has_include(<kov_broadcast/kov_broadcast.h>)
 #include <kov_broadcast/kov_broadcast.h>
 #include <kov_device_finder/kov_device_finder.h>
#else
namespace KOV
{
class Broadcast
{
public:
    Broadcast (const juce::String&, juce::ValueTree&) {}
    int broadcastToAllInterfaces() { return -1; }
    struct DeviceListSnapshot
    {
        juce::StringArray ipList;
        juce::StringArray serialList;
        int deviceCount = 0;
        juce::String foundIp;
    };
    DeviceListSnapshot getDeviceListSnapshot() const { return {}; }
    std::atomic<bool> abortFlag { false };
};

class DeviceFinder
{
public:
    DeviceFinder (TcpIp* t, Broadcast*, juce::ValueTree& s) : tcp (t), state (s) {}

    // Asks /dinfo and returns the text between `SNR: "` and the next quote (s + 6 skips those six
    // characters); a reply of "Error", one under 200 characters, or one missing the marker or
    // closing quote gives "Error".
    juce::String GetSerialFromDevice (const juce::String& ip)
    {
        const auto reply = tcp->getPage ("/dinfo", ip);
        const auto s = reply.indexOf ("SNR: \"");
        if (reply == "Error" || reply.length() < 200 || s < 0)
            return "Error";
        const auto e = reply.indexOfChar (s + 6, '"');
        return e < 0 ? juce::String ("Error") : reply.substring (s + 6, e);
    }

    int CheckRightDevice()
    {
        // The tree is read only on the message thread; anywhere else ip stays empty and the result
        // is -2.
        const auto ip = juce::MessageManager::getInstance()->isThisTheMessageThread() ? state[StateIds::DEVICE_IP].toString() : juce::String();
        return ip.isNotEmpty() && GetSerialFromDevice (ip) == state[StateIds::SERIAL].toString() ? 1 : -2;
    }

    int queryDevicePort (const juce::String& ip)
    {
        if (tcp->sendGetRequest ("/info", ip) < 0)
            return -1;
        const auto reply = tcp->getLastReply();
        const auto p = reply.indexOf ("port");
        if (p <= 0)
            return -1;
        // The port is read from five characters starting seven past "port"; a positive one reaches
        // the tree later, through the message thread.
        const auto port = Platform::atoiLike (reply.substring (p + 7, p + 12));
        if (port > 0)
            juce::MessageManager::callAsync ([tree = state, port]() mutable { tree.setProperty (StateIds::DEVICE_PORT, port, nullptr); });
        return port;
    }

    int isDeviceReachable()
    {
        // Up to three probes; the first positive one answers 1.
        for (int i = 0; i < 3; ++i)
            if (tcp->probePort ({}) > 0)
                return 1;
        return -1;
    }

    int findDevice() { return -1; }

private:
    TcpIp* tcp;
    juce::ValueTree state;
};
} // namespace KOV
#endif
