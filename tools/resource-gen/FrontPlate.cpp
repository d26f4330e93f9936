/*
 * Paints the front plate in two passes: brushed grain shaded pixel by pixel on the stored 2465 x
 * 450 grid, then vector artwork drawn through a vertical scale so the 2465 x 404 design units fill
 * the image. The artwork helpers share one Graphics context and a few colours and radii. Knob
 * scales, switch rings and the meter recess take their positions from Layout, so the plate lines
 * up with the controls placed over it.
 */
#include "FrontPlate.h"

#include "Layout.h"
#include "Shading.h"

namespace FrontPlate
{
using namespace Shading;

namespace
{
const juce::Colour ink { 0xffd9dfdb };
const juce::Colour dimInk { 0xff9aa6a1 };
const juce::Colour amber { 0xffffa531 };

// Knob scale in plate units (the knob itself is 112 across).
constexpr float tickInner = 61.0f, tickMajor = 68.0f, tickMinor = 64.5f, figureRadius = 76.5f;

// Works in stored pixels, not design units. The base grey falls from 0.15 at the top to 0.115 at
// the bottom, and the falloff factor is 1 at the centre and 0.88 at either end, so a bottom corner
// sits near 0.115 * 0.88 = 0.101 before grain. The 0.012 weight keeps the grain faint, and the
// channel weights give a slight green cast.
RGBAf anodised (float px, float py)
{
    const auto y = py / (float) Layout::platePixelsH;
    const auto row = (int) py;
    // Brushed grain: every row its own faint streak pattern along x.
    const auto streak = 0.55f * (hash (row, 0, 3) - 0.5f) + 0.45f * (noise1 (px / 37.0f, row * 7 + 1) - 0.5f);
    const auto speck = (hash ((int) px, row, 9) - 0.5f) * 0.35f;
    const auto across = px / (float) Layout::platePixelsW * 2.0f - 1.0f;
    const auto falloff = 1.0f - 0.12f * across * across; // light from the room falls off to the ends
    const auto base = (0.15f - 0.035f * y) * falloff + 0.012f * (streak + speck);
    return { base * 0.92f, base * 1.06f, base * 1.0f, 1.0f };
}

// The dark copy goes down first, shifted 0.5 right and 0.7 down, so the coloured line painted over
// it leaves only a dark lower-right edge, as if cut into the metal.
void engraveLine (juce::Graphics& g, juce::Line<float> line, float thickness, juce::Colour colour)
{
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawLine (line.getStartX() + 0.5f, line.getStartY() + 0.7f, line.getEndX() + 0.5f, line.getEndY() + 0.7f, thickness);
    g.setColour (colour);
    g.drawLine (line, thickness);
}

// Screw of radius 9: a larger shadow offset down and right, a diagonal gradient lit from the upper
// left, a six-sided socket of radius 4.2 turned 0.3 radians, and a faint rim.
void drawScrew (juce::Graphics& g, juce::Point<float> c)
{
    const float r = 9.0f;
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.fillEllipse (juce::Rectangle<float> (2 * r + 3, 2 * r + 3).withCentre (c.translated (0.8f, 1.6f)));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffb9c0bd), c.x - r, c.y - r,
                                             juce::Colour (0xff3c4341), c.x + r, c.y + r, false));
    g.fillEllipse (juce::Rectangle<float> (2 * r, 2 * r).withCentre (c));
    juce::Path hex;
    hex.addPolygon (c, 6, 4.2f, 0.3f);
    g.setColour (juce::Colour (0xff121514));
    g.fillPath (hex);
    g.setColour (juce::Colours::white.withAlpha (0.25f));
    g.drawEllipse (juce::Rectangle<float> (2 * r - 1, 2 * r - 1).withCentre (c), 0.8f);
}

