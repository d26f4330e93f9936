#pragma once

#include "core/ButtonDefinition.h"
#include "core/KnobDefinition.h"

#include <JuceHeader.h>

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
    // Selects the device at ip, a listed one or a typed address (userChoice: the user picked it); probes it
    // first, which blocks for up to 5 s.
    virtual void selectDevice (const juce::String& ip, bool userChoice) = 0;
    // Lets the device go and searches the network afresh.
    virtual void forgetDeviceAndRescan() = 0;
    // Makes the connected device blink its Bypass switch.
    virtual void identifyDevice() = 0;
};
} // namespace KOV
