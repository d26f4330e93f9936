#include "core/DeviceListTree.h"
#include "core/StateIds.h"
#include "network/LogFile.h"
#include "platform/NetworkInterfaces.h"
#include "platform/UdpSocket.h"

#include <cstdlib>
#include <cstring>
#include <thread>

namespace KOV
{
namespace
{
constexpr int startLogLine = 64;
constexpr int endLogLine = 339;
// How often a wait looks whether its job has been told to stop.
constexpr int waitSliceMs = 50;

bool isMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

// An adapter's dotted address read part by part with atol, as the address table's rows are compared.
juce::uint32 adapterAddressValue (const juce::String& dotted)
{
    const auto parts = juce::StringArray::fromTokens (dotted, ".", {});
    juce::uint32 value = 0;
    for (int i = 0; i < juce::jmin (4, parts.size()); ++i)
        value |= ((juce::uint32) std::atol (parts[i].toRawUTF8()) & 0xffu) << (24 - 8 * i);
    return value;
}

// Replies come from anyone: the text is read as UTF-8 when it is valid UTF-8.
juce::String replyText (const char* data, int numBytes)
{
    const auto length = (int) ::strnlen (data, (size_t) numBytes);
    if (juce::CharPointer_UTF8::isValidString (data, length))
        return juce::String::fromUTF8 (data, length);

    // Anything else byte by byte (Latin-1), so that positions still count one character per byte.
    juce::String text;
    text.preallocateBytes ((size_t) length * 2 + 1);
    for (int i = 0; i < length; ++i)
        text += juce::String::charToString ((juce::juce_wchar) (juce::uint8) data[i]);
    return text;
}
} // namespace

Broadcast::Broadcast (const juce::String& name, juce::ValueTree& stateToUse)
    : state (&stateToUse), deviceName (name)
{
    deviceIpList = juce::ValueTree (StateIds::DEVICE_IP_LIST);
    // Made here, so that pool threads only ever read the weak-reference master.
    masterReference.getSharedPointer (this);

    state->addListener (this);
    for (int i = 0; i < 5; ++i)
        serialList.add ({});
    if (state->isValid())
        state->appendChild (deviceIpList, nullptr);
    refreshMirrors();
}

Broadcast::~Broadcast()
{
    state->removeListener (this);
    // Queued exchanges go unrun; a running one sees its job told to stop within a wait slice.
    pool.removeAllJobs (true, poolWaitOnDestructionMs);
    masterReference.clear();
}

int Broadcast::broadcastToAllInterfaces()
{
    return sweep (nullptr);
}

int Broadcast::broadcastToAllInterfaces (DeviceListSnapshot& results)
{
    return sweep (&results);
}

int Broadcast::sweep (DeviceListSnapshot* results)
{
    const std::lock_guard<std::mutex> oneSweepAtATime (sweepLock);

    writeToLogFile (1, "Start Broadcast To All Interfaces", __FILE__, startLogLine, deviceName.toStdString());
    abortFlag = false;

    if (treeIsValid())
        publishPropertyAsync (StateIds::BROADCAST, true);

    {
        const juce::ScopedLock sl (listLock);
        deviceCount = 0;
    }
    if (treeIsValid())
        publishPropertyAsync (StateIds::DEVICE_COUNT, 0);

    const auto table = Platform::NetworkInterfaces::read();

    std::vector<juce::uint32> targets;
    if (table.addressTableRead && table.adapterListRead)
    {
        std::vector<juce::uint32> adapterAddresses;
        for (const auto& a : table.adapterAddresses)
            adapterAddresses.push_back (adapterAddressValue (a));

        for (const auto& row : table.addressRows)
        {
            if (std::find (adapterAddresses.begin(), adapterAddresses.end(), row.address) == adapterAddresses.end())
                continue;
            auto target = row.address & row.mask;
            if (row.hasBroadcast)
                target |= ~row.mask;
            targets.push_back (target);
        }
    }

    if (targets.empty())
    {
        publishListSnapshotAsync();
        if (treeIsValid())
            publishPropertyAsync (StateIds::BROADCAST, false);
        if (results != nullptr)
            *results = getDeviceListSnapshot();
        return -1;
    }

    auto pendingJobs = std::make_shared<std::atomic<int>> ((int) targets.size());
    auto answeredJobs = std::make_shared<std::atomic<int>> (0);

    for (const auto target : targets)
    {
        pool.addJob (new BroadcastJob (*this, target, [this, pendingJobs, answeredJobs] (bool ok, const juce::String&, const juce::String&)
        {
            if (ok)
            {
                ++*answeredJobs;
                if (treeIsValid())
                    publishPropertyAsync (StateIds::CONNECTION, 1);
            }
            if (--*pendingJobs == 0)
            {
                if (answeredJobs->load() > 0)
                    publishListSnapshotAsync();
                publishPropertyAsync (StateIds::BROADCAST, false);
            }
        }), true);
    }

    while (pendingJobs->load() > 0 && ! shouldStopWaiting())
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    writeToLogFile (1, "Ended Broadcast To All Interfaces", __FILE__, endLogLine, deviceName.toStdString());
    if (results != nullptr)
        *results = getDeviceListSnapshot();
    return 1;
}

bool Broadcast::shouldStopWaiting() const
{
    if (abortFlag.load())
        return true;
    // A sweep run by a pool job that is being removed (the processor shutting down) stops waiting too.
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}

int Broadcast::waitForReply (Platform::UdpSocket& socket, int timeoutMs)
{
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        if (job != nullptr && job->shouldExit())
            return 0;
        const auto left = (int) (deadline - juce::Time::getMillisecondCounterHiRes());
        if (left <= 0)
            return 0;
        const int r = socket.waitUntilReadable (juce::jmin (left, waitSliceMs));
        if (r != 0)
            return r;
    }
}

