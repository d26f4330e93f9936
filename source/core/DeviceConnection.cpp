#include "core/DeviceConnection.h"

#include "core/ControlPath.h"
#include "core/HeldDevice.h"
#include "core/HostStateSnapshot.h"
#include "network/PassiveListen.h"
#include "network/UDPReceiver.h"
#include "platform/MessageThreadCall.h"
#include "state/StateIds.h"
#include "state/StateTree.h"

#include <kov_broadcast/kov_broadcast.h>
#include <kov_device_finder/kov_device_finder.h>
#include <kov_tcp_ip/kov_tcp_ip.h>

#include <optional>

namespace KOV
{
DeviceConnection::DeviceConnection (juce::AudioProcessorValueTreeState& state, ControlPath& path, HeldDevice& h,
                                    HostStateSnapshot& saved, Environment e)
    : apvts (state), controlPath (path), held (h), savedState (saved), env (std::move (e))
{
    // Made here, so that pool threads and posted calls only ever read it.
    masterReference.getSharedPointer (this);

    const auto deviceName = apvts.state[StateIds::DEVICE_NAME].toString();
    broadcast = std::make_unique<Broadcast> (deviceName, apvts.state);
    tcpIp = std::make_unique<TcpIp> (deviceName, apvts.state);
    deviceFinder = std::make_unique<DeviceFinder> (tcpIp.get(), broadcast.get(), apvts.state);
    udpReceiver = std::make_unique<UDPReceiver> (apvts);
}

DeviceConnection::~DeviceConnection()
{
    stopJobs();
    releaseNetworking();
    masterReference.clear();
}

void DeviceConnection::stopJobs()
{
    shuttingDown = true;
    if (broadcast != nullptr)
        broadcast->abortFlag = true;
    // Raises the running jobs' stop signals: every exchange, probe and wait in them ends at once, and each job
    // then finds shuttingDown and returns. Waited for to the end, as they use the networking objects deleted below.
    pool.removeAllJobs (true, -1);
    udpReceiver.reset();
}

void DeviceConnection::releaseNetworking()
{
    tcpIp.reset();
    broadcast.reset();
    deviceFinder.reset();
}

//==============================================================================
void DeviceConnection::timerTick()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (shuttingDown || bypassActive)
        return;

    readyToConnect = true;
    const auto now = juce::Time::currentTimeMillis();

    if (isConnectedToHeldDevice())
    {
        if (phase == SearchPhase::idle && ! sweepInProgress && now - lastSweepMs >= sweepIntervalMs + sweepJitterMs)
        {
            lastSweepMs = now;
            sweepJitterMs = juce::Random::getSystemRandom().nextInt (sweepJitterRangeMs);
            runDiscoverySweep();
        }
    }
    else
    {
        startSpacedReconnect (now);
    }
}

void DeviceConnection::startSpacedReconnect (juce::int64 now)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Only a reconnection that started holds the next one back: one that the gates stopped (an instance whose
    // editor had not been opened yet) sent nothing, and would make the first real one wait out the spacing.
    if (phase == SearchPhase::idle && ! sweepInProgress && now - lastReconnectMs > reconnectSpacingMs - 1)
    {
        if (kickReconnect())
            lastReconnectMs = now;
    }
}

void DeviceConnection::setEditorCreated()
{
    if (editorCreated.exchange (true))
        return;

    // As the timer would at its next tick, but now: instances whose editors open one after another listen side by
    // side instead of each waiting for a tick.
    callOnMessageThread (*this, [] (DeviceConnection& c)
    {
        // Before the first tick nothing starts, as before; connected, the timer's sweeps keep the list fresh.
        if (! c.shuttingDown && ! c.bypassActive && c.readyToConnect && ! c.isConnectedToHeldDevice())
            c.startSpacedReconnect (juce::Time::currentTimeMillis());
    });
}

bool DeviceConnection::isConnectedToHeldDevice() const
{
    // Connected to a device other than the held one: reconnections go on (they ask the user) instead of sweeps.
    return (bool) apvts.state[StateIds::CONNECTION] && ! controlPath.isOtherDeviceInState();
}

