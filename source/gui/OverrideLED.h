#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KOV
{
// The small red lamp in a knob's corner that lights while the unit reports the knob as overridden by hand.
// 10 x 10 and hidden after construction; recolour one with setColour (ledColourId). Message thread only.
class OverrideLED : public juce::Component
{
public:
    enum ColourIds
    {
        ledColourId = 0x2000000
    };

    OverrideLED();

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverrideLED)
};
} // namespace KOV
