#pragma once

#include "core/ButtonDefinition.h"
#include "core/KnobDefinition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

namespace Service
{
class PresetManager;
}

namespace KOV
{
// What the front panel, its preset panel and its device menu see of one instance: the parameters with the state
// tree, the panel's control layout, the preset manager, and the device menu's three actions. The processor
// implements it and hands itself to the editor it creates; everything returned lives as long as the instance.
class FrontPanelSession
{
public:
    virtual ~FrontPanelSession() = default;

    // The parameters, their state tree (`state`) and the framework processor they belong to (`processor`).
    // Any thread; the tree is read and written on the message thread.
    virtual juce::AudioProcessorValueTreeState& getParameterState() noexcept = 0;
    // The nine knobs and four switches, in host order, with their places on the panel. Any thread.
    virtual const juce::OwnedArray<KnobDefinition>& getKnobDefinitions() const noexcept = 0;
    virtual const juce::OwnedArray<ButtonDefinition>& getButtonDefinitions() const noexcept = 0;
    // The presets of this instance. Message thread.
    virtual Service::PresetManager& getPresetManager() noexcept = 0;

    // The device menu's actions. Message thread.

    // What became of a device the user chose, once its probe ended.
    enum class ChoiceOutcome
    {
        selected,  // it answered and is now the instance's device
        unanswered // nothing answered there: the instance has no device address now
    };
    using ChoiceCallback = std::function<void (ChoiceOutcome)>;

    // Makes the device at ip, a listed one or a typed address, the device the user chose. Returns at once: the
    // device's HTTP port is probed off the message thread (up to 5 s); when the probe ends, on the message thread,
    // a listed device's serial (listedSerial) is written, then ip is selected or, unanswered, the address is
    // cleared, and then onProbed (may be empty) hears which. A later choice, a rescan, dropDeviceChoice(), the
    // host's bypass or restore, or the instance's end before that drops the choice: none of it happens, nothing of
    // it is left in the state, onProbed is not called. An empty ip does nothing.
    virtual void selectDevice (const juce::String& ip, const std::optional<juce::String>& listedSerial,
                               ChoiceCallback onProbed) = 0;
    // Drops a choice whose probe has not ended (the user then chose the device the instance has).
    virtual void dropDeviceChoice() = 0;
    // Lets the device go and searches the network afresh.
    virtual void forgetDeviceAndRescan() = 0;
    // Makes the connected device blink its Bypass switch.
    virtual void identifyDevice() = 0;
};
} // namespace KOV
