#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The VU meter's frame picture, stretched to the component. Assign `meterImage` and repaint.
// Message thread only.
class VUMeterComponent : public juce::Component
{
public:
    VUMeterComponent() = default;

    void paint (juce::Graphics&) override;

    juce::Image meterImage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VUMeterComponent)
};
