#include "core/PluginProcessor.h"

#include "core/DeviceListTree.h"

#include "core/BoundedMessageLock.h"
#include "gui/InfoWindow.h"
#include "gui/WrappedMorvaEditor.h"
#include "platform/DatagramListen.h"
#include "platform/Platform.h"
#include "platform/WindowSystem.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace KOV
{
struct PluginProcessor::PeerCallGate
{
    juce::ReadWriteLock lock;
    bool open = true; // cleared under the write lock, once no peer call is running
};

namespace
{
constexpr juce::int64 echoWindowMs = 50;
constexpr int numControlSlots = 14; // control indices 0..12 and the brightness slot 13

// Screens a stream text before the framework's JSON parser sees it. The parser recurses once per nesting level,
// reads past the end of the text after a trailing '-', and lets long integers overflow silently; texts that could
// do any of that are refused here. Strings are skipped as the parser skips them (both quote kinds, escapes).
bool isSafeToParse (const juce::String& text)
{
    constexpr int maxDepth = 16;        // a knobs report nests three deep
    constexpr int maxIntegerDigits = 18; // still fits a signed 64-bit integer

    int depth = 0;
    int integerDigits = 0;
    bool inNumberTail = false; // after a number's '.' or exponent, where the parser reads doubles
    juce::juce_wchar quote = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (quote != 0)
        {
            if (c == '\\')
            {
                if (p.isEmpty())
                    return false;
                p.getAndAdvance();
            }
            else if (c == quote)
            {
                quote = 0;
            }
            continue;
        }

        if (juce::CharacterFunctions::isDigit (c))
        {
            if (! inNumberTail && ++integerDigits > maxIntegerDigits)
                return false;
            continue;
        }

        if ((c == '.' || c == 'e' || c == 'E') && (integerDigits > 0 || inNumberTail))
        {
            inNumberTail = true;
            continue;
        }

        if (c == '-' && ! juce::CharacterFunctions::isDigit (*p))
            return false;

        if ((c == '+' || c == '-') && inNumberTail)
            continue;

        integerDigits = 0;
        inNumberTail = false;

        if (c == '"' || c == '\'')
            quote = c;
        else if ((c == '[' || c == '{') && ++depth > maxDepth)
            return false;
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }

    return quote == 0;
}

juce::ValueTree findParamNode (const juce::ValueTree& root, const juce::String& id)
{
    for (const auto& child : root)
        if (child.hasType ("PARAM") && child["id"].toString() == id)
            return child;
    return {};
}

// The 32-bit integer a JSON value holds, if it is one.
std::optional<int> asInt32 (const juce::var& v)
{
    if (v.isInt())
        return (int) v;
    if (v.isInt64())
    {
        const auto wide = (juce::int64) v;
        if (wide >= std::numeric_limits<int>::min() && wide <= std::numeric_limits<int>::max())
            return (int) wide;
    }
    return std::nullopt;
}

struct KnobPlace { const char* id; const char* name; int x, y; };
struct ButtonPlace { const char* id; const char* name; int x, y; };

// Host order of the parameters: the nine knobs, then the four switches.
constexpr KnobPlace knobPlaces[] = {
    { "1", "Low Boost", 363, 71 },  { "3", "Low Freq", 647, 71 }, { "5", "High Freq", 925, 71 },
    { "7", "Hi Boost", 1205, 71 },  { "9", "Output", 1485, 71 },  { "2", "Threshold", 503, 251 },
    { "4", "Attack", 787, 251 },    { "6", "Release", 1067, 251 }, { "8", "Ratio", 1348, 251 },
};
constexpr int knobWidth = 194, knobHeight = 179;

constexpr ButtonPlace buttonPlaces[] = {
    { "0", "Bypass", 215, 126 }, { "10", "60 Hz", 215, 300 }, { "11", "120 Hz", 316, 300 }, { "12", "Routing", 1644, 300 },
};
constexpr int buttonSize = 80;
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout PluginProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& k : knobPlaces)
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { k.id, 1 }, k.name,
                                                                 juce::NormalisableRange<float> (0.0f, 255.0f, 0.01f), 0.0f));
    for (const auto& b : buttonPlaces)
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { b.id, 1 }, b.name, false));
    return layout;
}

PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "MORVEX", createParameterLayout())
{
    // Enter the registry. A peer's change can reach us on any thread at any time from here on; it is applied from
    // the message thread, and the gate lets the destructor wait for one being applied.
    peerCallGate = std::make_shared<PeerCallGate>();
    {
        const juce::ScopedLock sl (registry->lock);
        registry->entries.push_back ({ this, [this, gate = peerCallGate] (const juce::String& ip, int index, float value)
        {
            // The caller holds its own parameter's listener locks: applying here would take this instance's
            // while holding the caller's, and the caller's while holding ours when the change goes the other
            // way (a lock-order inversion, a deadlock once two threads do it). So the change is always mirrored
            // from a message of its own, on the message thread, with no other instance's lock held.
            juce::MessageManager::callAsync ([this, gate, ip, index, value]
            {
                const juce::ScopedReadLock rl (gate->lock);
                if (gate->open && ! shuttingDown)
                    applyPeerKnobChange (ip, index, value);
            });
        } });
    }

    startTimer (500);

    for (const auto& k : knobPlaces)
        knobDefinitions.add (new KnobDefinition { juce::ParameterID { k.id, 1 }, k.name, 0.0f, 255.0f, 0.0f,
                                                  k.x, k.y, knobWidth, knobHeight });
    for (const auto& b : buttonPlaces)
        buttonDefinitions.add (new ButtonDefinition { juce::ParameterID { b.id, 1 }, b.name, false,
                                                      b.x, b.y, buttonSize, buttonSize });

    initialiseDeviceSession();

    auto root = apvts.state;
    root.setProperty (StateIds::BRIGHTNESS_SCREEN_LED, 0.5, nullptr);
    root.setProperty (StateIds::DEVICE_NAME, "MORVEX", nullptr);
    root.setProperty (StateIds::DEVICE_FINDER_SEARCHING, true, nullptr);
    root.setProperty (StateIds::DEVICE_IP, "", nullptr);
    root.setProperty (StateIds::DEVICE_PORT, 0, nullptr);
    root.setProperty (StateIds::CONNECTION, false, nullptr);

    apvts.state.addListener (this);
    refreshDeviceTarget();

    presetManager = std::make_unique<Service::PresetManager> (apvts, "Kovarin Audio", "MORVEX");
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

    pluginInit.referTo (root.getPropertyAsValue (StateIds::PLUGIN_INIT, nullptr));
    pluginInit = true;

    root.setProperty (StateIds::HTTP_PORT, Platform::httpPortFromEnvironment(), nullptr);

    broadcast = std::make_unique<Broadcast> (deviceName, apvts.state);
    tcpIp = std::make_unique<TcpIp> (deviceName, apvts.state);
    deviceFinder = std::make_unique<DeviceFinder> (tcpIp.get(), broadcast.get(), apvts.state);
    udpReceiver = std::make_unique<UDPReceiver> (apvts);
}

PluginProcessor::~PluginProcessor()
{
    shuttingDown = true;

    {
        const juce::ScopedLock sl (registry->lock);
        auto& entries = registry->entries;
        const auto it = std::find_if (entries.begin(), entries.end(), [this] (const auto& e) { return e.owner == this; });
        if (it != entries.end())
            entries.erase (it);
    }
    {
        // Waits for a mirrored change being applied right now; those still queued find the gate closed.
        const juce::ScopedWriteLock wl (peerCallGate->lock);
        peerCallGate->open = false;
    }

    stopTimer();
    cancelPendingUpdate();
    if (broadcast != nullptr)
        broadcast->abortFlag = true;
    // A job still running after the 10 s would use the networking objects deleted below: wait it out. Every
    // network wait in those jobs is bounded and ends early once the job is asked to stop.
    if (! pool.removeAllJobs (true, 10000))
        while (! pool.removeAllJobs (true, 1000)) {}
    udpReceiver.reset();
    apvts.state.removeListener (this);
    tcpIp.reset();
    broadcast.reset();
    deviceFinder.reset();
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

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    audioThreadChanges.markAudioThread();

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
    audioThreadChanges.markAudioThread();

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    if (! hostBypassed.exchange (true))
        triggerAsyncUpdate();
}

void PluginProcessor::handleAsyncUpdate()
{
    if (! shuttingDown)
        applyBypassChange (hostBypassed.load());
}

void PluginProcessor::applyBypassChange (bool bypassed)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || ! mm->isThisTheMessageThread())
    {
        juce::MessageManager::callAsync ([weak = juce::WeakReference<PluginProcessor> (this), bypassed]
        {
            if (auto* p = weak.get(); p != nullptr && ! p->shuttingDown)
                p->applyBypassChange (bypassed);
        });
        return;
    }

    if (bypassActive.exchange (bypassed) == bypassed)
        return;

    auto root = apvts.state;
    if (bypassed)
    {
        const auto serial = root.getProperty (StateIds::SERIAL).toString();
        {
            const std::lock_guard<std::mutex> lock (heldLock);
            if (heldSerial.isEmpty() && serial.isNotEmpty())
                heldSerial = serial;
        }
        setArbitrationReason (this, {});
        root.setProperty (StateIds::DEVICE_IP, "", nullptr);
        root.setProperty (StateIds::DEVICE_PORT, 0, nullptr);
        root.setProperty (StateIds::CONNECTION, false, nullptr);
        root.setProperty (StateIds::DEVICE_FINDER_SEARCHING, false, nullptr);
    }
    else
    {
        setArbitrationReason (this, {});
        lastReconnectMs = 0;
        kickReconnect();
    }
}

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    editorCreated = true;
    Platform::prepareWindowSystem(); // before the framework makes the editor's windows
    return new WrappedMorvaEditor (*this);
}

