/*
 * Paints the menu button: the shared outline for its hover and press states, then three rounded
 * bars centred in it.
 */
#include "gui/HamburgerButton.h"

#include "gui/ChromeLookAndFeel.h"

namespace Gui
{
HamburgerButton::HamburgerButton() : juce::Button ("menu")
{
}

void HamburgerButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    ChromeLookAndFeel::drawOutline (g, getWidth(), getHeight(), highlighted, down);

    // Three 18 x 2 bars, centred, 5 apart from top to top.
    const auto w = (float) juce::jmax (getWidth() - 1, 0);
    const auto h = (float) juce::jmax (getHeight() - 1, 0);
    g.setColour (juce::Colour (barColour));
    for (int i = -1; i <= 1; ++i)
        g.fillRoundedRectangle (w * 0.5f - 8.5f, h * 0.5f - 0.5f + 5.0f * (float) i, 18.0f, 2.0f, 1.0f);
}
} // namespace Gui
