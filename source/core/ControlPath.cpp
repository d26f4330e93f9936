#include "core/ControlPath.h"

#include "core/DeviceReport.h"
#include "state/StateIds.h"

#include <cmath>

namespace KOV
{
void DeviceControlOutlet::queueForDevice (const juce::String& id, float value, const juce::String& ip, int port)
{
    knobSender.setKnob (id, value, ip, port);
}

juce::int64 DeviceControlOutlet::echoClockMs() const
{
    return (juce::int64) juce::Time::getMillisecondCounter();
}

namespace
{
constexpr int numControlSlots = ControlLayout::numControlSlots;

juce::ValueTree findParamNode (const juce::ValueTree& root, const juce::String& id)
{
    for (const auto& child : root)
        if (child.hasType ("PARAM") && child["id"].toString() == id)
            return child;
    return {};
}
} // namespace

ControlPath::ControlPath (juce::AudioProcessorValueTreeState& state, const HeldDevice& h, std::unique_ptr<ControlOutlet> o,
                          Mirror m)
    : apvts (state), held (h), outlet (std::move (o)), mirror (std::move (m))
{
    for (int index = 0; index < numControlSlots; ++index)
        controls[(size_t) index] = apvts.getParameter (juce::String (index));
}

float ControlPath::plainValueOf (const juce::RangedAudioParameter& param)
{
    // As the parameter state computes the value it gives its listeners, but from the parameter itself: when two
    // threads set it at once, the state's copy can be left with the earlier value.
    return param.convertFrom0to1 (param.getValue());
}

std::shared_ptr<const DeviceTarget> ControlPath::currentTarget() const
{
    if (const auto* source = target.load())
        return source->get();
    static const auto none = std::make_shared<const DeviceTarget>();
    return none;
}

void ControlPath::refreshInitialSync()
{
    initialSync = (bool) apvts.state[StateIds::PLUGIN_INIT];
}

bool ControlPath::isEchoWindowOpen (int index) const
{
    if (index < 0 || index >= numControlSlots)
        return false;

    const auto until = echoUntil[(size_t) index].load();
    if (until == 0)
        return false;

    // The upper bound keeps a mark taken just before the 32-bit counter wrapped from holding the control for weeks.
    const auto now = outlet->echoClockMs();
    return now < until && until - now <= echoWindowMs;
}

void ControlPath::markEcho (int index)
{
    if (index >= 0 && index < numControlSlots)
        echoUntil[(size_t) index].store (outlet->echoClockMs() + echoWindowMs);
}

bool ControlPath::isOtherDeviceInState() const
{
    const auto heldSerial = held.getSerial();
    if (heldSerial.isEmpty())
        return false;
    const auto serial = currentTarget()->serial;
    return serial.isNotEmpty() && serial != heldSerial;
}

bool ControlPath::isSendingHeld() const
{
    if (held.questionShowing || isOtherDeviceInState())
        return true;

    const auto serial = currentTarget()->serial;
    return serial.isNotEmpty() && held.isDeclined (serial);
}

void ControlPath::parameterChanged (const juce::String& parameterID, float)
{
    // What is sent is the parameter's value when it is sent, not the value this call brings: another thread may
    // have set the parameter since, and its change may have been handled first.
    if (initialSync)
        return;

    const auto index = parameterID.getIntValue();
    if (isEchoWindowOpen (index))
        return;

    // Any thread but the message thread may be a host's real-time one, whichever it is and whether or not a block
    // has run on it yet: no locks, allocation or thread start there, so only mark the control as changed.
    if (! handOver.mayWorkHere())
    {
        [[maybe_unused]] const bool parked = handOver.park (index);
        jassert (parked); // every control index has a slot
        return;
    }

    sendLatestValue (index);
}

void ControlPath::sendLatestValue (int index)
{
    const auto* param = index >= 0 && index < numControlSlots ? controls[(size_t) index] : nullptr;
    if (param == nullptr)
        return;

    const std::lock_guard<std::mutex> sl (sendLock);
    if (isSendingHeld())
        return;

    const auto value = plainValueOf (*param);
    const auto t = currentTarget();
    outlet->queueForDevice (param->paramID, value, t->address, t->httpPort);
    mirror (t->address, index, value);
}

void ControlPath::queueForDevice (const juce::String& id, float value, const juce::String& ip, int port)
{
    outlet->queueForDevice (id, value, ip, port);
}

void ControlPath::applyPeerKnobChange (const juce::String& ip, int index, float value)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (ip.isEmpty() || ip != currentTarget()->address)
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

void ControlPath::pushAllParametersToDevice (const juce::String& ip)
{
    const int port = currentTarget()->httpPort;
    const ScopedBatch together (*this);
    const std::lock_guard<std::mutex> sl (sendLock);
    for (auto* p : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->isAutomatable())
            outlet->queueForDevice (ranged->paramID, plainValueOf (*ranged), ip, port);
}

void ControlPath::applyDeviceJson (const juce::String& text, const juce::String& ip)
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

    const auto report = readDeviceReport (text);
    if (! report)
        return;

    if (report->hasKnobs)
    {
        const auto& knobs = report->knobs;
        for (size_t i = 0; i < knobs.size(); ++i)
        {
            const auto index = (int) i;
            auto node = index < numControlSlots - 1 ? findParamNode (root, juce::String (index)) : juce::ValueTree();
            if (! node.isValid())
                continue;

            // A text where a number belongs can read as NaN, which no parameter may hold.
            const auto [value, overridden] = knobs[i];
            if ((overridden || (bool) root[PLUGIN_INIT]) && ! isSendingHeld() && ! std::isnan (value)
                && ! keptFromReports[(size_t) index])
                applyDeviceValue (index, value);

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

        // A report that is not in the device's shape stops at its first such element: what came before stays
        // applied, and the initial sync goes on until a whole report has been taken in.
        if (! report->knobsWhole)
            return;

        if (! knobs.empty())
            root.setProperty (PLUGIN_INIT, false, nullptr);
    }

    if (report->comp)
        root.setProperty (COMP, *report->comp, nullptr);
}

void ControlPath::applyDeviceValue (int index, float value)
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

void ControlPath::applyKnobValue (int index, float value)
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
} // namespace KOV
