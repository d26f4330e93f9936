#pragma once

#include "gui/OverrideLED.h"

namespace KOV
{
// One front-panel knob: a slider with an override LED in its bottom-right corner. It shows the
// MANUAL_OVERRIDE flag below its parameter's PARAM node: while the unit reports the knob as overridden by
// hand, the LED is lit and the slider cannot be moved. The owner styles and attaches `slider` and places the
// widget. Build, lay out, rebind and destroy it on the message thread; the node may be changed from any
// thread (a change made off the message thread, without its lock, is shown once the message thread gets to it).
class SliderWithOverrideLED : public juce::Component,
                              private juce::ValueTree::Listener
{
public:
    explicit SliderWithOverrideLED (const juce::ValueTree& parameterNode);
    ~SliderWithOverrideLED() override;

    // Follows another PARAM node (the state tree was replaced) and shows its flag at once.
    void setParameterNode (const juce::ValueTree& parameterNode);

    void resized() override;

    bool isOverrideShown() const noexcept { return led.isVisible(); }
    const OverrideLED& getLED() const noexcept { return led; }

    // The flag held below a PARAM node; false when there is none.
    static bool overrideFlagOf (const juce::ValueTree& parameterNode);

    juce::Slider slider;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;
    void flagMayHaveChanged();
    void showOverride (bool overridden);

    OverrideLED led;
    juce::ValueTree parameterTree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderWithOverrideLED)
};
} // namespace KOV