void drawKnobScale (juce::Graphics& g, const Layout::Place& place)
{
    const auto c = Layout::onPlate (place).getCentre();
    // There are 41 ticks spread evenly over the sweep and centred on straight up. Every fourth
    // tick is major, giving figures 0 to 10; for example, i = 20 gives angle 0, a major tick
    // pointing up and labelled 5.
    for (int i = 0; i <= 40; ++i)
    {
        const auto a = -0.5f * Layout::knobSweep + Layout::knobSweep * (float) i / 40.0f;
        const auto major = i % 4 == 0;
        const juce::Point<float> dir { std::sin (a), -std::cos (a) };
        // Ticks start at 61, just clear of the knob's 56 skirt radius. Major ticks reach 68 and
        // minor ones 64.5.
        const auto r1 = major ? tickMajor : tickMinor;
        engraveLine (g, { c + dir * tickInner, c + dir * r1 }, major ? 1.8f : 1.0f, major ? ink : dimInk);
        if (major)
        {
            const auto p = c + dir * figureRadius;
            printText (g, juce::String (i / 4), manrope ("SemiBold", 11.5f),
                       juce::Rectangle<float> (24.0f, 14.0f).withCentre (p), juce::Justification::centred, dimInk);
        }
    }
    printText (g, place.label, manrope ("Bold", 14.5f).withExtraKerningFactor (0.14f),
               juce::Rectangle<float> (180.0f, 18.0f).withCentre (c.translated (0.0f, 85.0f)),
               juce::Justification::centred, ink);
}

void drawSwitchSurround (juce::Graphics& g, const Layout::Place& place)
{
    const auto area = Layout::onPlate (place);
    const auto c = area.getCentre();
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawEllipse (juce::Rectangle<float> (78.0f, 78.0f).withCentre (c.translated (0.5f, 0.8f)), 1.2f);
    g.setColour (dimInk.withAlpha (0.8f));
    g.drawEllipse (juce::Rectangle<float> (78.0f, 78.0f).withCentre (c), 1.0f);
    printText (g, place.label, manrope ("Bold", 13.5f).withExtraKerningFactor (0.14f),
               juce::Rectangle<float> (120.0f, 18.0f).withCentre ({ c.x, area.getBottom() + 16.0f }),
               juce::Justification::centred, ink);
}

// A heading with engraved rules running out to both sides.
void drawHeading (juce::Graphics& g, const juce::String& text, float left, float right, float y, float tick)
{
    const auto font = manrope ("ExtraBold", 12.5f).withExtraKerningFactor (0.32f);
    // The 26 units of padding make each rule stop 13 units short of the lettering. The text box is
    // 40 wider still, so the kerned string is not cut.
    const auto textWidth = font.getStringWidthFloat (text) + 26.0f;
    const auto mid = 0.5f * (left + right);
    engraveLine (g, { left, y, mid - 0.5f * textWidth, y }, 1.0f, dimInk);
    engraveLine (g, { mid + 0.5f * textWidth, y, right, y }, 1.0f, dimInk);
    // A positive tick length draws the end ticks downward and a negative one draws them upward,
    // which is how the compressor heading near the bottom edge turns its ticks up.
    engraveLine (g, { left, y, left, y + tick }, 1.0f, dimInk);
    engraveLine (g, { right, y, right, y + tick }, 1.0f, dimInk);
    printText (g, text, font, juce::Rectangle<float> (textWidth + 40.0f, 16.0f).withCentre ({ mid, y }),
               juce::Justification::centred, amber.withAlpha (0.9f));
}

void drawMeterWindow (juce::Graphics& g)
{
    // Recess for the meter, lined up with the meter's own bezel.
    const auto meter = Layout::meterBounds.translated ((float) -Layout::margin, -Layout::plateTop);
    // Meter bounds move into plate units, for example x = 1807 - 61 = 1746. The recess is inset 4
    // on each side to 280 wide, runs from the plate's top edge down 224 units, and so ends at x
    // 2030.
    const juce::Rectangle<float> recess (meter.getX() + 4.0f, 0.0f, meter.getWidth() - 8.0f, 224.0f);
    juce::Path p;
    // Only the bottom corners are rounded, so the recess opens onto the plate's top edge.
    p.addRoundedRectangle (recess.getX(), recess.getY(), recess.getWidth(), recess.getHeight(), 18.0f, 18.0f,
                           false, false, true, true);
    g.setColour (juce::Colour (0xff0a0d0c));
    g.fillPath (p);
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.strokePath (p, juce::PathStrokeType (1.0f), juce::AffineTransform::translation (0.0f, 1.0f));
}

