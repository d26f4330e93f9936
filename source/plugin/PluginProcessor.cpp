#include "plugin/PluginProcessor.h"

#include "core/BoundedMessageLock.h"
#include "core/ControlLayout.h"
#include "core/ControlPath.h"
#include "core/DetachedJobs.h"
#include "core/DeviceConnection.h"
#include "core/HostStateCodec.h"
#include "core/HostStateSnapshot.h"
#include "core/IdentifyBlink.h"
#include "core/PresetManager.h"
#include "core/RegistryMembership.h"
#include "gui/InfoWindowQuestions.h"
#include "gui/WrappedMorvaEditor.h"
#include "platform/MessageThreadCall.h"
#include "platform/Platform.h"
#include "platform/WindowSystem.h"
#include "state/DeviceTarget.h"
#include "state/StateIds.h"
#include "state/StateTree.h"

namespace KOV
{
juce::AudioProcessorValueTreeState::ParameterLayout PluginProcessor::createParameterLayout()
{
    return ControlLayout::createParameterLayout();
}

const juce::Array<juce::Identifier>& PluginProcessor::getTransientPropertyIds()
{
    return HostStateCodec::getTransientPropertyIds();
}

PluginProcessor::PluginProcessor() : PluginProcessor (std::make_unique<DeviceControlOutlet>()) {}

PluginProcessor::PluginProcessor (std::unique_ptr<ControlOutlet> outlet)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, stateType, createParameterLayout()),
      user (std::make_shared<InfoWindowQuestions>()),
      detachedJobs (DetachedJobs::getShared())
{
    // The parameter state copies the parameters' values into its tree on a timer of its own, every 500 ms while
    // nothing changes: with the framework's timer thread and the message thread, some six wake-ups a second per
    // idle instance. Every reader of those values takes a copy of the state, which copyState() brings up to date
    // first (host state, presets), so that timer is stopped. It is a private base: reached through a cast.
    ((juce::Timer&) apvts).stopTimer();
    controlPath = std::make_unique<ControlPath> (apvts, held, std::move (outlet), [this] (const juce::String& ip, int index, float value)
    {
        membership->notifyOthers (ip, index, value);
    });

    // Enter the registry: a peer's change can reach us from here on.
    membership = std::make_unique<RegistryMembership> (this, [this] (const juce::String& ip, int index, float value)
    {
        controlPath->applyPeerKnobChange (ip, index, value);
    });

    startTimer();

    ControlLayout::fillDefinitions (knobDefinitions, buttonDefinitions);

    savedState = std::make_unique<HostStateSnapshot> (apvts, held);
    initialiseDeviceSession();

    auto root = apvts.state;
    root.setProperty (StateIds::BRIGHTNESS_SCREEN_LED, 0.5, nullptr);
    root.setProperty (StateIds::DEVICE_NAME, "MORVEX", nullptr);
    clearDeviceTarget (root, SearchAfterClear::yes);

    apvts.state.addListener (this);
    // Added after this processor's listener, so called before it: our reactions see the target as written.
    target = std::make_unique<DeviceTargetSource> (apvts.state);
    controlPath->followTarget (*target);
    controlPath->refreshInitialSync();

    presetManager = std::make_unique<Service::PresetManager> (apvts, "Kovarin Audio", "MORVEX", user, savedState.get());
    // A host may save on another thread before the message thread gets round to copying the tree's first writes.
    savedState->catchUp();
}

