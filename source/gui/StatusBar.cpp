/*
 * Paints the status bar from its height alone: a vertical gradient, then from the left an LED with
 * a translucent glow, the state word and the address, and the right text set against the right
 * edge. Each column is clamped to the width left, so a narrow bar shrinks the columns to zero
 * instead of overlapping them. The setters repaint, and so does any change of the bound address
 * value.
 */
#include "gui/StatusBar.h"

namespace Gui
{
namespace
{
const juce::Colour gradientTop { 0xff1a211f };
const juce::Colour gradientBottom { 0xff0f1413 };
const juce::Colour stateTextColour { 0xff93a09b };
const juce::Colour ipTextColour { 0xffe9f0ed };
const juce::Colour rightTextColour { 0xff7c8884 };
constexpr juce::uint8 glowAlpha = 89; // 35 %

float clampHeight (float v, float lo, float hi)
{
    // Below lo gives lo, otherwise at most hi: at a height of 24 the state font's 9.6 becomes 10.
    return v < lo ? lo : juce::jmin (v, hi);
}

int truncatedWidth (const juce::Font& font, const juce::String& text)
{
    // Casting to int drops the fraction, so a width of 61.8 counts as 61.
    return (int) font.getStringWidthFloat (text);
}
} // namespace

StatusBar::StatusBar()
{
    ipValue.addListener (this);
}

StatusBar::~StatusBar()
{
    ipValue.removeListener (this);
}

void StatusBar::setConnectionState (int state)
{
    if (state == connectionState)
        return;
    connectionState = state;
    repaint();
}

void StatusBar::setInset (int pixels)
{
    inset = pixels;
    repaint();
}

void StatusBar::setFonts (const juce::Font& primary, const juce::Font& secondary)
{
    primaryFont = primary;
    secondaryFont = secondary;
    repaint();
}

void StatusBar::setRightText (const juce::String& text)
{
    rightText = text;
    repaint();
}

void StatusBar::setIpValue (juce::Value& value)
{
    ipValue.removeListener (this);
    ipValue.referTo (value);
    ipValue.addListener (this);
}

void StatusBar::valueChanged (juce::Value&)
{
    repaint();
}

juce::String StatusBar::wordFor (int state)
{
    switch (state)
    {
        case searching: return "Searching...";
        case connected: return "Connected";
        default:        return "No Device";
    }
}

juce::Colour StatusBar::ledColourFor (int state)
{
    switch (state)
    {
        case searching: return juce::Colour (0xffe0891f);
        case connected: return juce::Colour (0xff4ade80);
        default:        return juce::Colour (0xfff0674f);
    }
}

void StatusBar::paint (juce::Graphics& g)
{
    const auto W = getWidth();
    const auto H = getHeight();
    // The gradient runs from top to bottom over the full height.
    g.setGradientFill ({ gradientTop, 0.0f, 0.0f, gradientBottom, 0.0f, (float) H, false });
    g.fillRect (0, 0, W, H);

    const int h = juce::jmax (H, 0);
    const int innerW = juce::jmax (W - 2 * inset, 0);
    // Worked example at a height of 24: d = min(20, 11) = 11, q = 6 and gap = 9. Below a height of
    // 4, d is negative, so the core of the LED is skipped and the glow's size is clamped to zero.
    const int d = juce::jmin (h - 4, 11);
    const int q = h / 4;
    const int gap = q + q / 2;

    // The LED with its glow, as far in from the inset as the right text ends before it.
    const int xLed = inset + gap;
    const int yLed = h / 2 - d / 2;
    const auto led = ledColourFor (connectionState);
    const auto glow = juce::jmax (d + 6, 0);
    g.setColour (led.withAlpha (glowAlpha));
    // The glow is 6 pixels wider than the LED and starts 3 pixels up and to the left of it, so it
    // rings the LED evenly.
    g.fillEllipse ((float) (xLed - 3), (float) (yLed - 3), (float) glow, (float) glow);
    if (d > 0)
    {
        g.setColour (led);
        g.fillEllipse ((float) xLed, (float) yLed, (float) d, (float) d);
    }

    // The text starts one quarter of the height past the LED.
    const int x0 = xLed + d + q;
    // Clamped at 0: on a bar narrower than the LED's place, every column gets no width.
    int remaining = juce::jmax (inset + innerW - x0, 0);

    // The state word's column is as wide as its longest word, so the address does not move with the state.
    auto stateFont = primaryFont;
    stateFont.setHeight (clampHeight ((float) h * 0.4f, 10.0f, 16.0f));
    const int c1 = juce::jmin (truncatedWidth (stateFont, "Searching...") + q, remaining);
    g.setFont (stateFont);
    g.setColour (stateTextColour);
    g.drawText (wordFor (connectionState), x0, 0, c1, h, juce::Justification::centredLeft, true);
    const int x1 = x0 + c1;
    remaining -= c1;

    auto ipFont = secondaryFont;
    ipFont.setHeight (clampHeight ((float) h * 0.45f, 11.0f, 18.0f));
    // The address column is sized for the widest dotted-quad text, so its width does not change
    // with the address shown.
    const int c2 = juce::jmin (truncatedWidth (ipFont, "000.000.000.000") + q, remaining);
    g.setFont (ipFont);
    g.setColour (ipTextColour);
    g.drawText (ipValue.toString(), x1, 0, c2, h, juce::Justification::centredLeft, true);

    auto rightFont = primaryFont;
    rightFont.setHeight (clampHeight ((float) h * 0.3f, 10.0f, 13.0f));
    // The right text stops gap pixels short of the inner right edge, which is never less than
    // zero.
    const int available = innerW - juce::jmin (innerW, gap);
    const int c3 = juce::jmin (truncatedWidth (rightFont, rightText) + q, available);
    g.setFont (rightFont);
    g.setColour (rightTextColour);
    g.drawText (rightText, inset + available - c3, 0, c3, h, juce::Justification::centredRight, true);
}
} // namespace Gui