void drawBranding (juce::Graphics& g)
{
    // The branding column spans 2060 to 2420, to the right of the recess.
    const float left = 2060.0f, right = 2420.0f, mid = 0.5f * (left + right);

    const auto title = manrope ("ExtraBold", 70.0f).withExtraKerningFactor (0.1f);
    const juce::Rectangle<float> titleArea (left - 20.0f, 110.0f, right - left + 40.0f, 80.0f);
    g.setFont (title);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawText ("MORVEX", titleArea.translated (1.2f, 1.8f), juce::Justification::centred, false);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff2f5f3), 0, titleArea.getY() + 18.0f,
                                             juce::Colour (0xffa9b3af), 0, titleArea.getBottom() - 12.0f, false));
    g.drawText ("MORVEX", titleArea, juce::Justification::centred, false);

    engraveLine (g, { left + 20.0f, 200.0f, right - 20.0f, 200.0f }, 1.0f, amber.withAlpha (0.85f));
    printText (g, juce::String::fromUTF8 ("STEREO COMPRESSOR  \xc2\xb7  EQUALIZER"), manrope ("Bold", 12.5f).withExtraKerningFactor (0.3f),
               { left - 20.0f, 208.0f, right - left + 40.0f, 20.0f }, juce::Justification::centred, dimInk);

    printText (g, "KOVARIN AUDIO", manrope ("ExtraBold", 13.0f).withExtraKerningFactor (0.45f),
               { left, 356.0f, right - left, 20.0f }, juce::Justification::centred, ink.withAlpha (0.85f));
    juce::ignoreUnused (mid);
}

void drawEdges (juce::Graphics& g)
{
    // These are design units, because render calls this after adding its scale.
    const auto w = Layout::plateWidth, h = Layout::plateHeight;
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.22f), 0, 0,
                                             juce::Colours::white.withAlpha (0.0f), 0, 5.0f, false));
    g.fillRect (0.0f, 0.0f, w, 5.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.0f), 0, h - 7.0f,
                                             juce::Colours::black.withAlpha (0.55f), 0, h, false));
    g.fillRect (0.0f, h - 7.0f, w, 7.0f);
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.fillRect (0.0f, 0.0f, 1.5f, h);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (w - 1.5f, 0.0f, 1.5f, h);
}
} // namespace

juce::Image render()
{
    auto image = shadePerPixel (Layout::platePixelsW, Layout::platePixelsH, 1, anodised);
    // The transform that follows scales y only, by 450 / 404 (about 1.114), so design y 404 lands
    // on pixel row 450 while x stays one to one.
    juce::Graphics g (image);
    // Drawn in the units the editor shows it in, so nothing looks squashed once it is scaled to 404 high.
    g.addTransform (juce::AffineTransform::scale (1.0f, (float) Layout::platePixelsH / Layout::plateHeight));

    drawEdges (g);
    drawMeterWindow (g);

    // The screws sit 30 units in from each side, 26 units from the top and from the 404 bottom.
    const float edgeX = 30.0f;
    for (auto p : { juce::Point<float> (edgeX, 26.0f), juce::Point<float> (edgeX, 378.0f),
                    juce::Point<float> (Layout::plateWidth - edgeX, 26.0f), juce::Point<float> (Layout::plateWidth - edgeX, 378.0f) })
        drawScrew (g, p);

    drawHeading (g, "EQUALIZER", 380.0f, 1382.0f, 14.0f, 8.0f);
    drawHeading (g, "COMPRESSOR", 520.0f, 1526.0f, 394.0f, -8.0f);

    for (const auto& k : Layout::knobs)
        drawKnobScale (g, k);
    for (const auto& s : Layout::switches)
        drawSwitchSurround (g, s);

    drawBranding (g);
    return image;
}
} // namespace FrontPlate