int Broadcast::sendDiscovery (juce::uint32 target)
{
    auto end = [this] (int code)
    {
        publishPropertyAsync (StateIds::BROADCAST, false);
        return code;
    };

    Platform::UdpSocket socket;
    if (! socket.open() || ! socket.setBroadcast())
        return end (10);
    socket.setReuseAddress();
    if (! socket.bindAnyAddress (localPort))
        return end (10);

    socket.sendTo (target, devicePort, discoveryText, (int) std::strlen (discoveryText));
    const auto sentAt = juce::Time::getMillisecondCounterHiRes();

    if (waitForReply (socket, firstReplyWaitMs) != 1)
        return end (-6);

    for (;;)
    {
        // A stream of replies would otherwise hold the exchange open for ever.
        const auto left = maxExchangeMs - (int) (juce::Time::getMillisecondCounterHiRes() - sentAt);
        if (left <= 0 || waitForReply (socket, juce::jmin (nextReplyWaitMs, left)) != 1)
            return end (1);

        char buffer[readBytes + 1] = {};
        juce::String sender;
        const int n = socket.receiveFrom (buffer, readBytes, sender);
        if (n < 0)
            return end (-5);
        handleReply (buffer, n, sender);
    }
}

std::optional<juce::String> Broadcast::serialFromReply (const char* data, int numBytes, const juce::String& name)
{
    const auto text = replyText (data, numBytes);
    if (! text.contains (name))
        return std::nullopt;
    const int colon = text.indexOfChar (':');
    return text.substring (juce::jmax (0, colon + 3), colon + 13);
}

void Broadcast::handleReply (const char* data, int numBytes, const juce::String& senderIp)
{
    const auto found = serialFromReply (data, numBytes, deviceName);
    if (! found)
        return;
    const auto serial = *found;

    const juce::ScopedLock sl (listLock);
    lastSerial = serial;

    for (int j = 0; j < deviceCount; ++j)
        if (ipList[j] == senderIp && serialList[j] == serial)
            return;

    if (deviceCount >= maxDevicesPerSweep)
        return;

    if (storedSerial().isEmpty())
    {
        publishPropertyAsync (StateIds::SERIAL, serial);
        foundIp = senderIp;
        // The write may still be on its way to the tree; a later reply must not overtake it.
        const std::lock_guard<std::mutex> lock (mirrorLock);
        serialMirror = serial;
    }

    if (deviceCount < ipList.size())
        ipList.set (deviceCount, senderIp);
    else
        ipList.add (senderIp);
    if (deviceCount < serialList.size())
        serialList.set (deviceCount, serial);
    else
        serialList.add (serial);

    ++deviceCount;
    publishPropertyAsync (StateIds::DEVICE_COUNT, deviceCount);
}