void PluginProcessor::initialiseDeviceSession()
{
    for (int i = 0; i < getParameters().size(); ++i)
        apvts.addParameterListener (juce::String (i), this);

    auto root = apvts.state;
    root.setProperty (StateIds::PORT, 21, nullptr);
    root.setProperty (StateIds::DEVICE_NAME, name, nullptr);
    root.setProperty (StateIds::PLUGIN_INIT, true, nullptr);
    root.setProperty (StateIds::MOUSE_DRAG, false, nullptr);

    const auto deviceName = root.getProperty (StateIds::DEVICE_NAME).toString();
    const auto appData = Platform::getUserApplicationDataFolder().getChildFile ("Kovarin").getChildFile (deviceName);
    root.setProperty (StateIds::APPDATA_PATH, appData.getFullPathName(), nullptr);

    root.setProperty (StateIds::HTTP_PORT, Platform::httpPortFromEnvironment(), nullptr);

    DeviceConnection::Environment env;
    env.instanceCount = [this] { return membership->instanceCount(); };
    env.isEditorShowing = [this] { return getActiveEditor() != nullptr; };
    env.questions = user;
    connection = std::make_unique<DeviceConnection> (apvts, *controlPath, held, *savedState, std::move (env));
}

PluginProcessor::~PluginProcessor()
{
    // First: no peer call runs in this instance once this returns, and none starts.
    membership->leave();

    shuttingDown = true;
    controlPath->stop();
    connection->beginShutdown();

    stopTimer();
    cancelPendingUpdate();
    identifyBlinker.reset();
    connection->stopJobs();
    apvts.state.removeListener (this);
    connection->releaseNetworking();
    for (int i = 0; i < getParameters().size(); ++i)
        apvts.removeParameterListener (juce::String (i), this);
    masterReference.clear();
}

const juce::String PluginProcessor::getName() const { return name; }
const juce::String PluginProcessor::getProgramName (int) { return name; }

bool PluginProcessor::isStandalone() const noexcept
{
    return wrapperType == wrapperType_Standalone;
}

//==============================================================================
void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (isStandalone())
        buffer.clear();
    else
        for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
            buffer.clear (ch, 0, buffer.getNumSamples());

    if (hostBypassed.exchange (false))
        triggerAsyncUpdate();
}

void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    if (! hostBypassed.exchange (true))
        triggerAsyncUpdate();
}

void PluginProcessor::handleAsyncUpdate()
{
    if (! shuttingDown)
        connection->applyBypassChange (hostBypassed.load());
}

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    connection->setEditorCreated();
    Platform::prepareWindowSystem(); // before the framework makes the editor's windows
    return new WrappedMorvaEditor (*this);
}

void PluginProcessor::timerCallback()
{
    // Once the host has stopped driving events (its editors closed), the framework's thread runs this again.
    if (messageThreadSleep != nullptr)
        messageThreadSleep->rearm();
    if (! shuttingDown)
        connection->timerTick();
}

//==============================================================================
void PluginProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    controlPath->parameterChanged (parameterID, newValue);
}

void PluginProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    using namespace StateIds;

    if (tree == apvts.state && property == PLUGIN_INIT)
        controlPath->refreshInitialSync();

    // Connection state.
    connection->treePropertyChanged (tree, property);

    // Stream texts and the initial-sync flag: the control path.
    if (property == UDP_JSON_DATA_KNOBS)
        controlPath->applyDeviceJson (tree[UDP_JSON_DATA_KNOBS].toString(), tree[DEVICE_IP].toString());
    else if (property == UDP_JSON_DATA_COMP)
        controlPath->applyDeviceJson (tree[UDP_JSON_DATA_COMP].toString(), tree[DEVICE_IP].toString());
    else if (property == PLUGIN_INIT && (bool) tree[PLUGIN_INIT])
        controlPath->applyDeviceJson (tree[UDP_JSON_DATA_KNOBS].toString(), tree[DEVICE_IP].toString());
}

void PluginProcessor::valueTreeRedirected (juce::ValueTree&)
{
    controlPath->refreshInitialSync();
}

//==============================================================================
// Device selection, the connection's state and the control path: theirs.

void PluginProcessor::selectDevice (const juce::String& ip, const std::optional<juce::String>& listedSerial,
                                    ChoiceCallback onProbed)
{
    connection->selectDevice (ip, listedSerial, std::move (onProbed));
}