void PluginProcessor::timerCallback()
{
    if (shuttingDown || bypassActive)
        return;

    readyToConnect = true;
    const auto now = juce::Time::currentTimeMillis();

    // Connected to a device other than the held one: keep reconnecting (which asks the user) instead of sweeping.
    if ((bool) apvts.state[StateIds::CONNECTION] && ! isOtherDeviceInState())
    {
        if (! reconnectInProgress && ! sweepInProgress && now - lastSweepMs >= sweepIntervalMs + sweepJitterMs)
        {
            lastSweepMs = now;
            sweepJitterMs = juce::Random::getSystemRandom().nextInt (sweepJitterRangeMs);
            runDiscoverySweep();
        }
    }
    else if (! reconnectInProgress && ! sweepInProgress && now - lastReconnectMs > reconnectSpacingMs - 1)
    {
        lastReconnectMs = now;
        kickReconnect();
    }
}

void PluginProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    using namespace StateIds;

    // The control path's copies of the device target follow the root first.
    if (tree == apvts.state && (property == DEVICE_IP || property == HTTP_PORT || property == SERIAL || property == PLUGIN_INIT))
        refreshDeviceTarget();

    // Connection state.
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
        if (! connecting && ! tree.getParent().hasType (DEVICE_IP_LIST) && ! address.trim().isEmpty())
        {
            tcpIp->setConnectedIp (address);
            kickReconnect();
        }
    }
    else if (property == UDP_CONNECTED)
    {
        onStreamStateChanged();
    }

    // Stream texts and the initial-sync flag: the control path.
    else if (property == UDP_JSON_DATA_KNOBS)
    {
        applyDeviceJson (tree[UDP_JSON_DATA_KNOBS].toString(), tree[DEVICE_IP].toString());
    }
    else if (property == UDP_JSON_DATA_COMP)
    {
        applyDeviceJson (tree[UDP_JSON_DATA_COMP].toString(), tree[DEVICE_IP].toString());
    }
    else if (property == PLUGIN_INIT)
    {
        if ((bool) tree[PLUGIN_INIT])
            applyDeviceJson (tree[UDP_JSON_DATA_KNOBS].toString(), tree[DEVICE_IP].toString());
    }
}

void PluginProcessor::valueTreeRedirected (juce::ValueTree&)
{
    pluginInit.referTo (apvts.state.getPropertyAsValue (StateIds::PLUGIN_INIT, nullptr));
    refreshDeviceTarget();
}

//==============================================================================
void PluginProcessor::refreshDeviceTarget()
{
    const auto root = apvts.state;
    const auto ip = root[StateIds::DEVICE_IP].toString();
    const auto serial = root[StateIds::SERIAL].toString();
    {
        const juce::SpinLock::ScopedLockType sl (targetLock);
        targetIp = ip;
        targetSerial = serial;
    }
    targetHttpPort = (int) root.getProperty (StateIds::HTTP_PORT, 80);
    initialSync = (bool) root[StateIds::PLUGIN_INIT];
}

juce::String PluginProcessor::getTargetIp() const
{
    const juce::SpinLock::ScopedLockType sl (targetLock);
    return targetIp;
}

juce::int64 PluginProcessor::echoClockMs() const
{
    return (juce::int64) juce::Time::getMillisecondCounter();
}

void PluginProcessor::queueForDevice (const juce::String& id, float value, const juce::String& ip, int port)
{
    knobSender.setKnob (id, value, ip, port);
}

bool PluginProcessor::isEchoWindowOpen (int index) const
{
    if (index < 0 || index >= numControlSlots)
        return false;

    const auto until = echoUntil[(size_t) index].load();
    if (until == 0)
        return false;

    // The upper bound keeps a mark taken just before the 32-bit counter wrapped from holding the control for weeks.
    const auto now = echoClockMs();
    return now < until && until - now <= echoWindowMs;
}

void PluginProcessor::markEcho (int index)
{
    if (index >= 0 && index < numControlSlots)
        echoUntil[(size_t) index].store (echoClockMs() + echoWindowMs);
}

bool PluginProcessor::isOtherDeviceInState() const
{
    juce::String held;
    {
        const std::lock_guard<std::mutex> lock (heldLock);
        held = heldSerial;
    }
    if (held.isEmpty())
        return false;
    const juce::SpinLock::ScopedLockType sl (targetLock);
    return targetSerial.isNotEmpty() && targetSerial != held;
}

bool PluginProcessor::isSendingHeld() const
{
    if (dialogShowing || isOtherDeviceInState())
        return true;

    if (declined)
    {
        const juce::SpinLock::ScopedLockType sl (targetLock);
        if (declinedSerial.isNotEmpty() && targetSerial == declinedSerial)
            return true;
    }
    return false;
}

void PluginProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (initialSync)
        return;

    const auto index = parameterID.getIntValue();
    if (isEchoWindowOpen (index))
        return;

    // Automation on the host's audio thread: no locks or allocation there, so only park the value.
    if (audioThreadChanges.isAudioThread() && audioThreadChanges.park (index, newValue))
        return;

    sendChangeToDevice (parameterID, index, newValue);
}

void PluginProcessor::sendChangeToDevice (const juce::String& parameterID, int index, float newValue)
{
    if (isSendingHeld())
        return;

    queueForDevice (parameterID, newValue, getTargetIp(), targetHttpPort);
    registry->notifyOthers (this, getTargetIp(), index, newValue);
}

