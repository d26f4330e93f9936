#pragma once

#include <JuceHeader.h>

// The about window. Open it with new: it owns itself and deletes itself when closed.
class AboutUs : public juce::DocumentWindow
{
public:
    AboutUs (juce::String title, juce::Colour backgroundColour, juce::String serial, juce::String version,
             juce::String serialLabel);
    ~AboutUs() override;

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutUs)
};