void PluginProcessor::dropDeviceChoice() { connection->dropDeviceChoice(); }
void PluginProcessor::connectToDevice (const juce::String& ip, const juce::String& serial, int port) { connection->connectToDevice (ip, serial, port); }
void PluginProcessor::clearDeviceSelection() { connection->clearDeviceSelection(); }
void PluginProcessor::forgetDeviceAndRescan() { connection->forgetDeviceAndRescan(); }
DeviceList PluginProcessor::listenForDevices (int timeoutMs) { return connection->listenForDevices (timeoutMs); }
bool PluginProcessor::isEditorCreated() const noexcept { return connection->isEditorCreated(); }
bool PluginProcessor::isBypassActive() const noexcept { return connection->isBypassActive(); }

juce::String PluginProcessor::discardSettingsMessage (const juce::String& heldSerial, const juce::String& serial, const juce::String& ip)
{
    return DeviceConnection::discardSettingsMessage (heldSerial, serial, ip);
}

juce::String PluginProcessor::savedDeviceMissingReason (const juce::String& heldSerial)
{
    return DeviceConnection::savedDeviceMissingReason (heldSerial);
}

bool PluginProcessor::isSendingHeld() const { return controlPath->isSendingHeld(); }
bool PluginProcessor::isOtherDeviceInState() const { return controlPath->isOtherDeviceInState(); }
void PluginProcessor::markEcho (int index) { controlPath->markEcho (index); }
void PluginProcessor::applyPeerKnobChange (const juce::String& ip, int index, float value) { controlPath->applyPeerKnobChange (ip, index, value); }
void PluginProcessor::pushAllParametersToDevice (const juce::String& ip) { controlPath->pushAllParametersToDevice (ip); }
void PluginProcessor::applyDeviceJson (const juce::String& text, const juce::String& ip) { controlPath->applyDeviceJson (text, ip); }
void PluginProcessor::applyDeviceValue (int index, float value) { controlPath->applyDeviceValue (index, value); }
void PluginProcessor::applyKnobValue (int index, float value) { controlPath->applyKnobValue (index, value); }

//==============================================================================
// Identify blink.

void PluginProcessor::identifyDevice()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (shuttingDown)
        return;
    if (apvts.state[StateIds::DEVICE_IP].toString().isEmpty())
        return;

    const auto* bypass = apvts.getRawParameterValue ("0");
    const auto restore = bypass != nullptr ? bypass->load() : 0.0f;

    // A running blink goes without its last send.
    identifyBlinker = std::make_unique<IdentifyBlink> (restore, [weak = juce::WeakReference<PluginProcessor> (this)] (float value)
    {
        auto* p = weak.get();
        if (p == nullptr || p->shuttingDown)
            return false;
        p->sendBypassToDevice (value);
        return true;
    });
}

void PluginProcessor::sendBypassToDevice (float value)
{
    const auto root = apvts.state;
    const int port = (int) root.getProperty (StateIds::HTTP_PORT, 80);
    controlPath->queueForDevice ("0", value, root[StateIds::DEVICE_IP].toString(), port);
}

//==============================================================================
// Host state.

bool PluginProcessor::withTreeReachable (const std::function<void()>& fn)
{
    // The message thread writes the tree without a lock (stream texts, the device list, the connection flags):
    // another thread reads or writes it only while the message thread is held. A host's thread does not wait
    // for it without end: the host's message thread may be waiting for that very thread.
    if (mayActAsMessageThread())
    {
        fn();
        return true;
    }

    const BoundedMessageLock messageLock (messageLockTimeoutMs);
    if (! messageLock.isLocked())
        return false;
    fn();
    return true;
}

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    savedState->save (destData);
}

std::pair<juce::String, juce::String> PluginProcessor::getHeldDevice()
{
    const auto device = held.get();
    return { device.serial, device.ip };
}

