#include "core/StateIds.h"
#include "network/LogFile.h"
#include "platform/Platform.h"

namespace KOV
{
namespace
{
bool isMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

const juce::String errorText ("Error");

// Discovery's own ports and the passive listen's port: never a stream port.
constexpr int passiveListenPort = 50004;

bool isReservedPort (int port)
{
    return port == Broadcast::localPort || port == Broadcast::devicePort || port == passiveListenPort;
}
} // namespace

DeviceFinder::DeviceFinder (TcpIp* tcpToUse, Broadcast* broadcastToUse, juce::ValueTree& stateToUse)
    : tcp (tcpToUse), broadcast (broadcastToUse), state (stateToUse)
{
    state.addListener (this);
    dnameArray = juce::ValueTree (StateIds::DNAME_ARRAY);
    if (auto old = state.getChildWithName (StateIds::DNAME_ARRAY); old.isValid())
        state.removeChild (old, nullptr);
    state.appendChild (dnameArray, nullptr);
    refreshMirror();
}

DeviceFinder::~DeviceFinder()
{
    state.removeListener (this);
}

//==============================================================================
void DeviceFinder::publishProperty (const juce::Identifier& name, const juce::var& value) const
{
    if (isMessageThread())
    {
        state.setProperty (name, value, nullptr);
        return;
    }
    juce::MessageManager::callAsync ([tree = readMirror().root, name, value]() mutable
    {
        if (tree.isValid())
            tree.setProperty (name, value, nullptr);
    });
}

void DeviceFinder::appendChildToRoot (juce::ValueTree child) const
{
    if (isMessageThread())
    {
        state.appendChild (child, nullptr);
        return;
    }
    juce::MessageManager::callAsync ([tree = readMirror().root, child]() mutable
    {
        if (tree.isValid())
            tree.appendChild (child, nullptr);
    });
}

void DeviceFinder::log (int code, const juce::String& message, int line) const
{
    writeToLogFile (code, message, __FILE__, line, readMirror().deviceName.toStdString());
}

//==============================================================================
juce::String DeviceFinder::GetSerialFromDevice (const juce::String& ip)
{
    if (tcp == nullptr)
        return errorText;

    const auto reply = tcp->getPage ("/dinfo", ip);
    if (reply == errorText)
        return errorText;

    const bool notFound = reply.indexOf ("Error 404") > 0;
    const bool tooShort = reply.length() < minimumDinfoLength;
    if (notFound || tooShort)
    {
        const int code = tcp->probePort ({});
        if (notFound)
            log (101, "Error in GetSerialFromDevice, find 404 " + juce::String (code), 80);
        if (tooShort)
            log (101, "Error in GetSerialFromDevice, length is " + juce::String (reply.length()) + " returned = " + reply
                          + " " + juce::String (code), 86);
        return errorText;
    }

    return readSerial (reply).value_or (errorText);
}

std::optional<juce::String> DeviceFinder::readSerial (const juce::String& reply)
{
    const juce::String marker ("SNR: \"");
    const int s = reply.indexOf (marker);
    if (s < 0)
        return std::nullopt;
    const int e = reply.indexOf (s + marker.length(), "\"");
    if (e < 0)
        return std::nullopt;
    return reply.substring (s + marker.length(), e);
}

int DeviceFinder::CheckRightDevice()
{
    if (tcp == nullptr)
        return -2;

    const auto ip = readMirror().deviceIp;
    if (tcp->sendGetRequest ("/dinfo", ip) < 0)
        return -2;
    // The reply of this thread's own request, whatever other threads are asking meanwhile.
    const auto reply = tcp->getLastReply();

    const bool notFound = reply.indexOf ("404") > 0;
    const bool tooShort = reply.length() < minimumDinfoLength;
    if (notFound || tooShort)
    {
        const int code = tcp->probePort ({});
        if (notFound)
            log (101, "Error in CheckRightDevice, find 404", 444);
        if (tooShort)
            log (101, "Error in CheckRightDevice, length is " + juce::String (reply.length()) + " returned = " + reply
                          + " " + juce::String (code), 452);
        return -1;
    }

    const auto m = readMirror();
    const bool nameMissing = m.deviceName.isNotEmpty() && ! reply.contains (m.deviceName);
    if (m.serial.isNotEmpty())
        return nameMissing ? -1 : (reply.contains (m.serial) ? 1 : 2);
    return nameMissing ? -1 : 1;
}

int DeviceFinder::queryDevicePort (const juce::String& ip)
{
    if (tcp == nullptr)
        return -1;

    int r = 0;
    {
        const juce::ScopedLock sl (portLock);
        r = tcp->sendGetRequest ("/info", ip);
    }
    if (r < 0)
    {
        publishProperty (StateIds::DEVICE_PORT, -1);
        return -1;
    }

    const auto info = readInfoPort (tcp->getLastReply());
    if (! info)
        return -1;
    if (info->hasText)
        publishProperty (StateIds::DEVICE_PORT, info->port);
    return info->port;
}

std::optional<DeviceFinder::InfoPort> DeviceFinder::readInfoPort (const juce::String& reply)
{
    if (reply.isNotEmpty() && reply.contains ("HTTP/1.1 500"))
        return std::nullopt;

    const int p = reply.indexOf ("port");
    if (p <= 0)
        return std::nullopt;

    const auto portText = reply.substring (p + 7, p + 12);
    const int port = Platform::atoiLike (portText);

    // The stream is bound to this port: a number that goes on past the five characters, one outside the UDP
    // range, or one of the protocol's own ports is no stream port, whatever the unit says.
    const bool numberGoesOn = juce::CharacterFunctions::isDigit (portText.getLastCharacter())
                              && p + 12 < reply.length() && juce::CharacterFunctions::isDigit (reply[p + 12]);
    if (numberGoesOn || port < 0 || port > 65535 || isReservedPort (port))
        return std::nullopt;

    return InfoPort { port, portText.isNotEmpty() };
}

int DeviceFinder::probeThreeTimes (const juce::String& ip)
{
    if (tcp == nullptr)
        return -1;
    for (int i = 0; i < 3; ++i)
    {
        if (tcp->probePort (ip) > 0)
            return 1;
        if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob(); job != nullptr && job->shouldExit())
            break;
    }
    return -1;
}

