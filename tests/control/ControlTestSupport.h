#pragma once

#include "core/ControlPath.h"
#include "core/RegistryMembership.h"
#include "plugin/PluginProcessor.h"
#include "state/StateIds.h"
#include "support/JuceTestEnvironment.h"

#include <mutex>
#include <thread>
#include <vector>

namespace KOV
{
// Reaches the reconnection state that holds control traffic, which the tests set by hand.
struct PluginProcessorTestAccess
{
    static void setDialogShowing (PluginProcessor& p, bool showing) { p.held.questionShowing = showing; }

    static void setDeclined (PluginProcessor& p, const juce::String& serial)
    {
        p.held.setQuestioned (serial);
        p.held.setDeclined (serial.isNotEmpty());
    }

    static InstanceRegistry& registry (PluginProcessor& p) { return p.membership->getRegistry(); }
    static ControlOutlet& outlet (PluginProcessor& p) { return p.controlPath->getOutlet(); }
};
} // namespace KOV

namespace ControlTest
{
struct Sent
{
    juce::String id;
    float value = 0.0f;
    juce::String ip;
    int port = 0;
    std::thread::id thread; // that queued it
};

// An outlet whose control values never leave the process: they are recorded instead. Its echo clock is set by
// the test (it starts far from 0 and from the counter's wrap).
class Recorder : public KOV::ControlOutlet
{
public:
    std::vector<Sent> sent()
    {
        const std::lock_guard<std::mutex> lock (sentLock);
        return sentValues;
    }

    void clearSent()
    {
        const std::lock_guard<std::mutex> lock (sentLock);
        sentValues.clear();
    }

    void advanceClock (juce::int64 ms) { clock += ms; }

    std::atomic<juce::int64> clock { 1000000 };

    void queueForDevice (const juce::String& id, float value, const juce::String& ip, int port) override
    {
        const std::lock_guard<std::mutex> lock (sentLock);
        sentValues.push_back ({ id, value, ip, port, std::this_thread::get_id() });
    }

    juce::int64 echoClockMs() const override { return clock.load(); }

private:
    std::mutex sentLock;
    std::vector<Sent> sentValues;
};

// An outlet that sends nothing but keeps the real clock.
class Silent : public KOV::ControlOutlet
{
public:
    void queueForDevice (const juce::String&, float, const juce::String&, int) override {}
    juce::int64 echoClockMs() const override { return (juce::int64) juce::Time::getMillisecondCounter(); }
};

// The processor is final: a "recording processor" is a processor made with a Recorder (see makeProcessor).
using RecordingProcessor = KOV::PluginProcessor;

inline Recorder& recorder (KOV::PluginProcessor& p)
{
    return dynamic_cast<Recorder&> (KOV::PluginProcessorTestAccess::outlet (p));
}

inline const juce::StringArray& allIds()
{
    static const juce::StringArray ids { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12" };
    return ids;
}

inline bool isSwitch (int index) { return index == 0 || index >= 10; }

inline float plainValue (KOV::PluginProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

// What a user (or the host) does: set a parameter to a plain value. On the message thread its loop then runs
// on, as after a user's change, so that other instances mirror the change.
inline void userSets (KOV::PluginProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        TestSupport::deliverPostedCalls();
}

// A processor as the VST 2 wrapper makes it, sending through an outlet of the given type.
template <typename Outlet = Recorder>
inline std::unique_ptr<KOV::PluginProcessor> makeProcessor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
    return std::make_unique<KOV::PluginProcessor> (std::make_unique<Outlet>());
}

inline void attach (KOV::PluginProcessor& p, const juce::String& ip)
{
    p.apvts.state.setProperty (StateIds::DEVICE_IP, ip, nullptr);
}

inline void endInitialSync (KOV::PluginProcessor& p)
{
    p.apvts.state.setProperty (StateIds::PLUGIN_INIT, false, nullptr);
}

// As a device choice does: the old report is dropped, the next one is taken in whole.
inline void restartInitialSync (KOV::PluginProcessor& p)
{
    p.apvts.state.setProperty (StateIds::UDP_JSON_DATA_KNOBS, juce::String(), nullptr);
    p.apvts.state.setProperty (StateIds::PLUGIN_INIT, true, nullptr);
}

inline void deliverKnobs (KOV::PluginProcessor& p, const juce::String& text)
{
    // A repeated text would not be a change; the receiver clears nothing, so neither do we: force a change.
    p.apvts.state.setProperty (StateIds::UDP_JSON_DATA_KNOBS, juce::String(), nullptr);
    p.apvts.state.setProperty (StateIds::UDP_JSON_DATA_KNOBS, text, nullptr);
}

inline void deliverComp (KOV::PluginProcessor& p, const juce::String& text)
{
    p.apvts.state.setProperty (StateIds::UDP_JSON_DATA_COMP, juce::String(), nullptr);
    p.apvts.state.setProperty (StateIds::UDP_JSON_DATA_COMP, text, nullptr);
}

// {"knobs":[[v,0,0,0,o],...]}: one element per value, flag from overrides (false where not given).
inline juce::String knobsReport (const std::vector<double>& values, const std::vector<bool>& overrides = {})
{
    juce::StringArray elements;
    for (size_t i = 0; i < values.size(); ++i)
    {
        const bool o = i < overrides.size() && overrides[i];
        elements.add ("[" + juce::String (values[i]) + ",0,0,0," + (o ? "true" : "false") + "]");
    }
    return "{\"knobs\":[" + elements.joinIntoString (",") + "]}";
}

// Thirteen values: knob i gets base + i, switches alternate.
inline std::vector<double> distinctValues (double base)
{
    std::vector<double> v;
    for (int i = 0; i < 13; ++i)
        v.push_back (isSwitch (i) ? (double) (i % 2) : base + i);
    return v;
}

inline bool hasOverrideChild (KOV::PluginProcessor& p, const juce::String& id)
{
    for (const auto& child : p.apvts.state)
        if (child.hasType ("PARAM") && child["id"].toString() == id)
            return child.getChildWithName (StateIds::MANUAL_OVERRIDE).isValid();
    return false;
}

inline juce::var overrideFlag (KOV::PluginProcessor& p, const juce::String& id)
{
    for (const auto& child : p.apvts.state)
        if (child.hasType ("PARAM") && child["id"].toString() == id)
            return child.getChildWithName (StateIds::MANUAL_OVERRIDE)[StateIds::MANUAL_OVERRIDE];
    return {};
}

inline std::vector<float> allValues (KOV::PluginProcessor& p)
{
    std::vector<float> v;
    for (const auto& id : allIds())
        v.push_back (plainValue (p, id));
    return v;
}
} // namespace ControlTest
