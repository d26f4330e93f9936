#pragma once

#include "gui/LabeledSlider.h"

#include <memory>

// The plug-in settings page: knob resolution, frame-rate limit, plug-in size and a toggle nothing reads.
// Built by every editor, never shown; its sliders keep their properties within 0..10 while it exists.
// Message thread only.
class PlugInSettingsComponent : public juce::Component
{
public:
    explicit PlugInSettingsComponent (juce::AudioProcessorValueTreeState& apvts);
    ~PlugInSettingsComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static const juce::Identifier knobResolutionId;

private:
    juce::AudioProcessorValueTreeState& apvts;
    std::unique_ptr<juce::ToggleButton> ignoreEmptyPresetsToggle;
    std::unique_ptr<LabeledSlider> plugInSizeSlider;
    std::unique_ptr<LabeledSlider> limitFpsSlider;
    std::unique_ptr<LabeledSlider> knobResolutionSlider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlugInSettingsComponent)
};
