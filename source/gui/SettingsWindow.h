#pragma once

#include <JuceHeader.h>

#include <memory>

// An empty tabbed settings window. Every editor builds one (and its wrapper another); none is ever shown, and
// none has a native window (it is not on the desktop). Closing hides it. Message thread only.
class SettingsWindow : public juce::DocumentWindow
{
public:
    SettingsWindow();
    ~SettingsWindow() override;

    void closeButtonPressed() override;

private:
    std::unique_ptr<juce::TabbedComponent> tabs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
