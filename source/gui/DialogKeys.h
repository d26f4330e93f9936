#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{
// The keyboard of a small window of ours that is answered with buttons (the message and about windows): Return
// presses its default button, Escape does what its close button in the title bar does. The window keeps the
// keyboard focus itself, its buttons take none, so the keys reach it whatever was clicked in it. A window owns one,
// made once its content is set and the window is on the desktop; it takes the focus for the window then. Message
// thread only.
class DialogKeys final : private juce::KeyListener
{
public:
    DialogKeys (juce::DocumentWindow& window, juce::Button& defaultButton);
    ~DialogKeys() override;

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    juce::DocumentWindow& window;
    juce::Component::SafePointer<juce::Button> defaultButton;

    JUCE_DECLARE_NON_COPYABLE (DialogKeys)
};
} // namespace Gui