void PluginProcessor::applyPeerKnobChange (const juce::String& ip, int index, float value)
{
    if (ip.isEmpty() || ip != getTargetIp())
        return;
    if (index < 0 || index >= numControlSlots)
        return;

    auto* param = apvts.getParameter (juce::String (index));
    if (param == nullptr)
        return;

    markEcho (index);
    const auto& range = param->getNormalisableRange();
    param->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
}

void PluginProcessor::pushAllParametersToDevice (const juce::String& ip)
{
    const int port = targetHttpPort;
    for (auto* p : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p); withId != nullptr && withId->isAutomatable())
            if (auto* raw = apvts.getRawParameterValue (withId->paramID))
                queueForDevice (withId->paramID, raw->load(), ip, port);
}

void PluginProcessor::applyDeviceJson (const juce::String& text, const juce::String& ip)
{
    using namespace StateIds;

    if (text.isEmpty())
        return;

    auto root = apvts.state;
    if (ip != root[DEVICE_IP].toString())
        return;

    // Discovery may publish another device before the user has been asked whether its settings may replace the
    // held ones: its reports must not overwrite them meanwhile.
    if (isOtherDeviceInState())
        return;

    juce::var parsed;
    if (! isSafeToParse (text) || juce::JSON::parse (text, parsed).failed())
        return;

    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return;

    static const juce::Identifier knobsKey ("knobs"), compKey ("comp");

    if (object->hasProperty (knobsKey))
    {
        // A report that is not in the device's shape stops here, like an element that is not an array: what came
        // before stays applied, and the initial sync goes on until a whole report has been taken in.
        const auto* elements = object->getProperty (knobsKey).getArray();
        if (elements == nullptr)
            return;

        if (! elements->isEmpty())
        {
            for (int i = 0; i < elements->size(); ++i)
            {
                const auto* entries = elements->getReference (i).getArray();
                if (entries == nullptr || entries->size() < 5)
                    return;

                const auto value = (float) (double) entries->getReference (0);
                const auto overridden = (bool) entries->getReference (4);

                auto node = i < numControlSlots - 1 ? findParamNode (root, juce::String (i)) : juce::ValueTree();
                if (! node.isValid())
                    continue;

                // A text where a number belongs can read as NaN, which no parameter may hold.
                if ((overridden || (bool) pluginInit.getValue()) && ! isSendingHeld() && ! std::isnan (value))
                    applyDeviceValue (i, value);

                auto flag = node.getChildWithName (MANUAL_OVERRIDE);
                if (flag.isValid())
                {
                    flag.setProperty (MANUAL_OVERRIDE, overridden, nullptr);
                }
                else
                {
                    juce::ValueTree fresh (MANUAL_OVERRIDE);
                    fresh.setProperty (MANUAL_OVERRIDE, overridden, nullptr);
                    node.appendChild (fresh, nullptr);
                }
            }

            pluginInit = false;
        }
    }

    if (object->hasProperty (compKey))
        if (const auto comp = asInt32 (object->getProperty (compKey)))
            root.setProperty (COMP, *comp, nullptr);
}

void PluginProcessor::applyDeviceValue (int index, float value)
{
    if (index >= 1 && index <= 9)
    {
        applyKnobValue (index, value);
        return;
    }

    if (index == 0 || (index >= 10 && index <= 12))
    {
        if (auto* param = apvts.getParameter (juce::String (index)))
        {
            // The device's 0 or 1 is the normalised value; anything outside 0..1 would reach the host as it is.
            param->beginChangeGesture();
            param->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
            param->endChangeGesture();
        }
    }
}

void PluginProcessor::applyKnobValue (int index, float value)
{
    auto* param = apvts.getParameter (juce::String (index));
    if (param == nullptr)
        return;

    markEcho (index);
    const auto& range = param->getNormalisableRange();
    const auto normalised = range.convertTo0to1 (range.snapToLegalValue (value));
    param->beginChangeGesture();
    param->setValueNotifyingHost (normalised);
    param->endChangeGesture();
}

const juce::Array<juce::Identifier>& PluginProcessor::getTransientPropertyIds()
{
    using namespace StateIds;
    static const juce::Array<juce::Identifier> ids {
        CONNECTION, UDP_CONNECTED, UDP_CONNECTION_REASON, UDP_JSON_DATA, UDP_JSON_DATA_KNOBS, UDP_JSON_DATA_COMP,
        COMP, DEVICE_PORT, BROADCAST, BROADCAST_DOWN, DEVICE_COUNT, DEVICE_CHECKER, DEVICE_FINDER,
        DEVICE_FINDER_RESULT, DEVICE_FINDER_SEARCHING, SEARCHING_DEVICE_NUMBER, SLAVE_CONNECTED_IP, SLAVE_INDEX,
        SERIAL_ALERT_WRONG_SERIAL, DEVICE_KOV_TYPE, MANUAL_OVERRIDE, PLUGIN_INIT, MOUSE_DRAG, ARBITRATION_REASON
    };
    return ids;
}

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto copy = apvts.copyState();
    for (const auto& type : { StateIds::DEVICE_IP_LIST, StateIds::SERIAL_ARRAY, StateIds::DNAME_ARRAY })
    {
        auto first = copy.getChildWithName (type);
        if (first.isValid())
            copy.removeChild (first, nullptr);
    }
    for (const auto& id : getTransientPropertyIds())
        copy.removeProperty (id, nullptr);

    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);

    saveDeviceSettingsFile();
}

