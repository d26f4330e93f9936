/*
 * The constructor sets the panel's colours for buttons, combo boxes and menus. Text buttons are
 * drawn as a rounded outline only, and combo boxes as a filled rounded box with a V-shaped
 * chevron. Fonts come from setFonts; until it is called, buttons and boxes use a plain 14-point
 * font.
 */
#include "gui/ChromeLookAndFeel.h"

namespace Gui
{
ChromeLookAndFeel::ChromeLookAndFeel()
{
    setColour (juce::TextButton::textColourOffId, juce::Colour (textColour));
    setColour (juce::TextButton::textColourOnId, juce::Colour (textColour));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (boxColour));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (boxOutlineColour));
    setColour (juce::ComboBox::textColourId, juce::Colour (boxTextColour));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (boxColour));
    setColour (juce::PopupMenu::textColourId, juce::Colour (boxTextColour));
}

void ChromeLookAndFeel::setFonts (const juce::Font& regular, const juce::Font& medium, const juce::Font& semibold)
{
    regularFont = regular;
    mediumFont = medium;
    semiboldFont = semibold;
    // Components that take their font from the default sans-serif face then draw in the regular
    // typeface.
    setDefaultSansSerifTypeface (regularFont.getTypefacePtr());
}

juce::Font ChromeLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return mediumFont.value_or (fallbackFont());
}

juce::Font ChromeLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return mediumFont.value_or (fallbackFont());
}

juce::Colour ChromeLookAndFeel::outlineColour (bool highlighted, bool down)
{
    const juce::Colour base (buttonOutlineColour);
    // Pressed wins over hovered: a pressed button is 0.3 brighter, a hovered one 0.15 brighter,
    // any other the base colour.
    if (down)
        return base.brighter (0.3f);
    if (highlighted)
        return base.brighter (0.15f);
    return base;
}

void ChromeLookAndFeel::drawOutline (juce::Graphics& g, int width, int height, bool highlighted, bool down)
{
    g.setColour (outlineColour (highlighted, down));
    // The half-pixel offset and one pixel less in each size keep the 1-pixel stroke inside the
    // bounds; jmax stops negative sizes on a zero-wide button.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0),
                            3.0f, 1.0f);
}

void ChromeLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool highlighted, bool down)
{
    // Outline only: the button's own background colour never shows.
    drawOutline (g, button.getWidth(), button.getHeight(), highlighted, down);
}

void ChromeLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                      juce::ComboBox& box)
{
    const auto w = (float) juce::jmax (width - 1, 0);
    const auto h = (float) juce::jmax (height - 1, 0);
    g.setColour (juce::Colour (boxColour));
    g.fillRoundedRectangle (0.5f, 0.5f, w, h, 3.0f);
    g.setColour (juce::Colour (boxOutlineColour));
    g.drawRoundedRectangle (0.5f, 0.5f, w, h, 3.0f, 1.0f);

    // A downward V in the square at the box's right end, inset by 35 % of the height on every side.
    const auto boxW = (float) box.getWidth();
    const auto boxH = (float) box.getHeight();
    // For a 120 x 24 box: inset 8.4, side 24, so the V runs from x 104.4 to 111.6 and from y 8.4
    // down to 15.6, with its point at x 108.
    const auto inset = 0.35f * (float) height;
    const auto side = juce::jmin (boxW, boxH);
    const auto x = boxW - side + inset;
    const auto y = inset;
    const auto cw = juce::jmax (side - 0.7f * (float) height, 0.0f);
    const auto ch = juce::jmax (boxH - 0.7f * (float) height, 0.0f);

    juce::Path chevron;
    chevron.startNewSubPath (x, y);
    chevron.lineTo (x + cw * 0.5f, y + ch);
    chevron.lineTo (x + cw, y);
    g.setColour (juce::Colour (chevronColour));
    g.strokePath (chevron, juce::PathStrokeType (1.5f));
}
} // namespace Gui
