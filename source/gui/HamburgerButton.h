#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{
// The preset panel's three-bar menu button, outlined like the panel's text buttons. Set onClick as for any
// button. Message thread only.
class HamburgerButton : public juce::Button
{
public:
    HamburgerButton();

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    static constexpr juce::uint32 barColour = 0xffcbd6d2;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HamburgerButton)
};
} // namespace Gui
