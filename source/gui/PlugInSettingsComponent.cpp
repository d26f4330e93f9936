/*
 * Creates the knob resolution, frame-rate limit and plug-in size sliders, each bound to its state
 * property. It refreshes each slider whose property already exists in the state. It adds a toggle
 * that only shows its text, and stacks all four controls with the device settings page's column
 * helper and background colour.
 */
#include "gui/PlugInSettingsComponent.h"

#include "state/StateIds.h"
#include "gui/DeviceSettingsComponent.h"

const juce::Identifier PlugInSettingsComponent::knobResolutionId { "KnobResolution" };

PlugInSettingsComponent::PlugInSettingsComponent (juce::AudioProcessorValueTreeState& state) : apvts (state)
{
    knobResolutionSlider = std::make_unique<LabeledSlider> (knobResolutionId, apvts);
    limitFpsSlider = std::make_unique<LabeledSlider> (StateIds::LIMIT_FPS, apvts);
    plugInSizeSlider = std::make_unique<LabeledSlider> (StateIds::PLUGIN_SIZE, apvts);

    const juce::String toggleText ("Ignore Empty Presets (ProTools Only)");
    ignoreEmptyPresetsToggle = std::make_unique<juce::ToggleButton> (toggleText);
    ignoreEmptyPresetsToggle->setName (toggleText);

    // Pairing each property with its slider lets the single loop below test each property before
    // touching that slider.
    const std::pair<const juce::Identifier&, LabeledSlider*> sliders[] = {
        { knobResolutionId, knobResolutionSlider.get() },
        { StateIds::LIMIT_FPS, limitFpsSlider.get() },
        { StateIds::PLUGIN_SIZE, plugInSizeSlider.get() },
    };
    // A slider is refreshed from the state only when the state already holds its property; if the
    // property is missing, the slider stays as it was constructed.
    for (const auto& [id, slider] : sliders)
        if (apvts.state.hasProperty (id))
            slider->refreshFromState();

    addAndMakeVisible (*knobResolutionSlider);
    addAndMakeVisible (*limitFpsSlider);
    addAndMakeVisible (*plugInSizeSlider);
    addAndMakeVisible (*ignoreEmptyPresetsToggle);
}

PlugInSettingsComponent::~PlugInSettingsComponent() = default;

void PlugInSettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (DeviceSettingsComponent::pageColour));
}

void PlugInSettingsComponent::resized()
{
    DeviceSettingsComponent::layOutColumn (*this, { knobResolutionSlider.get(), limitFpsSlider.get(),
                                                    plugInSizeSlider.get(), ignoreEmptyPresetsToggle.get() });
}