void DeviceConnection::treePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    using namespace StateIds;

    if (property == BROADCAST)
    {
        // A broadcast sweep has ended its first exchange: the device may have a new stream port.
        if (! (bool) tree[BROADCAST])
        {
            const auto address = apvts.state[DEVICE_IP].toString();
            if (address.isNotEmpty())
                queryDevicePortInBackground (address);
        }
    }
    else if (property == DEVICE_IP)
    {
        const auto address = tree[DEVICE_IP].toString();
        if (phase != SearchPhase::connecting && ! tree.getParent().hasType (DEVICE_IP_LIST) && ! address.trim().isEmpty())
        {
            tcpIp->setConnectedIp (address);
            kickReconnect();
        }
    }
    else if (property == UDP_CONNECTED)
    {
        onStreamStateChanged();
    }
}

void DeviceConnection::applyBypassChange (bool bypassed)
{
    callOnMessageThread (*this, [bypassed] (DeviceConnection& c)
    {
        if (! c.shuttingDown)
            c.applyBypassChangeHere (bypassed);
    });
}

void DeviceConnection::applyBypassChangeHere (bool bypassed)
{
    if (bypassActive.exchange (bypassed) == bypassed)
        return;

    auto root = apvts.state;
    if (bypassed)
    {
        // No device while bypassed: a choice still being probed would bring one back.
        dropDeviceChoice();
        const HostStateSnapshot::ScopedChange change (&savedState);
        held.holdSerialIfNone (root.getProperty (StateIds::SERIAL).toString());
        setArbitrationReason (this, {});
        clearDeviceTarget (root, SearchAfterClear::no);
    }
    else
    {
        setArbitrationReason (this, {});
        lastReconnectMs = 0;
        kickReconnect();
    }
}

//==============================================================================
// Device selection and connection state.

void DeviceConnection::clearDeviceSelection()
{
    JUCE_ASSERT_MESSAGE_THREAD
    clearDeviceTarget (apvts.state, SearchAfterClear::no);
}

void DeviceConnection::forgetDeviceAndRescan()
{
    JUCE_ASSERT_MESSAGE_THREAD

    lastReconnectMs = 0;
    // A search that is still running goes on beside nothing: its result would be judged against what the new search
    // connects to (and could ask about a unit that search did not take). It is superseded and ends without a
    // decision; the new search starts when it has.
    ++searchGeneration;
    // A choice still being probed is overtaken as well: the user asked for a search now.
    dropDeviceChoice();
    clearDeviceTarget (apvts.state, SearchAfterClear::yes);
    kickReconnect();
}

void DeviceConnection::restartSearch()
{
    JUCE_ASSERT_MESSAGE_THREAD

    enterPhase (SearchPhase::idle);
    if (! shuttingDown)
        kickReconnect();
}

void DeviceConnection::selectDevice (const juce::String& ip, const std::optional<juce::String>& listedSerial,
                                     FrontPanelSession::ChoiceCallback onProbed)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (ip.isEmpty())
        return;

    // Up to 5 s for an address where nothing answers: on the pool, so that the host's window goes on. The
    // result comes back by its id: a choice replaced or dropped meanwhile does nothing, and has left nothing of
    // itself in the state (not even the TCP client's address, which a later search falls back on).
    const auto id = ++lastChoiceId;
    pendingChoice = PendingChoice { id, ip, listedSerial, std::move (onProbed) };
    pool.addJob ([this, weak = juce::WeakReference<DeviceConnection> (this), id, ip]
    {
        const bool answered = ! shuttingDown && tcpIp->probePort (ip) == TcpIp::PortProbe::open;
        juce::MessageManager::callAsync ([weak, id, answered]
        {
            if (auto* c = weak.get(); c != nullptr && ! c->shuttingDown)
                c->onChoiceProbed (id, answered);
        });
    });
}

void DeviceConnection::onChoiceProbed (juce::uint32 id, bool answered)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! pendingChoice.has_value() || pendingChoice->id != id)
        return;
    const auto choice = std::move (*pendingChoice);
    pendingChoice.reset();
    if (id != lastChoiceId)
        return; // dropped while its probe ran

    {
        const HostStateSnapshot::ScopedChange change (&savedState);
        if (choice.listedSerial.has_value())
            apvts.state.setProperty (StateIds::SERIAL, *choice.listedSerial, nullptr);
        completeSelection (choice.ip, true, answered);
    }
    if (choice.onProbed)
        choice.onProbed (answered ? FrontPanelSession::ChoiceOutcome::selected : FrontPanelSession::ChoiceOutcome::unanswered);
}

