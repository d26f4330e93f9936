#include "core/PluginProcessor.h"

#include "platform/Platform.h"

namespace KOV
{
namespace
{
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
    stopTimer();
    cancelPendingUpdate();
    if (broadcast != nullptr)
        broadcast->abortFlag = true;
    pool.removeAllJobs (true, 10000);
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
        root.setProperty (StateIds::ARBITRATION_REASON, "", nullptr);
        root.setProperty (StateIds::DEVICE_IP, "", nullptr);
        root.setProperty (StateIds::DEVICE_PORT, 0, nullptr);
        root.setProperty (StateIds::CONNECTION, false, nullptr);
        root.setProperty (StateIds::DEVICE_FINDER_SEARCHING, false, nullptr);
    }
    else
    {
        root.setProperty (StateIds::ARBITRATION_REASON, "", nullptr);
        lastReconnectMs = 0;
    }
}

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    editorCreated = true;
    return new juce::GenericAudioProcessorEditor (*this);
}

void PluginProcessor::timerCallback()
{
    if (shuttingDown)
        return;
    readyToConnect = true;
}

void PluginProcessor::parameterChanged (const juce::String&, float) {}

void PluginProcessor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) {}

void PluginProcessor::valueTreeRedirected (juce::ValueTree&)
{
    pluginInit.referTo (apvts.state.getPropertyAsValue (StateIds::PLUGIN_INIT, nullptr));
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
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType().toString()))
        return;

    const auto serial = xml->getStringAttribute (StateIds::SERIAL.toString());
    {
        const std::lock_guard<std::mutex> lock (heldLock);
        heldSerial = serial;
        heldIp = xml->getStringAttribute (StateIds::DEVICE_IP.toString());
    }

    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = child->getStringAttribute ("id");
        if (id.isEmpty())
            continue;
        if (auto* param = apvts.getParameter (id))
        {
            const auto v = (float) child->getDoubleAttribute ("value", 0.0);
            param->setValueNotifyingHost (param->convertTo0to1 (v));
        }
    }

    if (serial.isNotEmpty())
        restoredSessionPending = true;

    readyToConnect = true;
}
} // namespace KOV

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KOV::PluginProcessor();
}
