/*
 * Confirms and finds the device over HTTP through TcpIp. findDevice first tries the address stored
 * in the device target: a reachability probe, then a /dinfo check of name and serial. If that
 * fails, it falls back to a broadcast sweep and picks a device from the sweep's snapshot by count
 * and stored serial. Worker-thread methods read the target through DeviceTargetSource and post
 * every tree write with callOnMessageThread. The listener copies SERVER and PLUGIN_COUNT into
 * server and pluginCount on the message thread, and workers read those copies with load().
 * portLock lets only one /info request run at a time.
 */
#include "state/MessageThreadCall.h"
#include "state/StateIds.h"
#include "network/LogFile.h"
#include "platform/Platform.h"

namespace KOV
{
namespace
{
// Discovery's own ports: never a stream port. (Units may well stream to the passive listen's port: the listen
// shares it with the stream receiver through the process's port hub.)
bool isDiscoveryPort (int port)
{
    // 4028 and 4029.
    return port == Broadcast::localPort || port == Broadcast::devicePort;
}
} // namespace

DeviceFinder::DeviceFinder (TcpIp* tcpToUse, Broadcast* broadcastToUse, juce::ValueTree& stateToUse)
    : tcp (tcpToUse), broadcast (broadcastToUse), state (stateToUse)
{
    JUCE_ASSERT_MESSAGE_THREAD
    state.addListener (this);
    dnameArray = juce::ValueTree (StateIds::DNAME_ARRAY);
    // The first DNAME_ARRAY already on the root is removed before this object's fresh one is
    // appended.
    if (auto old = state.getChildWithName (StateIds::DNAME_ARRAY); old.isValid())
        state.removeChild (old, nullptr);
    state.appendChild (dnameArray, nullptr);
    // The listener reports only later changes, so the flags are read once here.
    refreshSessionFlags();
    // Made here, so that worker threads only ever read the weak-reference master.
    masterReference.getSharedPointer (this);
}

DeviceFinder::~DeviceFinder()
{
    state.removeListener (this);
    masterReference.clear();
}

//==============================================================================
void DeviceFinder::publishProperty (const juce::Identifier& name, const juce::var& value)
{
    // The property is captured by value, and the tree's validity is checked when the call runs,
    // not when it is posted.
    callOnMessageThread (*this, [name, value] (DeviceFinder& self)
    {
        if (self.state.isValid())
            self.state.setProperty (name, value, nullptr);
    });
}

void DeviceFinder::appendChildToRoot (juce::ValueTree child)
{
    callOnMessageThread (*this, [child] (DeviceFinder& self) mutable
    {
        if (self.state.isValid())
            self.state.appendChild (child, nullptr);
    });
}

void DeviceFinder::log (int code, const juce::String& message, int line) const
{
    // Each record carries the target's device name.
    writeToLogFile (code, message, __FILE__, line, target.get()->name.toStdString());
}

//==============================================================================
std::optional<juce::String> DeviceFinder::GetSerialFromDevice (const juce::String& ip)
{
    if (tcp == nullptr)
        return std::nullopt;

    const auto page = tcp->getPage ("/dinfo", ip);
    if (! page.has_value())
        return std::nullopt;
    const auto& reply = *page;

    // Only a match after the first character counts. The 404 check in CheckRightDevice is broader,
    // looking only for "404".
    const bool notFound = reply.indexOf ("Error 404") > 0;
    const bool tooShort = reply.length() < minimumDinfoLength;
    if (notFound || tooShort)
    {
        // The log records carry the probe's protocol number.
        const auto code = juce::String ((int) tcp->probePort ({}));
        if (notFound)
            log (101, "Error in GetSerialFromDevice, find 404 " + code, 80);
        if (tooShort)
            log (101, "Error in GetSerialFromDevice, length is " + juce::String (reply.length()) + " returned = " + reply
                          + " " + code, 86);
        return std::nullopt;
    }

    return readSerial (reply);
}

std::optional<juce::String> DeviceFinder::readSerial (const juce::String& reply)
{
    const juce::String marker ("SNR: \"");
    // For a reply holding SNR: "A1B2" the serial is A1B2. SNR: "" gives an empty string, not
    // nullopt.
    const int s = reply.indexOf (marker);
    if (s < 0)
        return std::nullopt;
    const int e = reply.indexOf (s + marker.length(), "\"");
    if (e < 0)
        return std::nullopt;
    return reply.substring (s + marker.length(), e);
}

DeviceFinder::DeviceCheck DeviceFinder::CheckRightDevice()
{
    if (tcp == nullptr)
        return DeviceCheck::noReply;

    const auto ip = target.get()->address;
    // A failed request and a missing target address both give noReply.
    if (tcp->sendGetRequest ("/dinfo", ip) != TcpIp::GetResult::replied)
        return DeviceCheck::noReply;
    // The reply of this thread's own request, whatever other threads are asking meanwhile.
    const auto reply = tcp->getLastReply();

    const bool notFound = reply.indexOf ("404") > 0;
    const bool tooShort = reply.length() < minimumDinfoLength;
    if (notFound || tooShort)
    {
        const auto code = juce::String ((int) tcp->probePort ({}));
        if (notFound)
            log (101, "Error in CheckRightDevice, find 404", 444);
        if (tooShort)
            log (101, "Error in CheckRightDevice, length is " + juce::String (reply.length()) + " returned = " + reply
                          + " " + code, 452);
        return DeviceCheck::wrongDevice;
    }

    const auto t = target.get();
    // An empty target name or serial skips that check. A name mismatch wins over a serial
    // mismatch.
    const bool nameMissing = t->name.isNotEmpty() && ! reply.contains (t->name);
    if (nameMissing)
        return DeviceCheck::wrongDevice;
    if (t->serial.isNotEmpty() && ! reply.contains (t->serial))
        return DeviceCheck::otherSerial;
    return DeviceCheck::rightDevice;
}

std::optional<int> DeviceFinder::queryDevicePort (const juce::String& ip)
{
    if (tcp == nullptr)
        return std::nullopt;

    auto r = TcpIp::GetResult::replied;
    {
        // The lock covers only the request. The reply is read afterwards through getLastReply.
        const juce::ScopedLock sl (portLock);
        r = tcp->sendGetRequest ("/info", ip);
    }
    if (r != TcpIp::GetResult::replied)
    {
        // Only a failed request publishes unknownPort; a reply that cannot be parsed publishes
        // nothing.
        publishProperty (StateIds::DEVICE_PORT, unknownPort);
        return std::nullopt;
    }

    const auto info = readInfoPort (tcp->getLastReply());
    if (! info)
        return std::nullopt;
    // hasText is false when "port" sits within the last seven characters. The port is then
    // whatever atoiLike makes of empty text, and it is returned but not published.
    if (info->hasText)
        publishProperty (StateIds::DEVICE_PORT, info->port);
    return info->port;
}

std::optional<DeviceFinder::InfoPort> DeviceFinder::readInfoPort (const juce::String& reply)
{
    if (reply.isNotEmpty() && reply.contains ("HTTP/1.1 500"))
        return std::nullopt;

    const int p = reply.indexOf ("port");
    // A match at index 0 is rejected too.
    if (p <= 0)
        return std::nullopt;

    // For "port": 5004, the window is the five characters after "port": and a space, here 5004
    // followed by a comma. For 123456 the window is 12345; its last character is a digit and so is
    // the next one, so the reply is rejected.
    const auto portText = reply.substring (p + 7, p + 12);
    const int port = Platform::atoiLike (portText);

    // The stream is bound to this port: a number that goes on past the five characters, one outside the UDP
    // range, or one of discovery's ports is no stream port, whatever the unit says.
    const bool numberGoesOn = juce::CharacterFunctions::isDigit (portText.getLastCharacter())
                              && p + 12 < reply.length() && juce::CharacterFunctions::isDigit (reply[p + 12]);
    if (numberGoesOn || port < 0 || port > 65535 || isDiscoveryPort (port))
        return std::nullopt;

    return InfoPort { port, portText.isNotEmpty() };
}

DeviceFinder::Reachability DeviceFinder::probeThreeTimes (const juce::String& ip)
{
    if (tcp == nullptr)
        return Reachability::unreachable;
    for (int i = 0; i < 3; ++i)
    {
        if (tcp->probePort (ip) == TcpIp::PortProbe::open)
            return Reachability::reachable;
    }
    return Reachability::unreachable;
}

DeviceFinder::Reachability DeviceFinder::isDeviceReachable()
{
    // tryStoredIp sets the connected address just before calling this.
    return probeThreeTimes ({});
}

//==============================================================================
DeviceFinder::FindResult DeviceFinder::tryStoredIp()
{
    juce::String accepted;
    return tryStoredIp (accepted);
}

DeviceFinder::FindResult DeviceFinder::tryStoredIp (juce::String& acceptedIp)
{
    const auto ip = target.get()->address;
    // No stored address means notFound without any probe.
    if (ip.isEmpty() || tcp == nullptr)
        return FindResult::notFound;

    tcp->setConnectedIp (ip);
    if (isDeviceReachable() != Reachability::reachable)
        return FindResult::notFound;

    const auto check = CheckRightDevice();
    if (check == DeviceCheck::rightDevice)
    {
        acceptedIp = ip;
        return FindResult::found;
    }
    // A device with another serial is left as it is: no log record and DEVICE_IP is not cleared.
    if (check == DeviceCheck::otherSerial)
        return FindResult::notFound;

    log (121, "Could load a ip and a device is answering but has not the right device name or serial number", 399);
    // DEVICE_IP is cleared only when not even a serial can be read from the answering device.
    if (! GetSerialFromDevice (ip).has_value())
        publishProperty (StateIds::DEVICE_IP, juce::String());
    return FindResult::notFound;
}

DeviceFinder::SearchResult DeviceFinder::searchWithBroadcast()
{
    juce::String chosen;
    return searchWithBroadcast (chosen);
}

DeviceFinder::SearchResult DeviceFinder::searchWithBroadcast (juce::String& chosenIp)
{
    if (broadcast == nullptr || tcp == nullptr)
        return SearchResult::nothingUsable;

    // The sweep's own results, copied before another sweep can reset them.
    Broadcast::DeviceListSnapshot found;
    // noInterface from the sweep becomes nothingUsable.
    if (broadcast->broadcastToAllInterfaces (found) != Broadcast::SweepResult::started)
        return SearchResult::nothingUsable;

    const int n = found.deviceCount;
    // A single device is made the connected address and published before the probe, so it stays
    // published even when unreachable. Its serial is published whatever serial is stored.
    if (n == 1)
    {
        const auto ip = found.ipList[0];
        tcp->setConnectedIp (ip);
        publishProperty (StateIds::DEVICE_IP, ip);
        if (probeThreeTimes (ip) != Reachability::reachable)
            return SearchResult::unreachable;

        const auto serial = GetSerialFromDevice (ip);
        if (! serial.has_value())
            return SearchResult::nothingUsable;
        publishProperty (StateIds::SERIAL, *serial);
        chosenIp = ip;
        return SearchResult::chosen;
    }

    if (n < 1)
        return SearchResult::noDevice;

    // The stored serial is read once for the whole loop.
    const auto stored = target.get()->serial;
    for (int i = 0; i < n; ++i)
    {
        const auto ip = found.ipList[i];
        // Entries with no address or no readable serial are skipped.
        if (ip.isEmpty())
            continue;
        const auto read = GetSerialFromDevice (ip);
        if (! read.has_value())
            continue;
        const auto& serial = *read;

        // The first device whose serial matches wins. With no stored serial, the first readable
        // one wins.
        if (stored.isEmpty() || serial == stored)
        {
            tcp->setConnectedIp (ip);
            publishProperty (StateIds::DEVICE_IP, ip);
            publishProperty (StateIds::SERIAL, serial);
            chosenIp = ip;
            return SearchResult::chosen;
        }

        juce::ValueTree item (StateIds::SERIAL_ARRAY_ITEM);
        item.setProperty (StateIds::SERIAL, serial, nullptr);
        juce::ValueTree serials (StateIds::SERIAL_ARRAY);
        serials.appendChild (item, nullptr);
        // Each mismatching serial is posted as its own SERIAL_ARRAY child holding one item, so
        // three mismatches make three children.
        appendChildToRoot (serials);
    }

    // The stored serial is read again here, so a serial claimed during the sweep changes which
    // result is returned.
    return target.get()->serial.isNotEmpty() ? SearchResult::severalNoneStoredSerial : SearchResult::severalNoneChosen;
}

DeviceFinder::FindResult DeviceFinder::findDevice()
{
    publishProperty (StateIds::SEARCHING_DEVICE_NUMBER, 1);

    // The address each half accepted is handed over directly: a posted DEVICE_IP may not have landed yet.
    juce::String address;
    // The address accepted by tryStoredIp comes back in address and is reused for the serial and
    // port queries below.
    if (tryStoredIp (address) == FindResult::found)
    {
        log (35, "Device gefunden ", 160);
        // The serial is read from the device again. If that fails, unreadSerialText is published
        // instead.
        publishProperty (StateIds::SERIAL, GetSerialFromDevice (address).value_or (unreadSerialText));
        publishProperty (StateIds::DEVICE_PORT, queryDevicePort (address).value_or (unknownPort));
        publishProperty (StateIds::DEVICE_FINDER, false);
        publishProperty (StateIds::CONNECTION, true);
        publishProperty (StateIds::DEVICE_CHECKER, false);
        publishProperty (StateIds::DEVICE_FINDER_RESULT, 1);
        publishProperty (StateIds::DEVICE_FINDER_SEARCHING, false);
        return FindResult::found;
    }

    const auto r = searchWithBroadcast (address);
    if (r == SearchResult::chosen)
    {
        log (35, " Mit Broadcast Device gefunden ", 183);
        publishProperty (StateIds::SERIAL, GetSerialFromDevice (address).value_or (unreadSerialText));
        publishProperty (StateIds::DEVICE_PORT, queryDevicePort (address).value_or (unknownPort));
        publishProperty (StateIds::DEVICE_FINDER, false);
        publishProperty (StateIds::CONNECTION, true);
        publishProperty (StateIds::DEVICE_FINDER_RESULT, 1);
        publishProperty (StateIds::DEVICE_FINDER_SEARCHING, false);
        return FindResult::found;
    }
    // Several devices with none chosen raise the wrong-serial alert and still return found.
    if (r == SearchResult::severalNoneChosen || r == SearchResult::severalNoneStoredSerial)
    {
        publishProperty (StateIds::SERIAL_ALERT_WRONG_SERIAL, true);
        publishProperty (StateIds::DEVICE_FINDER_RESULT, 1);
        publishProperty (StateIds::DEVICE_FINDER_SEARCHING, false);
        return FindResult::found;
    }
    if (r == SearchResult::noDevice)
    {
        publishProperty (StateIds::DEVICE_FINDER, false);
        publishProperty (StateIds::DEVICE_FINDER_RESULT, -1);
        publishProperty (StateIds::DEVICE_FINDER_SEARCHING, false);
        return FindResult::notFound;
    }

    // Covers nothingUsable and unreachable. One more sweep runs only for a server with more than
    // one plug-in, and its result is ignored.
    if (server.load() && pluginCount.load() > 1)
        searchWithBroadcast();
    publishProperty (StateIds::DEVICE_FINDER_SEARCHING, false);
    return FindResult::notFound;
}

//==============================================================================
// Runs where the tree is written, so the flags are current before any later read on any thread.
void DeviceFinder::refreshSessionFlags()
{
    // An absent property gives false and 0.
    server = (bool) state.getProperty (StateIds::SERVER, false);
    pluginCount = (int) state.getProperty (StateIds::PLUGIN_COUNT, 0);
}

void DeviceFinder::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != state)
        return;
    if (property == StateIds::SERVER || property == StateIds::PLUGIN_COUNT)
        refreshSessionFlags();
}

void DeviceFinder::valueTreeRedirected (juce::ValueTree&)
{
    // A redirected tree may hold other values, so both flags are read again.
    refreshSessionFlags();
}
} // namespace KOV
