/*
 * Renders the meter frame as a square image, drawn in the meter component's 288 x 298 units and
 * stretched to fill the square. The bezel is drawn first, then the face. Every scale mark is
 * placed with the same angle function the needle uses, around a pivot taken from the needle's
 * bounds, so the printed marks line up with the needle drawn at run time.
 */
#include "MeterFace.h"

#include "Layout.h"
#include "Shading.h"

namespace MeterFace
{
using namespace Shading;

namespace
{
// Everything is laid out in the meter component's own 288 x 298 units; the needle's pivot lies
// where the needle component puts it: (0.5 w, 1.3 h) of the needle's bounds.
const auto needleInMeter = Layout::needleBounds.translated (-Layout::meterBounds.getX(), -Layout::meterBounds.getY());
// needleInMeter comes to (51, 61, 188, 96), so the pivot is (145, 185.8). coverTop is 157, the
// bottom of the needle's box.
const juce::Point<float> pivot { needleInMeter.getX() + 0.5f * needleInMeter.getWidth(),
                                 needleInMeter.getY() + 1.3f * needleInMeter.getHeight() };
const float coverTop = needleInMeter.getBottom(); // the needle is clipped here; the cover hides the rest

const juce::Rectangle<float> bezel { 8.0f, 26.0f, 272.0f, 212.0f };
const juce::Rectangle<float> face { 21.0f, 39.0f, 246.0f, 186.0f };

const juce::Colour ink { 0xfff3e7c9 };
const juce::Colour red { 0xffe2472e };

constexpr float arcRadius = 96.0f;

// Angle 0 points up and positive angles turn clockwise, the same convention as the needle.
juce::Point<float> polar (float radius, float angle)
{
    return { pivot.x + std::sin (angle) * radius, pivot.y - std::cos (angle) * radius };
}

void drawBezel (juce::Graphics& g)
{
    juce::Path outer;
    outer.addRoundedRectangle (bezel, 16.0f);
    // The shadow is drawn before the fill so the bezel sits on top of it.
    juce::DropShadow (juce::Colours::black.withAlpha (0.75f), 12, { 2, 6 }).drawForPath (g, outer);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a5250), bezel.getX(), bezel.getY(),
                                             juce::Colour (0xff0d100f), bezel.getX(), bezel.getBottom(), false));
    g.fillPath (outer);

    // Satin rim: bright along the top, dark along the bottom.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.45f), 0, bezel.getY(),
                                             juce::Colours::black.withAlpha (0.6f), 0, bezel.getBottom(), false));
    g.strokePath (outer, juce::PathStrokeType (1.4f));

    // The face is widened by 5 and given a gradient running the other way from the bezel's, which
    // makes the face look set back into it.
    const auto inner = face.expanded (5.0f);
    juce::Path step;
    step.addRoundedRectangle (inner, 10.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0a0c0b), 0, inner.getY(),
                                             juce::Colour (0xff2a302e), 0, inner.getBottom(), false));
    g.fillPath (step);
}