void DeviceConnection::completeSelection (const juce::String& ip, bool userChoice, bool answered)
{
    JUCE_ASSERT_MESSAGE_THREAD
    tcpIp->setConnectedIp (ip);

    auto root = apvts.state;
    if (! answered)
    {
        root.setProperty (StateIds::DEVICE_IP, "", nullptr);
        root.setProperty (StateIds::PLUGIN_INIT, true, nullptr);
        return;
    }

    if (userChoice)
    {
        restoredSessionPending = false;
        ++searchGeneration;
    }

    // The list entry of the chosen address is kept: the list shows what the last search found.
    juce::String listedSerial;
    const auto list = root.getChildWithName (StateIds::DEVICE_IP_LIST);
    for (const auto& entry : list)
    {
        if (entry[StateIds::DEVICE_IP].toString() != ip)
            continue;

        const auto serial = entry[StateIds::SERIAL].toString();
        if (serial.isNotEmpty())
        {
            root.setProperty (StateIds::SERIAL, serial, nullptr);
            listedSerial = serial;
            // Choosing the declined device lifts the decline.
            held.liftDeclineOf (serial);
        }
        break;
    }

    // Serial and address together: the held device is never half of one and half of another.
    if (listedSerial.isNotEmpty())
        held.set (listedSerial, ip);
    else
        held.setIp (ip);

    // The stream texts of the device before go, so that the new device's first report is a change.
    root.setProperty (StateIds::UDP_JSON_DATA_KNOBS, "", nullptr);
    root.setProperty (StateIds::UDP_JSON_DATA_COMP, "", nullptr);
    root.setProperty (StateIds::PLUGIN_INIT, true, nullptr);
    root.setProperty (StateIds::DEVICE_IP, ip, nullptr);
}

void DeviceConnection::connectToDevice (const juce::String& ip, const juce::String& serial, int port)
{
    JUCE_ASSERT_MESSAGE_THREAD

    enterPhase (SearchPhase::connecting);
    const HostStateSnapshot::ScopedChange change (&savedState);

    auto root = apvts.state;
    root.setProperty (StateIds::DEVICE_IP, ip, nullptr);
    if (port > 0)
        root.setProperty (StateIds::DEVICE_PORT, port, nullptr);
    root.setProperty (StateIds::SERIAL, serial, nullptr);
    root.setProperty (StateIds::CONNECTION, port > 0, nullptr);
    root.setProperty (StateIds::DEVICE_FINDER_SEARCHING, false, nullptr);

    const auto heldBefore = held.getSerial();

    if (ip.isNotEmpty())
        completeSelection (ip, false, tcpIp->probePort (ip) == TcpIp::PortProbe::open);
    if (heldBefore.isNotEmpty() && heldBefore != serial)
    {
        // A list entry's serial taken by the selection does not replace the held device.
        held.setSerial (heldBefore);
    }

    if (restoredSessionPending && port > 0 && serial == held.getSerial())
    {
        controlPath.pushAllParametersToDevice (ip);
        restoredSessionPending = false;
        root.setProperty (StateIds::PLUGIN_INIT, false, nullptr);
    }

    enterPhase (SearchPhase::idle);
}

bool DeviceConnection::confirmDeviceInState()
{
    return tcpIp->probePort ({}) != TcpIp::PortProbe::noSocket
           && deviceFinder->CheckRightDevice() == DeviceFinder::DeviceCheck::rightDevice;
}

void DeviceConnection::holdRestoredSession (const juce::String& serial)
{
    // A host's restore on its own thread gets here holding the message thread's lock.
    jassert (juce::MessageManager::existsAndIsCurrentThread() || juce::MessageManager::existsAndIsLockedByCurrentThread());

    if (serial.isEmpty())
        return;

    restoredSessionPending = true;

    auto root = apvts.state;
    const auto address = root[StateIds::DEVICE_IP].toString();
    if ((bool) root[StateIds::CONNECTION] && (int) root[StateIds::DEVICE_PORT] >= 1 && address.isNotEmpty()
        && root[StateIds::SERIAL].toString() == serial)
    {
        controlPath.pushAllParametersToDevice (address);
        restoredSessionPending = false;
        root.setProperty (StateIds::PLUGIN_INIT, false, nullptr);
    }
}

