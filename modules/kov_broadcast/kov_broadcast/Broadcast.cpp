/*
 * Finds devices by UDP broadcast. sweep reads the interface table and derives one broadcast target
 * per address row that an adapter lists. It queues one BroadcastJob per target on the object's
 * pool lane, then polls until every job has ended. Each job runs sendDiscovery; each readable
 * reply goes to handleReply, which extracts the serial and stores new (address, serial) pairs.
 * listLock guards the lists, the count, lastSerial, foundIp and the claim fields. Worker threads
 * never write the state tree: every tree write is posted through callOnMessageThread. sweepLock
 * keeps sweeps of one object from overlapping.
 */
#include "state/MessageThreadCall.h"
#include "state/StateIds.h"
#include "state/StateTree.h"
#include "network/LogFile.h"
#include "platform/NetworkInterfaces.h"
#include "platform/UdpSocket.h"
#include "platform/WorkerPool.h"

#include <cstdlib>
#include <cstring>

namespace KOV
{
namespace
{
// Passed as the line numbers of the sweep's start and end log records.
constexpr int startLogLine = 64;
constexpr int endLogLine = 339;
// How often a sweep looks whether its exchanges have all ended.
constexpr int sweepPollMs = 5;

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
    // The text ends at the first zero byte or at numBytes, whichever comes first.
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
    JUCE_ASSERT_MESSAGE_THREAD
    deviceIpList = juce::ValueTree (StateIds::DEVICE_IP_LIST);
    // Made here, so that pool threads only ever read the weak-reference master.
    masterReference.getSharedPointer (this);

    state->addListener (this);
    // serialList starts with five empty entries and ipList with none. handleReply overwrites
    // entries by index and appends past the end.
    for (int i = 0; i < 5; ++i)
        serialList.add ({});
    if (state->isValid())
        state->appendChild (deviceIpList, nullptr);
}

Broadcast::~Broadcast()
{
    // Removing the listener first means no tree callback can arrive while the pool drains.
    state->removeListener (this);
    // Queued exchanges go unrun; a running one sees its job told to stop within a wait slice.
    pool.removeAllJobs (true, poolWaitOnDestructionMs);
    // Weak references taken from this master read null from here on.
    masterReference.clear();
}

Broadcast::SweepResult Broadcast::broadcastToAllInterfaces()
{
    return sweep (nullptr);
}

Broadcast::SweepResult Broadcast::broadcastToAllInterfaces (DeviceListSnapshot& results)
{
    return sweep (&results);
}

Broadcast::SweepResult Broadcast::sweep (DeviceListSnapshot* results)
{
    // A second caller blocks here until the first sweep has copied its results and returned.
    const std::lock_guard<std::mutex> oneSweepAtATime (sweepLock);

    writeToLogFile (1, "Start Broadcast To All Interfaces", __FILE__, startLogLine, deviceName.toStdString());
    // Clearing the flag here means an abort set before this sweep started does not cut it short.
    abortFlag = false;

    publishPropertyAsync (StateIds::BROADCAST, true);

    {
        const juce::ScopedLock sl (listLock);
        // Only the count is reset. Entries from earlier sweeps stay in the lists and are
        // overwritten by index.
        deviceCount = 0;
    }
    publishPropertyAsync (StateIds::DEVICE_COUNT, 0);

    const auto table = Platform::NetworkInterfaces::read();

    std::vector<juce::uint32> targets;
    // Unless both tables were read, no target is built and the sweep ends with noInterface.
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
        // With the count reset to 0, this posts an empty device list.
        publishListSnapshotAsync();
        publishPropertyAsync (StateIds::BROADCAST, false);
        if (results != nullptr)
            *results = getDeviceListSnapshot();
        return SweepResult::noInterface;
    }

    // The counters are shared with every completion, so they outlive this call when an abort ends
    // the wait early.
    auto pendingJobs = std::make_shared<std::atomic<int>> ((int) targets.size());
    auto answeredJobs = std::make_shared<std::atomic<int>> (0);