Broadcast::DeviceListSnapshot Broadcast::getDeviceListSnapshot() const
{
    const juce::ScopedLock sl (listLock);
    DeviceListSnapshot s;
    s.deviceCount = deviceCount;
    s.foundIp = foundIp;
    for (int i = 0; i < deviceCount; ++i)
    {
        s.ipList.add (ipList[i]);
        s.serialList.add (serialList[i]);
    }
    return s;
}

void Broadcast::publishPropertyAsync (const juce::Identifier& id, const juce::var& value)
{
    if (isMessageThread())
    {
        if (state->isValid())
            state->setProperty (id, value, nullptr);
        return;
    }

    juce::MessageManager::callAsync ([tree = rootHandle(), id, value]() mutable
    {
        if (tree.isValid())
            tree.setProperty (id, value, nullptr);
    });
}

void Broadcast::publishListSnapshotAsync()
{
    juce::Array<std::pair<juce::String, juce::String>> pairs;
    {
        const juce::ScopedLock sl (listLock);
        for (int i = 0; i < deviceCount; ++i)
            pairs.add ({ ipList[i], serialList[i] });
    }

    juce::WeakReference<Broadcast> self (this);
    juce::MessageManager::callAsync ([self, pairs]
    {
        if (auto* b = self.get())
            b->applySnapshot (pairs);
    });
}

// On the message thread. The list goes to the live tree's DEVICE_IP_LIST, also after a preset load has
// replaced the tree (the load carries the list over).
void Broadcast::applySnapshot (const juce::Array<std::pair<juce::String, juce::String>>& pairs)
{
    if (! state->isValid())
        return;

    deviceIpList = KOV::writeDeviceList (*state, pairs);
}

void Broadcast::refreshMirrors()
{
    const auto root = *state;
    const auto serial = root.getProperty (StateIds::SERIAL).toString();
    const std::lock_guard<std::mutex> lock (mirrorLock);
    rootMirror = root;
    serialMirror = serial;
}

juce::ValueTree Broadcast::rootHandle() const
{
    const std::lock_guard<std::mutex> lock (mirrorLock);
    return rootMirror;
}

juce::String Broadcast::storedSerial() const
{
    const std::lock_guard<std::mutex> lock (mirrorLock);
    return serialMirror;
}

bool Broadcast::treeIsValid() const
{
    const std::lock_guard<std::mutex> lock (mirrorLock);
    return rootMirror.isValid();
}

void Broadcast::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != *state)
        return;
    if (property == StateIds::TCP_QUIT)
        publishPropertyAsync (StateIds::BROADCAST_DOWN, true);
    else if (property == StateIds::SERIAL)
        refreshMirrors();
}

void Broadcast::valueTreeRedirected (juce::ValueTree&)
{
    refreshMirrors();
}

Broadcast::BroadcastJob::BroadcastJob (Broadcast& o, juce::uint32 t, Completion done)
    : juce::ThreadPoolJob ("Broadcast Task"), owner (o), target (t), onDone (std::move (done))
{
}

juce::ThreadPoolJob::JobStatus Broadcast::BroadcastJob::runJob()
{
    {
        const juce::ScopedLock sl (owner.listLock);
        owner.lastSerial = {};
    }

    const bool ok = owner.sendDiscovery (target) == 1;

    juce::String ip, serial;
    {
        const juce::ScopedLock sl (owner.listLock);
        ip = owner.foundIp;
        serial = owner.lastSerial;
    }

    if (onDone)
    {
        if (ok)
            onDone (true, ip, serial);
        else
            onDone (false, {}, {});
    }
    return jobHasFinished;
}
} // namespace KOV