void DeviceConnection::onStreamStateChanged()
{
    // Up to three probes of up to 5 s each: run on the pool, one check at a time, so that a flapping stream
    // cannot pile the waits up on the message thread. A change during a check asks for one more afterwards.
    if (shuttingDown)
        return;

    if (reachabilityCheckRunning.exchange (true))
    {
        reachabilityRecheck = true;
        return;
    }

    const auto probedIp = apvts.state[StateIds::DEVICE_IP].toString();
    pool.addJob ([this, weak = juce::WeakReference<DeviceConnection> (this), probedIp]
    {
        const bool reachable = shuttingDown || deviceFinder->isDeviceReachable() == DeviceFinder::Reachability::reachable;
        juce::MessageManager::callAsync ([weak, reachable, probedIp]
        {
            if (auto* c = weak.get(); c != nullptr && ! c->shuttingDown)
                c->onReachabilityResult (reachable, probedIp);
        });
    });
}

void DeviceConnection::queryDevicePortInBackground (const juce::String& address)
{
    // "/info" may take its connect and read waits, and a trickling reply longer: after every failed sweep
    // against a hung device that would hold the message thread. One query at a time, on the pool.
    if (shuttingDown || portQueryRunning.exchange (true))
        return;

    pool.addJob ([this, weak = juce::WeakReference<DeviceConnection> (this), address]
    {
        const auto answered = shuttingDown ? std::nullopt : deviceFinder->queryDevicePort (address);
        const int port = answered.value_or (DeviceFinder::unknownPort);
        juce::MessageManager::callAsync ([weak, address, port]
        {
            auto* c = weak.get();
            if (c == nullptr || c->shuttingDown)
                return;
            c->portQueryRunning = false;
            // Only for the device that was asked: another may have been chosen meanwhile.
            if (port > 0 && c->apvts.state[StateIds::DEVICE_IP].toString() == address)
                c->apvts.state.setProperty (StateIds::DEVICE_PORT, port, nullptr);
        });
    });
}

void DeviceConnection::onReachabilityResult (bool reachable, const juce::String& probedIp)
{
    reachabilityCheckRunning = false;

    // A device chosen meanwhile is not the one that was found gone.
    if (! reachable && apvts.state[StateIds::DEVICE_IP].toString() == probedIp)
    {
        auto root = apvts.state;
        root.setProperty (StateIds::CONNECTION, false, nullptr);
        root.setProperty (StateIds::DEVICE_FINDER_SEARCHING, true, nullptr);
        lastReconnectMs = 0;
        kickReconnect();
    }

    if (reachabilityRecheck.exchange (false))
        onStreamStateChanged();
}

//==============================================================================
// Reconnection and arbitration.

bool DeviceConnection::kickReconnect()
{
    if (shuttingDown || bypassActive || ! readyToConnect || ! editorCreated)
        return false;
    if (! enterPhase (SearchPhase::searching, SearchPhase::idle))
        return false;

    const auto root = apvts.state;
    ReconnectRequest request;
    request.ip = root[StateIds::DEVICE_IP].toString();
    request.serial = root[StateIds::SERIAL].toString();
    request.slaveIp = root[StateIds::SLAVE_CONNECTED_IP].toString();
    const auto heldDevice = held.get();
    request.heldSerial = heldDevice.serial;
    request.heldIp = heldDevice.ip;
    request.instanceCount = env.instanceCount();
    request.generation = searchGeneration;
    request.self = this;

    pool.addJob ([this, request] { attemptReconnect (request); });
    return true;
}

bool DeviceConnection::enterPhase (SearchPhase next, std::optional<SearchPhase> onlyFrom)
{
    if (! onlyFrom.has_value())
    {
        phase = next;
        return true;
    }
    auto expected = *onlyFrom;
    return phase.compare_exchange_strong (expected, next);
}

namespace
{
// The candidate with the held serial, else the first one.
std::optional<std::pair<juce::String, juce::String>> chooseCandidate (const DeviceList& candidates, const juce::String& heldSerial)
{
    if (candidates.empty())
        return std::nullopt;
    if (heldSerial.isNotEmpty())
        for (const auto& c : candidates)
            if (c.second == heldSerial)
                return c;
    return candidates.front();
}
} // namespace