    for (const auto target : targets)
    {
        auto job = std::make_shared<BroadcastJob> (*this, target, [this, pendingJobs, answeredJobs] (bool ok, const juce::String&, const juce::String&)
        {
            if (ok)
            {
                ++*answeredJobs;
                publishPropertyAsync (StateIds::CONNECTION, 1);
            }
            // Only the last job to finish publishes. It replaces the tree's list only when some
            // exchange got a reply, so a sweep with no answers leaves the earlier list in place.
            if (--*pendingJobs == 0)
            {
                if (answeredJobs->load() > 0)
                    publishListSnapshotAsync();
                publishPropertyAsync (StateIds::BROADCAST, false);
            }
        });
        pool.addJob ([job] { job->run(); });
    }

    const auto& stop = WorkerPool::currentStopSignal();
    // Polls every 5 ms. It ends when all jobs are done, abortFlag is set, or the calling pool job
    // is told to stop. The result is started in every case.
    while (pendingJobs->load() > 0 && ! abortFlag.load() && ! stop.sleepFor (sweepPollMs)) {}

    writeToLogFile (1, "Ended Broadcast To All Interfaces", __FILE__, endLogLine, deviceName.toStdString());
    // Copied while sweepLock is still held, so no later sweep can have reset the count first.
    if (results != nullptr)
        *results = getDeviceListSnapshot();
    return SweepResult::started;
}

bool Broadcast::waitForReply (Platform::UdpSocket& socket, int timeoutMs)
{
    return socket.waitUntilReadable (timeoutMs, WorkerPool::currentStopSignal()) == StopSignal::Wait::ready;
}

Broadcast::ExchangeResult Broadcast::sendDiscovery (juce::uint32 targetAddress)
{
    // Every return path posts BROADCAST false, even while other targets' jobs are still queued.
    auto end = [this] (ExchangeResult result)
    {
        publishPropertyAsync (StateIds::BROADCAST, false);
        return result;
    };

    Platform::UdpSocket socket;
    if (! socket.open() || ! socket.setBroadcast())
        return end (ExchangeResult::noSocket);
    socket.setReuseAddress();
    if (! socket.bindAnyAddress (localPort))
        return end (ExchangeResult::noSocket);

    socket.sendTo (targetAddress, devicePort, discoveryText, (int) std::strlen (discoveryText));
    const auto sentAt = juce::Time::getMillisecondCounterHiRes();

    // Nothing readable within 1000 ms gives noReply. Once a datagram has arrived, the exchange
    // ends as replied however it finishes by timeout.
    if (! waitForReply (socket, firstReplyWaitMs))
        return end (ExchangeResult::noReply);

    for (;;)
    {
        // A stream of replies would otherwise hold the exchange open for ever.
        const auto left = maxExchangeMs - (int) (juce::Time::getMillisecondCounterHiRes() - sentAt);
        if (left <= 0 || ! waitForReply (socket, juce::jmin (nextReplyWaitMs, left)))
            return end (ExchangeResult::replied);

        // The extra zeroed byte keeps even a 511-byte datagram zero-terminated for replyText.
        char buffer[readBytes + 1] = {};
        juce::String sender;
        const int n = socket.receiveFrom (buffer, readBytes, sender);
        if (n < 0)
            return end (ExchangeResult::readFailed);
        handleReply (buffer, n, sender);
    }
}