std::pair<juce::String, juce::String> PluginProcessor::getHeldDevice()
{
    const std::lock_guard<std::mutex> lock (heldLock);
    return { heldSerial, heldIp };
}

void PluginProcessor::getHeldDevice (juce::String& serial, juce::String& ip)
{
    const std::lock_guard<std::mutex> lock (heldLock);
    serial = heldSerial;
    ip = heldIp;
}

void PluginProcessor::saveDeviceSettingsFile()
{
    const auto root = apvts.state;
    const auto list = root.getChildWithName (StateIds::DEVICE_IP_LIST);
    if (! list.isValid() || list.getNumChildren() == 0)
        return;

    juce::ValueTree doc ("KOVState");
    doc.appendChild (list.createCopy(), nullptr);
    doc.setProperty (StateIds::DEVICE_IP, root.getProperty (StateIds::DEVICE_IP), nullptr);
    doc.setProperty (StateIds::SERIAL, root.getProperty (StateIds::SERIAL).toString(), nullptr);

    const auto path = root.getProperty (StateIds::APPDATA_PATH).toString();
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return;
    const juce::File folder (path);
    if (folder.isDirectory() || folder.createDirectory().wasOk())
        if (auto xml = doc.createXml())
            xml->writeTo (folder.getChildFile ("device_settings.xml"));
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The block is whatever the host kept. The framework's XML reader steps past the end of text that is not
    // UTF-8 and loops for good on a processing instruction inside an element, so such a block is refused
    // before it gets there (its text follows a magic number and a size).
    if (data == nullptr || sizeInBytes < 0)
        return;
    if (sizeInBytes > 8)
    {
        const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        const auto* text = static_cast<const char*> (juce::addBytesToPointer (data, 8));
        const auto textBytes = juce::jlimit (0, sizeInBytes - 8, length);
        if (! Platform::isValidUtf8 (text, (size_t) textBytes)
            || Platform::hasInnerProcessingInstruction (juce::String::fromUTF8 (text, textBytes)))
            return;
    }

    std::shared_ptr<const juce::XmlElement> xml (getXmlFromBinary (data, sizeInBytes));
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType().toString()))
        return;

    const auto serial = xml->getStringAttribute (StateIds::SERIAL.toString());
    {
        const std::lock_guard<std::mutex> lock (heldLock);
        heldSerial = serial;
        heldIp = xml->getStringAttribute (StateIds::DEVICE_IP.toString());
    }

    // Is the device now in the state the right one? Blocks this thread for the probe and "/dinfo".
    const bool deviceConfirmed = tcpIp->probePort ({}) != -1 && deviceFinder->CheckRightDevice() == 1;

    // The writes that follow set off listener work that must not run beside the message thread: off it, they
    // run while the message thread is held, or, when it cannot be had in time (the host's message thread may
    // be waiting for this one), they are handed to it.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        applyRestoredState (*xml, serial, deviceConfirmed);
    }
    else
    {
        const BoundedMessageLock messageLock (restoreLockTimeoutMs);
        if (messageLock.isLocked())
        {
            applyRestoredState (*xml, serial, deviceConfirmed);
        }
        else
        {
            juce::MessageManager::callAsync ([weak = juce::WeakReference<PluginProcessor> (this), xml, serial, deviceConfirmed]
            {
                if (auto* p = weak.get(); p != nullptr && ! p->shuttingDown)
                    p->applyRestoredState (*xml, serial, deviceConfirmed);
            });
        }
    }

    readyToConnect = true;
}

void PluginProcessor::applyRestoredState (const juce::XmlElement& xml, const juce::String& serial, bool deviceConfirmed)
{
    if (deviceConfirmed)
        pluginInit = true;

    for (auto* child : xml.getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = child->getStringAttribute ("id");
        if (id.isEmpty())
            continue;
        if (auto* param = apvts.getParameter (id))
        {
            const auto& range = param->getNormalisableRange();
            // A value that is no number ("nan", "inf", or beyond a float) is no setting: the parameter keeps its own.
            const auto v = (float) child->getDoubleAttribute ("value", 0.0);
            if (! std::isfinite (v))
                continue;
            param->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (v)));
        }
    }

    if (serial.isEmpty())
        return;

    restoredSessionPending = true;

    const auto root = apvts.state;
    const auto address = root[StateIds::DEVICE_IP].toString();
    if ((bool) root[StateIds::CONNECTION] && (int) root[StateIds::DEVICE_PORT] >= 1 && address.isNotEmpty()
        && root[StateIds::SERIAL].toString() == serial)
    {
        pushAllParametersToDevice (address);
        restoredSessionPending = false;
        pluginInit = false;
    }
}

//==============================================================================
// Device selection and connection state.