void DeviceConnection::attemptReconnect (const ReconnectRequest& r)
{
    // Told to stop before the lock or while waiting for it: nothing is searched.
    std::unique_lock<std::mutex> lock (discoveryLock, std::defer_lock);
    if (! shuttingDown)
        lock.lock();
    if (shuttingDown)
    {
        enterPhase (SearchPhase::idle);
        return;
    }

    juce::String targetIp, targetSerial;

    // The remembered device.
    {
        const auto address = r.heldIp.isNotEmpty() ? r.heldIp : r.ip;
        const auto serial = r.heldSerial.isNotEmpty() ? r.heldSerial : r.serial;
        if (address.isNotEmpty() && serial.isNotEmpty())
        {
            if (deviceFinder->GetSerialFromDevice (address) == serial)
            {
                targetIp = address;
                targetSerial = serial;
            }
        }
    }

    // Alone in the process: the device finder with its broadcast.
    if (targetIp.isEmpty() && r.instanceCount <= 1 && ! shuttingDown && ! isStale (r))
    {
        if (deviceFinder->findDevice() != DeviceFinder::FindResult::notFound)
        {
            auto candidates = broadcastCandidates();
            if (candidates.empty())
            {
                auto address = broadcastFoundIp();
                if (address.isEmpty())
                    address = r.slaveIp;
                if (address.isNotEmpty())
                    candidates.emplace_back (address, deviceFinder->GetSerialFromDevice (address)
                                                               .value_or (DeviceFinder::unreadSerialText));
            }

            if (const auto chosen = chooseCandidate (candidates, r.heldSerial))
            {
                targetIp = chosen->first;
                if (targetIp.isNotEmpty())
                    targetSerial = deviceFinder->GetSerialFromDevice (targetIp).value_or (DeviceFinder::unreadSerialText);
            }
        }
    }

    // Whatever announces itself on the listen port.
    if (targetIp.isEmpty() && ! shuttingDown && ! isStale (r))
    {
        const auto list = listenForDevices (reconnectListenMs);
        publishDeviceList (r.self, list);
        if (const auto chosen = chooseCandidate (list, r.heldSerial))
        {
            targetIp = chosen->first;
            targetSerial = chosen->second;
        }
    }

    if (isStale (r) && ! shuttingDown)
    {
        juce::MessageManager::callAsync ([self = r.self]
        {
            if (auto* c = self.get(); c != nullptr && ! c->shuttingDown)
                c->restartSearch();
        });
        return;
    }

    if (targetIp.isEmpty() || shuttingDown)
    {
        setArbitrationReason (r.self, r.instanceCount >= 2 && r.heldSerial.isNotEmpty()
                                          ? savedDeviceMissingReason (r.heldSerial)
                                          : juce::String());
        enterPhase (SearchPhase::idle);
        return;
    }

    setArbitrationReason (r.self, {});
    const int port = deviceFinder->queryDevicePort (targetIp).value_or (DeviceFinder::unknownPort);

    // The phase stays searching: the decision ends it.
    juce::MessageManager::callAsync ([self = r.self, generation = r.generation, targetIp, targetSerial, port]
    {
        if (auto* c = self.get(); c != nullptr && ! c->shuttingDown)
            c->decideConnection (generation, targetIp, targetSerial, port);
    });
}

void DeviceConnection::decideConnection (juce::uint32 generation, const juce::String& ip, const juce::String& serial, int port)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (generation != searchGeneration)
    {
        restartSearch();
        return;
    }

    const auto heldSerial = held.getSerial();
    if (heldSerial.isEmpty() || heldSerial == serial)
    {
        connectToDevice (ip, serial, port);
        return;
    }

    // This instance holds another device's settings: the search ends here, whether it asks or not (a later one
    // tries again).
    enterPhase (SearchPhase::idle);
    apvts.state.setProperty (StateIds::DEVICE_FINDER_SEARCHING, false, nullptr);

    if (held.isDeclined (serial))
    {
        clearDeviceSelection();
        return;
    }

    if (! env.isEditorShowing() || held.questionShowing || env.questions == nullptr)
        return;

    held.questionShowing = true;
    held.setQuestioned (serial);

    env.questions->ask ({ "Discard current settings?", discardSettingsMessage (heldSerial, serial, ip), "Connect anyway", "Cancel" },
                        [weak = juce::WeakReference<DeviceConnection> (this), ip, serial, port] (UserQuestions::Answer answer)
                        {
                            if (auto* c = weak.get())
                                c->onDiscardSettingsAnswer (answer, ip, serial, port);
                        });
}

