#pragma once

#include "gui/LabeledSlider.h"

#include <memory>

// The device settings page: the unit's screen and LED brightness. Built by every editor, never shown; its
// slider sets BRIGHTNESS_SCREEN_LED to 10 shortly after construction. Message thread only.
class DeviceSettingsComponent : public juce::Component
{
public:
    explicit DeviceSettingsComponent (juce::AudioProcessorValueTreeState& apvts);
    ~DeviceSettingsComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Both settings pages: the items in a column, 220 x 80 each, 10 in from the left and the one above.
    static void layOutColumn (juce::Component& page, const juce::Array<juce::Component*>& items);
    static constexpr juce::uint32 pageColour = 0xff2f4f4f;

private:
    juce::AudioProcessorValueTreeState& apvts;
    std::unique_ptr<LabeledSlider> brightnessSlider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceSettingsComponent)
};