void drawFace (juce::Graphics& g)
{
    juce::Path window;
    window.addRoundedRectangle (face, 7.0f);
    g.saveState();
    // Everything from here until restoreState is clipped to the rounded face.
    g.reduceClipRegion (window);

    g.setColour (juce::Colour (0xff0c0b0a));
    g.fillRect (face);

    // Warm lamp light from behind the lower cover.
    juce::ColourGradient glow (juce::Colour (0xffffb04a).withAlpha (0.22f), pivot.x, coverTop + 8.0f,
                               juce::Colour (0xffffb04a).withAlpha (0.0f), pivot.x, face.getY() - 40.0f, true);
    g.setGradientFill (glow);
    g.fillRect (face);

    // Scale: arc, red zone, ticks, figures.
    const auto a0 = Layout::needleAngleForPosition (0.0f), a1 = Layout::needleAngleForPosition (20.0f);
    juce::Path arc;
    // The arc runs from about -0.663 rad at position 0 to about 0.908 rad at position 20.
    // addCentredArc measures clockwise from the top, which matches polar.
    arc.addCentredArc (pivot.x, pivot.y, arcRadius, arcRadius, 0.0f, a0, a1, true);
    g.setColour (ink);
    g.strokePath (arc, juce::PathStrokeType (1.3f));

    juce::Path redZone;
    redZone.addCentredArc (pivot.x, pivot.y, arcRadius + 3.2f, arcRadius + 3.2f, 0.0f,
                           Layout::needleAngleForPosition (10.0f), a1, true);
    g.setColour (red);
    g.strokePath (redZone, juce::PathStrokeType (4.2f));

    const int labelled[] = { 0, 1, 2, 3, 5, 7, 10, 15, 20 };
    for (int i = 0; i <= 20; ++i)
    {
        const auto major = std::find (std::begin (labelled), std::end (labelled), i) != std::end (labelled);
        const auto a = Layout::needleAngleForPosition ((float) i);
        // Positions 10 and up are red, matching the red zone. Labelled ticks start 2 inside the
        // arc and reach 10 out, while the others reach only 5.5.
        g.setColour (i >= 10 ? red : ink);
        g.drawLine (juce::Line<float> (polar (arcRadius - (major ? 2.0f : 0.0f), a),
                                       polar (arcRadius + (major ? 10.0f : 5.5f), a)),
                    major ? 1.7f : 1.0f);
        if (major)
        {
            const auto c = polar (arcRadius + 18.0f, a);
            g.setFont (manrope ("SemiBold", 13.5f));
            g.drawText (juce::String (i), juce::Rectangle<float> (30.0f, 14.0f).withCentre (c),
                        juce::Justification::centred, false);
        }
    }
    // Half steps between the wide figures.
    for (auto x : { 4.0f, 6.0f, 8.5f, 12.5f, 17.5f })
    {
        const auto a = Layout::needleAngleForPosition (x);
        g.setColour (x >= 10.0f ? red : ink);
        g.drawLine (juce::Line<float> (polar (arcRadius, a), polar (arcRadius + 4.0f, a)), 0.8f);
    }

    // Cover over the pivot, its top edge where the needle is clipped.
    const juce::Rectangle<float> cover (face.getX(), coverTop, face.getWidth(), face.getBottom() - coverTop);
    // The shadow is offset upward, so it falls on the scale above the cover, and the fill then
    // covers its lower part.
    juce::DropShadow (juce::Colours::black.withAlpha (0.8f), 6, { 0, -2 }).drawForRectangle (g, cover.toNearestInt());
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff222625), 0, cover.getY(),
                                             juce::Colour (0xff0b0d0c), 0, cover.getBottom(), false));
    g.fillRect (cover);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawLine (cover.getX(), cover.getY() + 0.5f, cover.getRight(), cover.getY() + 0.5f, 0.8f);

    g.setColour (ink.withAlpha (0.85f));
    g.setFont (manrope ("ExtraBold", 13.0f).withExtraKerningFactor (0.35f));
    g.drawText ("COMP", cover.withTrimmedTop (18.0f).withHeight (16.0f), juce::Justification::centred, false);
    g.setColour (ink.withAlpha (0.45f));
    g.setFont (manrope ("Medium", 8.0f).withExtraKerningFactor (0.2f));
    g.drawText ("KOVARIN AUDIO", cover.withTrimmedTop (38.0f).withHeight (12.0f), juce::Justification::centred, false);

    // Inner shadow under the bezel's lip and a faint reflection on the glass.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.7f), 0, face.getY(),
                                             juce::Colours::transparentBlack, 0, face.getY() + 12.0f, false));
    g.fillRect (face.withHeight (12.0f));
    juce::Path sheen;
    sheen.startNewSubPath (face.getX(), face.getY());
    sheen.lineTo (face.getX() + 150.0f, face.getY());
    sheen.lineTo (face.getX() + 60.0f, face.getY() + 110.0f);
    sheen.lineTo (face.getX(), face.getY() + 110.0f);
    sheen.closeSubPath();
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.07f), face.getX(), face.getY(),
                                             juce::Colours::white.withAlpha (0.0f), face.getX() + 80.0f, face.getY() + 70.0f, false));
    g.fillPath (sheen);

    // The outline is drawn after the clip is lifted, so its full stroke width shows.
    g.restoreState();

    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawRoundedRectangle (face, 7.0f, 1.5f);
}
} // namespace

juce::Image render()
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The scale is 709 / 288 on x and 709 / 298 on y, which the editor undoes when it draws the
    // frame at 288 x 298.
    g.addTransform (juce::AffineTransform::scale ((float) size / Layout::meterBounds.getWidth(),
                                                  (float) size / Layout::meterBounds.getHeight()));
    drawBezel (g);
    drawFace (g);
    return image;
}
} // namespace MeterFace