void PluginProcessor::clearDeviceSelection()
{
    auto root = apvts.state;
    root.setProperty (StateIds::DEVICE_IP, "", nullptr);
    root.setProperty (StateIds::DEVICE_PORT, 0, nullptr);
    root.setProperty (StateIds::CONNECTION, false, nullptr);
    root.setProperty (StateIds::DEVICE_FINDER_SEARCHING, false, nullptr);
}

void PluginProcessor::forgetDeviceAndRescan()
{
    lastReconnectMs = 0;
    auto root = apvts.state;
    root.setProperty (StateIds::DEVICE_FINDER_SEARCHING, true, nullptr);
    root.setProperty (StateIds::DEVICE_IP, "", nullptr);
    root.setProperty (StateIds::DEVICE_PORT, 0, nullptr);
    root.setProperty (StateIds::CONNECTION, false, nullptr);
    reconnectInProgress = false;
    kickReconnect();
}

void PluginProcessor::selectDevice (const juce::String& ip, bool userChoice)
{
    currentIp = ip;
    if (ip.isEmpty())
        return;

    tcpIp->setConnectedIp (ip);

    auto root = apvts.state;
    if (tcpIp->probePort (ip) < 1)
    {
        root.setProperty (StateIds::DEVICE_IP, "", nullptr);
        currentIp = {};
        pluginInit = true;
        return;
    }

    if (userChoice)
        restoredSessionPending = false;

    // The list entry of the chosen address is kept: the list shows what the last search found.
    const auto list = root.getChildWithName (StateIds::DEVICE_IP_LIST);
    for (const auto& entry : list)
    {
        if (entry[StateIds::DEVICE_IP].toString() != ip)
            continue;

        const auto serial = entry[StateIds::SERIAL].toString();
        if (serial.isNotEmpty())
        {
            root.setProperty (StateIds::SERIAL, serial, nullptr);
            {
                const std::lock_guard<std::mutex> lock (heldLock);
                heldSerial = serial;
            }
            // Choosing the declined device lifts the decline.
            const juce::SpinLock::ScopedLockType sl (targetLock);
            if (declinedSerial == serial)
            {
                declined = false;
                declinedSerial = {};
            }
        }
        break;
    }

    {
        const std::lock_guard<std::mutex> lock (heldLock);
        heldIp = ip;
    }
    currentIp = ip;

    // The stream texts of the device before go, so that the new device's first report is a change.
    root.setProperty (StateIds::UDP_JSON_DATA_KNOBS, "", nullptr);
    root.setProperty (StateIds::UDP_JSON_DATA_COMP, "", nullptr);
    pluginInit = true;
    root.setProperty (StateIds::DEVICE_IP, ip, nullptr);
}

void PluginProcessor::connectToDevice (const juce::String& ip, const juce::String& serial, int port)
{
    connecting = true;

    auto root = apvts.state;
    root.setProperty (StateIds::DEVICE_IP, ip, nullptr);
    if (port > 0)
        root.setProperty (StateIds::DEVICE_PORT, port, nullptr);
    root.setProperty (StateIds::SERIAL, serial, nullptr);
    root.setProperty (StateIds::CONNECTION, port > 0, nullptr);
    root.setProperty (StateIds::DEVICE_FINDER_SEARCHING, false, nullptr);

    juce::String held, unusedIp;
    getHeldDevice (held, unusedIp);

    selectDevice (ip, false);
    if (held.isNotEmpty() && held != serial)
    {
        // A list entry's serial taken by selectDevice does not replace the held device.
        const std::lock_guard<std::mutex> lock (heldLock);
        heldSerial = held;
    }

    getHeldDevice (held, unusedIp);
    if (restoredSessionPending && port > 0 && serial == held)
    {
        pushAllParametersToDevice (ip);
        restoredSessionPending = false;
        pluginInit = false;
    }

    connecting = false;
    reconnectInProgress = false;
}

void PluginProcessor::onStreamStateChanged()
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
    pool.addJob ([this, weak = juce::WeakReference<PluginProcessor> (this), probedIp]
    {
        const int result = shuttingDown ? 1 : deviceFinder->isDeviceReachable();
        juce::MessageManager::callAsync ([weak, result, probedIp]
        {
            if (auto* p = weak.get(); p != nullptr && ! p->shuttingDown)
                p->onReachabilityResult (result, probedIp);
        });
    });
}

void PluginProcessor::queryDevicePortInBackground (const juce::String& address)
{
    // "/info" may take its connect and read waits, and a trickling reply longer: after every failed sweep
    // against a hung device that would hold the message thread. One query at a time, on the pool.
    if (shuttingDown || portQueryRunning.exchange (true))
        return;

    pool.addJob ([this, weak = juce::WeakReference<PluginProcessor> (this), address]
    {
        const int port = shuttingDown ? -1 : deviceFinder->queryDevicePort (address);
        juce::MessageManager::callAsync ([weak, address, port]
        {
            auto* p = weak.get();
            if (p == nullptr || p->shuttingDown)
                return;
            p->portQueryRunning = false;
            // Only for the device that was asked: another may have been chosen meanwhile.
            if (port > 0 && p->apvts.state[StateIds::DEVICE_IP].toString() == address)
                p->apvts.state.setProperty (StateIds::DEVICE_PORT, port, nullptr);
        });
    });
}

