/*
 * Paints the lamp only while it is visible: a rounded square in its current colour with a faint
 * dark outline.
 */
#include "gui/OverrideLED.h"

namespace KOV
{
OverrideLED::OverrideLED()
{
    setSize (10, 10);
    setColour (ledColourId, juce::Colour (0xffff0000));
    setVisible (false);
}

void OverrideLED::paint (juce::Graphics& g)
{
    if (! isVisible())
        return;

    // Inset by half a pixel and one smaller, so the half-pixel outline stays inside the bounds;
    // jmax keeps a zero size from going negative.
    const juce::Rectangle<float> area (0.5f, 0.5f, (float) juce::jmax (getWidth() - 1, 0),
                                       (float) juce::jmax (getHeight() - 1, 0));
    g.setColour (findColour (ledColourId, false));
    g.fillRoundedRectangle (area, 2.0f);
    g.setColour (juce::Colour (0x4c000000));
    g.drawRoundedRectangle (area, 2.0f, 0.5f);
}
} // namespace KOV