std::optional<juce::String> Broadcast::serialFromReply (const char* data, int numBytes, const juce::String& name)
{
    const auto text = replyText (data, numBytes);
    if (! text.contains (name))
        return std::nullopt;
    // If the reply has no colon, colon is -1 and the serial is characters 2 to 11. A colon at
    // index 4 gives characters 7 to 16. substring clamps the end to the text's length.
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
    // lastSerial is set before the duplicate check, so a repeated reply still updates it.
    lastSerial = serial;

    // A pair is a duplicate only when both the address and the serial match; the same address with
    // another serial is added.
    for (int j = 0; j < deviceCount; ++j)
        if (ipList[j] == senderIp && serialList[j] == serial)
            return;

    if (deviceCount >= maxDevicesPerSweep)
        return;

    // Only the first reply while no serial is stored (counting a claim still on its way) claims
    // its serial. It also records foundIp.
    if (storedSerial().isEmpty())
    {
        serialBeforeClaim = target.get()->serial;
        serialOnItsWay = serial;
        foundIp = senderIp;
        publishClaimedSerialAsync (serial);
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
    // The publish only queues the write, so holding listLock here cannot block the message
    // thread's work.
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
    callOnMessageThread (*this, [id, value] (Broadcast& self)
    {
        if (self.state->isValid())
            self.state->setProperty (id, value, nullptr);
    });
}

void Broadcast::publishListSnapshotAsync()
{
    // The pairs are copied under the lock and then posted by value, so the message thread needs no
    // lock to apply them.
    juce::Array<std::pair<juce::String, juce::String>> pairs;
    {
        const juce::ScopedLock sl (listLock);
        for (int i = 0; i < deviceCount; ++i)
            pairs.add ({ ipList[i], serialList[i] });
    }

    callOnMessageThread (*this, [pairs] (Broadcast& self) { self.applySnapshot (pairs); });
}

// On the message thread. The list goes to the live tree's DEVICE_IP_LIST, also after a preset load has
// replaced the tree (the load carries the list over).
void Broadcast::applySnapshot (const juce::Array<std::pair<juce::String, juce::String>>& pairs)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! state->isValid())
        return;

    // Keeps whatever node writeDeviceList returns as this object's list node.
    deviceIpList = KOV::writeDeviceList (*state, pairs);
}

// The write of a serial this object has claimed. Once it has landed the tree's SERIAL is what counts, also when
// it goes back to its earlier value before the next reply.
void Broadcast::publishClaimedSerialAsync (const juce::String& serial)
{
    callOnMessageThread (*this, [serial] (Broadcast& self)
    {
        if (self.state->isValid())
            self.state->setProperty (StateIds::SERIAL, serial, nullptr);
        const juce::ScopedLock sl (self.listLock);
        // Cleared only if no newer claim has replaced this one in the meantime.
        if (self.serialOnItsWay == serial)
            self.serialOnItsWay = {};
    });
}

// Called with listLock held. A serial this object has published counts until its write has landed, or until the
// tree's SERIAL changes first (another write has overtaken it).
juce::String Broadcast::storedSerial()
{
    // Suppose SERIAL is empty and serial X is claimed, so serialBeforeClaim is empty and
    // serialOnItsWay is X. Before the write lands, stored is still empty, so X is returned and no
    // second claim happens. Once SERIAL becomes X, or another writer sets Y, the claim is dropped
    // and the tree's value is returned.
    const auto stored = target.get()->serial;
    if (serialOnItsWay.isNotEmpty() && stored == serialBeforeClaim)
        return serialOnItsWay;
    serialOnItsWay = {};
    return stored;
}

void Broadcast::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != *state)
        return;
    // Any change to TCP_QUIT, whatever its value, posts BROADCAST_DOWN true.
    if (property == StateIds::TCP_QUIT)
        publishPropertyAsync (StateIds::BROADCAST_DOWN, true);
}

void Broadcast::valueTreeRedirected (juce::ValueTree&)
{
}

Broadcast::BroadcastJob::BroadcastJob (Broadcast& o, juce::uint32 t, Completion done)
    : owner (o), target (t), onDone (std::move (done))
{
}

void Broadcast::BroadcastJob::run()
{
    {
        const juce::ScopedLock sl (owner.listLock);
        // Cleared so that the serial read after the exchange comes from this exchange's replies.
        owner.lastSerial = {};
    }

    const bool ok = owner.sendDiscovery (target) == ExchangeResult::replied;

    juce::String ip, serial;
    {
        const juce::ScopedLock sl (owner.listLock);
        // foundIp changes only when a reply claims a serial, so it can be empty or left over from
        // an earlier exchange.
        ip = owner.foundIp;
        serial = owner.lastSerial;
    }

    if (onDone)
    {
        // A failed exchange passes empty strings whatever the shared fields hold.
        if (ok)
            onDone (true, ip, serial);
        else
            onDone (false, {}, {});
    }
}
} // namespace KOV