juce::String DeviceConnection::discardSettingsMessage (const juce::String& heldSerial, const juce::String& serial, const juce::String& ip)
{
    return "This plugin still holds the settings of device " + heldSerial
           + ", which isn't on the network right now. Connecting to another device (" + serial + " at " + ip
           + ") will replace them with that device's current settings.\n\nSave a preset first if you want to keep them.";
}

juce::String DeviceConnection::savedDeviceMissingReason (const juce::String& heldSerial)
{
    return "Saved device " + heldSerial + " isn't on the network. Keeping your settings until it returns. "
           "Change Device switches to another unit (held settings are replaced unless you save a preset first).";
}

void DeviceConnection::onDiscardSettingsAnswer (UserQuestions::Answer answer, const juce::String& ip, const juce::String& serial, int port)
{
    JUCE_ASSERT_MESSAGE_THREAD

    held.questionShowing = false;

    if (answer == UserQuestions::Answer::confirm)
    {
        const HostStateSnapshot::ScopedChange change (&savedState);
        held.setDeclined (false);
        held.setSerial (serial);
        restoredSessionPending = false;
        connectToDevice (ip, serial, port);
    }
    else
    {
        held.setDeclined (true);
        clearDeviceSelection();
    }
}

void DeviceConnection::runDiscoverySweep()
{
    if (shuttingDown)
        return;
    if (sweepInProgress.exchange (true))
        return;

    if (env.instanceCount() < 2)
    {
        pool.addJob ([this]
        {
            if (broadcast != nullptr)
                broadcast->broadcastToAllInterfaces();
            sweepInProgress = false;
        });
    }
    else
    {
        pool.addJob ([this, weak = juce::WeakReference<DeviceConnection> (this)]
        {
            if (! shuttingDown)
            {
                const std::lock_guard<std::mutex> lock (discoveryLock);
                const auto list = listenForDevices (sweepListenMs);
                publishDeviceList (weak, list);
            }
            sweepInProgress = false;
        });
    }
}

DeviceList DeviceConnection::listenForDevices (int timeoutMs)
{
    DeviceList result;

    // Through the port hub: a stream receiver of this process on the same port keeps getting every datagram.
    const auto senders = PassiveListen::collectSenders (passiveListenPort, timeoutMs, maxListenSenders,
                                                        WorkerPool::currentStopSignal());

    // Anyone can send from many addresses, and each "/dinfo" can wait seconds while the discovery lock is
    // held: the questions stop once their time is used up (the one under way still finishes).
    const auto askUntil = juce::Time::getMillisecondCounter() + (juce::uint32) listenQueryBudgetMs;
    for (const auto& address : senders)
    {
        if (shuttingDown || (juce::int32) (juce::Time::getMillisecondCounter() - askUntil) >= 0)
            break;
        const auto serial = deviceFinder->GetSerialFromDevice (address);
        if (serial.has_value() && serial->isNotEmpty())
            result.emplace_back (address, *serial);
    }
    return result;
}

void DeviceConnection::setArbitrationReason (juce::WeakReference<DeviceConnection> self, const juce::String& reason)
{
    if (auto* c = self.get())
        callOnMessageThread (*c, [reason] (DeviceConnection& connection)
        {
            if (! connection.shuttingDown)
                connection.apvts.state.setProperty (StateIds::ARBITRATION_REASON, reason, nullptr);
        });
}

void DeviceConnection::publishDeviceList (juce::WeakReference<DeviceConnection> self, const DeviceList& list)
{
    if (auto* c = self.get())
        callOnMessageThread (*c, [list] (DeviceConnection& connection)
        {
            if (! connection.shuttingDown)
                writeDeviceList (connection.apvts.state, list);
        });
}

//==============================================================================
// What the discovery objects found.

DeviceList DeviceConnection::broadcastCandidates()
{
    // A copy under the broadcast's lock: a sweep job may be writing the lists at this moment.
    const auto found = broadcast->getDeviceListSnapshot();
    DeviceList candidates;
    for (int i = 0; i < found.deviceCount; ++i)
    {
        const auto ip = found.ipList[i];
        const auto serial = found.serialList[i];
        if (ip.isNotEmpty() && serial.isNotEmpty())
            candidates.emplace_back (ip, serial);
    }
    return candidates;
}

juce::String DeviceConnection::broadcastFoundIp()
{
    return broadcast->getDeviceListSnapshot().foundIp;
}
} // namespace KOV