int DeviceFinder::isDeviceReachable()
{
    return probeThreeTimes ({});
}

//==============================================================================
int DeviceFinder::tryStoredIp()
{
    juce::String accepted;
    return tryStoredIp (accepted);
}

int DeviceFinder::tryStoredIp (juce::String& acceptedIp)
{
    const auto ip = readMirror().deviceIp;
    if (ip.isEmpty() || tcp == nullptr)
        return -1;

    tcp->setConnectedIp (ip);
    if (isDeviceReachable() < 1)
        return -1;

    const int r = CheckRightDevice();
    if (r == 1)
    {
        acceptedIp = ip;
        return 1;
    }
    if (r == 2)
        return -1;

    log (121, "Could load a ip and a device is answering but has not the right device name or serial number", 399);
    if (GetSerialFromDevice (ip) == errorText)
        publishProperty (StateIds::DEVICE_IP, juce::String());
    return -1;
}

int DeviceFinder::searchWithBroadcast()
{
    juce::String chosen;
    return searchWithBroadcast (chosen);
}

int DeviceFinder::searchWithBroadcast (juce::String& chosenIp)
{
    if (broadcast == nullptr || tcp == nullptr)
        return -1;

    // The sweep's own results, copied before another sweep can reset them.
    Broadcast::DeviceListSnapshot found;
    if (broadcast->broadcastToAllInterfaces (found) < 1)
        return -1;

    const int n = found.deviceCount;
    if (n == 1)
    {
        const auto ip = found.ipList[0];
        tcp->setConnectedIp (ip);
        publishProperty (StateIds::DEVICE_IP, ip);
        if (probeThreeTimes (ip) < 1)
            return -2;

        const auto serial = GetSerialFromDevice (ip);
        if (serial == errorText)
            return -1;
        publishProperty (StateIds::SERIAL, serial);
        chosenIp = ip;
        return 1;
    }

    if (n < 1)
        return -10;

    const auto stored = readMirror().serial;
    for (int i = 0; i < n; ++i)
    {
        const auto ip = found.ipList[i];
        if (ip.isEmpty())
            continue;
        const auto serial = GetSerialFromDevice (ip);
        if (serial == errorText)
            continue;

        if (stored.isEmpty() || serial == stored)
        {
            tcp->setConnectedIp (ip);
            publishProperty (StateIds::DEVICE_IP, ip);
            publishProperty (StateIds::SERIAL, serial);
            chosenIp = ip;
            return 1;
        }

        juce::ValueTree item (StateIds::SERIAL_ARRAY_ITEM);
        item.setProperty (StateIds::SERIAL, serial, nullptr);
        juce::ValueTree serials (StateIds::SERIAL_ARRAY);
        serials.appendChild (item, nullptr);
        appendChildToRoot (serials);
    }

    return readMirror().serial.isNotEmpty() ? 12 : 10;
}

