/*
 * Loads the rendered pictures from a folder and composes them into a 2587 x 510 picture laid out
 * the way the editor places them. The plate goes at 61, 50 and is squeezed from 450 to 404 high.
 * Knobs, switches, the meter and a needle follow, and the top and bottom bands are painted last,
 * over anything that reaches into them.
 */
#include "Preview.h"

#include "Layout.h"

namespace Preview
{
juce::Image compose (const juce::File& folder, float meterValue)
{
    auto load = [&] (const char* name) { return juce::ImageFileFormat::loadFrom (folder.getChildFile (name)); };
    const auto plate = load ("MorvexFront.png"), strip = load ("Potiv2.png"), meter = load ("RahmenMorva.png");
    const auto up = load ("KnobOff.png"), down = load ("KnobOn.png");

    juce::Image out (juce::Image::ARGB, 2587, 510, true);
    juce::Graphics g (out);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.fillAll (juce::Colours::black);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff121817), 0, 0, juce::Colour (0xff222a27), 61, 0, false));
    g.fillRect (0, 0, 61, 510);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff222a27), 2526, 0, juce::Colour (0xff121817), 2587, 0, false));
    g.fillRect (2526, 0, 61, 510);
    g.drawImage (plate, 61, 50, 2465, 404, 0, 0, plate.getWidth(), plate.getHeight());

    // Knobs cycle through the first, middle and last frames. Frame 89 gives about -0.8 degrees,
    // nearly straight up.
    const int frames[] = { 0, 89, 179 };
    int i = 0;
    for (const auto& k : Layout::knobs)
    {
        const auto f = frames[i++ % 3];
        g.drawImage (strip, k.x + Layout::margin, k.y, k.w, k.h, 0, f * 250, 250, 250);
    }
    i = 0;
    for (const auto& s : Layout::switches)
    {
        // Switches alternate between up and down, starting with up.
        const auto& img = (i++ % 2) ? down : up;
        g.drawImage (img, s.x + Layout::margin, s.y, s.w, s.h, 0, 0, img.getWidth(), img.getHeight());
    }
    const auto m = Layout::meterBounds.toNearestInt();
    g.drawImage (meter, m.getX(), m.getY(), m.getWidth(), m.getHeight(), 0, 0, meter.getWidth(), meter.getHeight());

    // The needle as the meter draws it.
    const auto n = Layout::needleBounds;
    g.saveState();
    g.reduceClipRegion (n.toNearestInt());
    // The needle pivots at (0.5 w, 1.3 h) of its box, below the clip, and is 1.13 h long. The
    // default value of 128 maps to scale position 10.04 and an angle of about 0.28 rad.
    const auto a = Layout::needleAngleForValue (meterValue);
    const juce::Point<float> p (n.getX() + 0.5f * n.getWidth(), n.getY() + 1.3f * n.getHeight());
    const auto len = 1.13f * n.getHeight();
    const juce::Point<float> t (p.x + std::sin (a) * len, p.y - std::cos (a) * len);
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.drawLine ({ p, t }, 1.5f);
    g.setColour (juce::Colour (0x4c000000));
    g.drawLine ({ p.translated (1, 1), t.translated (1, 1) }, 1.2f);
    g.restoreState();

    // Stand-ins for the preset panel and the status bar.
    g.setColour (juce::Colour (0xff141a18));
    // The bands cover 0 to 50 and 454 to 510, leaving exactly the plate's rows visible.
    g.fillRect (0, 0, 2587, 50);
    g.fillRect (0, 454, 2587, 56);
    return out;
}
} // namespace Preview