void PluginProcessor::getHeldDevice (juce::String& serial, juce::String& ip)
{
    const auto device = held.get();
    serial = device.serial;
    ip = device.ip;
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreHostState (data, sizeInBytes);
}

bool PluginProcessor::restoreHostState (const void* data, int sizeInBytes, const AroundApply& around)
{
    const std::unique_ptr<const juce::XmlElement> xml (HostStateCodec::decode (data, sizeInBytes, stateType));
    if (xml == nullptr)
        return false;

    // The order restores came in decides which stands. A device the user chose whose probe still runs is overtaken:
    // the session names its own.
    RestoredState restored;
    restored.number = ++restoreCount;
    connection->dropDeviceChoice();

    restored.device = HostStateCodec::savedDevice (*xml);
    restored.values = HostStateCodec::restoredValues (*xml, apvts);
    // Is the device now in the state the right one? Blocks this thread for the probe and "/dinfo".
    restored.deviceConfirmed = connection->confirmDeviceInState();

    // The tree's writes set off listener work that must not run beside the message thread. Where it can be had in
    // time, the restore lands whole here, in the order of a restore on the message thread: the initial sync, the
    // values, the held session.
    const bool landed = withTreeReachable ([&]
    {
        if (! takeRestoredState (restored))
            return;
        const ControlPath::ScopedBatch together (*controlPath);
        startRestoredSync (restored);
        tellRestoredValues (restored, around);
        holdRestoredSession (restored);
    });

    // Else the values are taken in and told of from here, now, and the tree's writes follow on the message thread.
    if (! landed && takeRestoredState (restored))
    {
        tellRestoredValues (restored, around);
        juce::MessageManager::callAsync ([weak = juce::WeakReference<PluginProcessor> (this), restored]
        {
            if (auto* p = weak.get(); p != nullptr && ! p->shuttingDown)
            {
                const ControlPath::ScopedBatch together (*p->controlPath);
                p->startRestoredSync (restored);
                p->holdRestoredSession (restored);
            }
        });
    }

    connection->setReadyToConnect();
    return true;
}

bool PluginProcessor::takeRestoredState (const RestoredState& restored)
{
    const std::lock_guard<std::mutex> l (restoreLock);
    if (restored.number != restoreCount.load())
        return false; // a later restore stands, whole

    // A save holds the held device and the values of one block, never some of each.
    const HostStateSnapshot::ScopedChange change (savedState.get());
    held.set (restored.device.serial, restored.device.ip);
    // The values hold from here on, for a save and for the host; setting them tells no listener.
    for (const auto& [param, value] : restored.values)
        param->setValue (value);
    return true;
}

void PluginProcessor::tellRestoredValues (const RestoredState& restored, const AroundApply& around)
{
    // The values as they are now: a later restore may have taken its own in meanwhile, and tells of them itself.
    const auto tell = [&]
    {
        for (const auto& [param, value] : restored.values)
            param->sendValueChangedMessageToListeners (param->getValue());
    };
    if (around)
        around (tell);
    else
        tell();
}

void PluginProcessor::startRestoredSync (const RestoredState& restored)
{
    if (! restored.deviceConfirmed || restored.number != restoreCount.load())
        return;

    // The device's stored report is taken in at once: the values the host holds since the restore stand over it.
    std::vector<int> restoredControls;
    for (const auto& [param, value] : restored.values)
        restoredControls.push_back (param->paramID.getIntValue());
    const ControlPath::ScopedKeptValues kept (*controlPath, restoredControls);
    apvts.state.setProperty (StateIds::PLUGIN_INIT, true, nullptr);
}

void PluginProcessor::holdRestoredSession (const RestoredState& restored)
{
    if (restored.number == restoreCount.load())
        connection->holdRestoredSession (restored.device.serial);
}
} // namespace KOV

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KOV::PluginProcessor();
}