int DeviceFinder::findDevice()
{
    publishProperty (StateIds::SEARCHING_DEVICE_NUMBER, 1);

    // The address each half accepted is handed over directly: a posted DEVICE_IP may not have landed yet.
    juce::String address;
    if (tryStoredIp (address) >= 1)
    {
        log (35, "Device gefunden ", 160);
        publishProperty (StateIds::SERIAL, GetSerialFromDevice (address));
        publishProperty (StateIds::DEVICE_PORT, queryDevicePort (address));
        publishProperty (StateIds::DEVICE_FINDER, false);
        publishProperty (StateIds::CONNECTION, true);
        publishProperty (StateIds::DEVICE_CHECKER, false);
        publishProperty (StateIds::DEVICE_FINDER_RESULT, 1);
        publishProperty (StateIds::DEVICE_FINDER_SEARCHING, false);
        return 1;
    }

    const int r = searchWithBroadcast (address);
    if (r == 1)
    {
        log (35, " Mit Broadcast Device gefunden ", 183);
        publishProperty (StateIds::SERIAL, GetSerialFromDevice (address));
        publishProperty (StateIds::DEVICE_PORT, queryDevicePort (address));
        publishProperty (StateIds::DEVICE_FINDER, false);
        publishProperty (StateIds::CONNECTION, true);
        publishProperty (StateIds::DEVICE_FINDER_RESULT, 1);
        publishProperty (StateIds::DEVICE_FINDER_SEARCHING, false);
        return 1;
    }
    if (r == 10 || r == 12)
    {
        publishProperty (StateIds::SERIAL_ALERT_WRONG_SERIAL, true);
        publishProperty (StateIds::DEVICE_FINDER_RESULT, 1);
        publishProperty (StateIds::DEVICE_FINDER_SEARCHING, false);
        return 1;
    }
    if (r == -10)
    {
        publishProperty (StateIds::DEVICE_FINDER, false);
        publishProperty (StateIds::DEVICE_FINDER_RESULT, -1);
        publishProperty (StateIds::DEVICE_FINDER_SEARCHING, false);
        return -1;
    }

    const auto m = readMirror();
    if (m.server && m.pluginCount > 1)
        searchWithBroadcast();
    publishProperty (StateIds::DEVICE_FINDER_SEARCHING, false);
    return -1;
}

//==============================================================================
DeviceFinder::RootMirror DeviceFinder::readMirror() const
{
    const std::lock_guard<std::mutex> lock (mirrorLock);
    return mirror;
}

// Runs on the thread that wrote the tree, so the copy is current before any later read on any thread.
void DeviceFinder::refreshMirror()
{
    RootMirror m;
    m.root = state;
    m.deviceIp = state.getProperty (StateIds::DEVICE_IP).toString();
    m.deviceName = state.getProperty (StateIds::DEVICE_NAME).toString();
    m.serial = state.getProperty (StateIds::SERIAL).toString();
    m.server = (bool) state.getProperty (StateIds::SERVER, false);
    m.pluginCount = (int) state.getProperty (StateIds::PLUGIN_COUNT, 0);

    const std::lock_guard<std::mutex> lock (mirrorLock);
    mirror = std::move (m);
}

void DeviceFinder::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != state)
        return;
    if (property == StateIds::DEVICE_IP || property == StateIds::DEVICE_NAME || property == StateIds::SERIAL
        || property == StateIds::SERVER || property == StateIds::PLUGIN_COUNT)
        refreshMirror();
}

void DeviceFinder::valueTreeRedirected (juce::ValueTree&)
{
    refreshMirror();
}
} // namespace KOV