void PluginProcessor::onReachabilityResult (int result, const juce::String& probedIp)
{
    reachabilityCheckRunning = false;

    // A device chosen meanwhile is not the one that was found gone.
    if (result < 0 && apvts.state[StateIds::DEVICE_IP].toString() == probedIp)
    {
        selectDevice ({}, true);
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

void PluginProcessor::kickReconnect()
{
    if (shuttingDown || bypassActive || ! readyToConnect || ! editorCreated)
        return;
    if (reconnectInProgress.exchange (true))
        return;

    const auto root = apvts.state;
    ReconnectRequest request;
    request.ip = root[StateIds::DEVICE_IP].toString();
    request.serial = root[StateIds::SERIAL].toString();
    request.slaveIp = root[StateIds::SLAVE_CONNECTED_IP].toString();
    getHeldDevice (request.heldSerial, request.heldIp);
    request.instanceCount = instanceCount();
    request.self = this;

    pool.addJob ([this, request] { attemptReconnect (request); });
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

void PluginProcessor::attemptReconnect (const ReconnectRequest& r)
{
    if (shuttingDown)
    {
        reconnectInProgress = false;
        return;
    }

    std::unique_lock<std::mutex> lock (discoveryLock);
    if (shuttingDown)
    {
        reconnectInProgress = false;
        return;
    }

    juce::String targetIp, targetSerial;

    // The remembered device.
    {
        const auto address = r.heldIp.isNotEmpty() ? r.heldIp : r.ip;
        const auto serial = r.heldSerial.isNotEmpty() ? r.heldSerial : r.serial;
        if (address.isNotEmpty() && serial.isNotEmpty())
        {
            const auto answered = deviceFinder->GetSerialFromDevice (address);
            if (answered != "Error" && answered == serial)
            {
                targetIp = address;
                targetSerial = answered;
            }
        }
    }

    // Alone in the process: the device finder with its broadcast.
    if (targetIp.isEmpty() && r.instanceCount <= 1 && ! shuttingDown)
    {
        if (deviceFinder->findDevice() != -1)
        {
            auto candidates = broadcastCandidates();
            if (candidates.empty())
            {
                auto address = broadcastFoundIp();
                if (address.isEmpty())
                    address = r.slaveIp;
                if (address.isNotEmpty())
                    candidates.emplace_back (address, deviceFinder->GetSerialFromDevice (address));
            }

            if (const auto chosen = chooseCandidate (candidates, r.heldSerial))
            {
                targetIp = chosen->first;
                if (targetIp.isNotEmpty())
                    targetSerial = deviceFinder->GetSerialFromDevice (targetIp);
            }
        }
    }

    // Whatever announces itself on the listen port.
    if (targetIp.isEmpty() && ! shuttingDown)
    {
        const auto list = listenForDevices (reconnectListenMs);
        publishDeviceList (r.self, list);
        if (const auto chosen = chooseCandidate (list, r.heldSerial))
        {
            targetIp = chosen->first;
            targetSerial = chosen->second;
        }
    }

    if (targetIp.isEmpty() || shuttingDown)
    {
        setArbitrationReason (r.self, r.instanceCount >= 2 && r.heldSerial.isNotEmpty()
                                          ? savedDeviceMissingReason (r.heldSerial)
                                          : juce::String());
        reconnectInProgress = false;
        return;
    }

    setArbitrationReason (r.self, {});
    const int port = deviceFinder->queryDevicePort (targetIp);

    // reconnectInProgress stays set: the decision clears it.
    juce::MessageManager::callAsync ([self = r.self, targetIp, targetSerial, port]
    {
        if (auto* p = self.get(); p != nullptr && ! p->shuttingDown)
            p->decideConnection (targetIp, targetSerial, port);
    });
}

void PluginProcessor::decideConnection (const juce::String& ip, const juce::String& serial, int port)
{
    juce::String held, heldAddress;
    getHeldDevice (held, heldAddress);

    if (held.isEmpty() || held == serial)
    {
        connectToDevice (ip, serial, port);
        return;
    }

    // This instance holds another device's settings.
    apvts.state.setProperty (StateIds::DEVICE_FINDER_SEARCHING, false, nullptr);

    if (serial == declinedSerial && declined)
    {
        clearDeviceSelection();
        reconnectInProgress = false;
        return;
    }

    if (getActiveEditor() == nullptr || dialogShowing)
    {
        reconnectInProgress = false;
        return;
    }

    dialogShowing = true;
    {
        const juce::SpinLock::ScopedLockType sl (targetLock);
        declinedSerial = serial;
    }
    reconnectInProgress = false;

    new InfoWindow ("Discard current settings?", discardSettingsMessage (held, serial, ip), "Connect anyway", "Cancel",
                    [weak = juce::WeakReference<PluginProcessor> (this), ip, serial, port] (bool answer)
                    {
                        if (auto* p = weak.get())
                            p->onDiscardSettingsAnswer (answer, ip, serial, port);
                    });
}

juce::String PluginProcessor::discardSettingsMessage (const juce::String& held, const juce::String& serial, const juce::String& ip)
{
    return "This plugin still holds the settings of device " + held
           + ", which isn't on the network right now. Connecting to another device (" + serial + " at " + ip
           + ") will replace them with that device's current settings.\n\nSave a preset first if you want to keep them.";
}

juce::String PluginProcessor::savedDeviceMissingReason (const juce::String& held)
{
    return "Saved device " + held + " isn't on the network. Keeping your settings until it returns. "
           "Change Device switches to another unit (held settings are replaced unless you save a preset first).";
}

void PluginProcessor::onDiscardSettingsAnswer (bool connectAnyway, const juce::String& ip, const juce::String& serial, int port)
{
    dialogShowing = false;

    if (connectAnyway)
    {
        declined = false;
        {
            const std::lock_guard<std::mutex> lock (heldLock);
            heldSerial = serial;
        }
        restoredSessionPending = false;
        connectToDevice (ip, serial, port);
    }
    else
    {
        declined = true;
        clearDeviceSelection();
    }
}

void PluginProcessor::runDiscoverySweep()
{
    if (shuttingDown)
        return;
    if (sweepInProgress.exchange (true))
        return;

    if (instanceCount() < 2)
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
        pool.addJob ([this, weak = juce::WeakReference<PluginProcessor> (this)]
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

DeviceList PluginProcessor::listenForDevices (int timeoutMs)
{
    DeviceList result;

    const auto senders = Platform::collectDatagramSenders (passiveListenPort, timeoutMs, listenSliceMs, maxListenSenders,
                                                           [this] { return ! shuttingDown.load(); });

    // Anyone can send from many addresses, and each "/dinfo" can wait seconds while the discovery lock is
    // held: the questions stop once their time is used up (the one under way still finishes).
    const auto askUntil = juce::Time::getMillisecondCounter() + (juce::uint32) listenQueryBudgetMs;
    for (const auto& address : senders)
    {
        if (shuttingDown || (juce::int32) (juce::Time::getMillisecondCounter() - askUntil) >= 0)
            break;
        const auto serial = deviceFinder->GetSerialFromDevice (address);
        if (serial.isNotEmpty() && serial != "Error")
            result.emplace_back (address, serial);
    }
    return result;
}

void PluginProcessor::setArbitrationReason (juce::WeakReference<PluginProcessor> self, const juce::String& reason)
{
    auto body = [self, reason]
    {
        if (auto* p = self.get(); p != nullptr && ! p->shuttingDown)
            p->apvts.state.setProperty (StateIds::ARBITRATION_REASON, reason, nullptr);
    };

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        body();
    else
        juce::MessageManager::callAsync (std::move (body));
}

void PluginProcessor::publishDeviceList (juce::WeakReference<PluginProcessor> self, const DeviceList& list)
{
    auto body = [self, list]
    {
        auto* p = self.get();
        if (p == nullptr || p->shuttingDown)
            return;

        writeDeviceList (p->apvts.state, list);
    };

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        body();
    else
        juce::MessageManager::callAsync (std::move (body));
}

//==============================================================================
// Identify blink.

void PluginProcessor::identifyDevice()
{
    if (shuttingDown)
        return;
    if (apvts.state[StateIds::DEVICE_IP].toString().isEmpty())
        return;

    const auto* bypass = apvts.getRawParameterValue ("0");
    const auto restore = bypass != nullptr ? bypass->load() : 0.0f;

    // A running blink goes without its last send.
    identifyBlinker = std::make_unique<IdentifyBlinker> (this, restore);
}

void PluginProcessor::sendBypassToDevice (float value)
{
    const auto root = apvts.state;
    const int port = (int) root.getProperty (StateIds::HTTP_PORT, 80);
    queueForDevice ("0", value, root[StateIds::DEVICE_IP].toString(), port);
}

PluginProcessor::IdentifyBlinker::IdentifyBlinker (juce::WeakReference<PluginProcessor> ownerToUse, float restore)
    : owner (std::move (ownerToUse)), restoreValue (restore)
{
    startTimer (identifyBlinkIntervalMs);
}

PluginProcessor::IdentifyBlinker::~IdentifyBlinker()
{
    stopTimer();
}

void PluginProcessor::IdentifyBlinker::timerCallback()
{
    auto* p = owner.get();
    if (p == nullptr || p->shuttingDown)
    {
        stopTimer();
        return;
    }

    if (remaining > 0)
    {
        phase = ! phase;
        p->sendBypassToDevice (phase ? 1.0f : 0.0f);
        --remaining;
        return;
    }

    p->sendBypassToDevice (restoreValue);
    stopTimer();
}

//==============================================================================
// What the discovery objects found.

int PluginProcessor::instanceCount() const
{
    return registry->size();
}

DeviceList PluginProcessor::broadcastCandidates()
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

juce::String PluginProcessor::broadcastFoundIp()
{
    return broadcast->getDeviceListSnapshot().foundIp;
}
} // namespace KOV

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KOV::PluginProcessor();
}
