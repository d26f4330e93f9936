#include "LogoMark.h"

#include "Shading.h"

namespace LogoMark
{
using namespace Shading;

juce::Image render()
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    // The about window shows the logo squeezed into 200 x 36; it is drawn in those units so it reads
    // in proportion there.
    const float unitW = 200.0f, unitH = 36.0f;
    g.addTransform (juce::AffineTransform::scale ((float) width / unitW, (float) height / unitH));

    const juce::Colour amber (0xffffa531);
    const juce::Point<float> c (17.0f, 18.0f);

    // Emblem: a knob ring with its pointer, the scale dots around it.
    g.setColour (amber);
    g.drawEllipse (juce::Rectangle<float> (22.0f, 22.0f).withCentre (c), 2.6f);
    const auto a = 0.75f;
    g.drawLine (juce::Line<float> (c, c + juce::Point<float> (std::sin (a), -std::cos (a)) * 7.5f), 2.6f);
    for (int i = 0; i < 7; ++i)
    {
        const auto t = -2.4f + 4.8f * (float) i / 6.0f;
        g.fillEllipse (juce::Rectangle<float> (1.6f, 1.6f).withCentre (c + juce::Point<float> (std::sin (t), -std::cos (t)) * 15.2f));
    }

    const auto bold = manrope ("ExtraBold", 21.0f);
    const auto light = manrope ("Regular", 21.0f);
    const juce::String first ("Kovarin"), second ("Audio");
    const float x = 37.0f, base = 25.5f;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (bold, first, x, base);
    const auto gap = bold.getStringWidthFloat (first) + 5.0f;
    glyphs.addLineOfText (light, second, x + gap, base);
    g.setColour (juce::Colours::white);
    glyphs.draw (g);
    return image;
}
} // namespace LogoMark
