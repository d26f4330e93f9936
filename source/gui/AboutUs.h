#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Gui
{
class DialogKeys;
}

// The about window. Open it with new: it owns itself and deletes itself when closed. It takes the keyboard
// focus: Return presses "Close", Escape closes it too.
class AboutUs : public juce::DocumentWindow
{
public:
    AboutUs (juce::String title, juce::Colour backgroundColour, juce::String serial, juce::String version,
             juce::String serialLabel);
    ~AboutUs() override;

    void closeButtonPressed() override;

private:
    std::unique_ptr<Gui::DialogKeys> keys;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutUs)
};
