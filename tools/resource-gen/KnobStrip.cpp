#include "KnobStrip.h"

#include "Layout.h"
#include "Shading.h"

namespace KnobStrip
{
using namespace Shading;

namespace
{
// The editor squeezes each 250 x 250 frame into 194 x 179, so the knob is modelled in those units
// and comes out round on screen.
constexpr float boxW = 194.0f, boxH = 179.0f;
constexpr float rTop = 40.0f, rBevel = 46.0f, rSkirt = 56.0f;
constexpr int ridges = 54;

struct Vec3
{
    float x, y, z;
    Vec3 normalised() const
    {
        const auto l = std::sqrt (x * x + y * y + z * z);
        return { x / l, y / l, z / l };
    }
    float dot (Vec3 o) const { return x * o.x + y * o.y + z * o.z; }
};

const Vec3 light = Vec3 { -0.42f, -0.62f, 0.66f }.normalised(); // from the upper left, screen y down
const Vec3 halfway = Vec3 { light.x, light.y, light.z + 1.0f }.normalised();

float specular (Vec3 n, float power)
{
    return std::pow (juce::jmax (0.0f, n.dot (halfway)), power);
}

RGBAf shadeKnob (float u, float v, float rotation)
{
    const auto r = std::sqrt (u * u + v * v);

    // Soft shadow cast down and to the right onto the plate.
    const auto su = u - 4.0f, sv = v - 7.0f;
    const auto sr = std::sqrt (su * su + sv * sv);
    const auto shadowAlpha = 0.62f * (1.0f - smoothstep (rSkirt - 6.0f, rSkirt + 12.0f, sr));

    if (r > rSkirt)
        return { 0, 0, 0, shadowAlpha };

    const auto theta = std::atan2 (u, -v); // clockwise from straight up
    const auto ru = r > 0.001f ? u / r : 0.0f, rv = r > 0.001f ? v / r : 0.0f;

    float value; // grey level
    float tintR = 1.0f, tintG = 1.0f, tintB = 1.0f;

    if (r > rBevel)
    {
        // Knurled black skirt: a cone sloping outwards, ridges tilt the normal sideways.
        const auto phase = (float) ridges * (theta - rotation);
        const auto ridge = std::sin (phase);
        const auto tilt = 0.95f;
        const auto sideways = 0.55f * ridge;
        const auto t = (r - rBevel) / (rSkirt - rBevel);
        const auto roll = smoothstep (0.75f, 1.0f, t) * 0.5f; // the lower edge rounds off
        Vec3 n { ru * std::sin (tilt + roll) - rv * sideways, rv * std::sin (tilt + roll) + ru * sideways,
                 std::cos (tilt + roll) };
        n = n.normalised();
        const auto diffuse = juce::jmax (0.0f, n.dot (light));
        const auto groove = 0.5f + 0.5f * std::cos (phase);
        value = 0.035f + 0.11f * diffuse + 0.38f * specular (n, 26.0f) * (0.6f + 0.4f * groove);
        value *= 0.82f + 0.18f * groove;
        value *= 1.0f - 0.35f * smoothstep (0.85f, 1.0f, t); // contact shade at the plate
    }
    else if (r > rTop)
    {
        // Polished chamfer between the skirt and the cap.
        const auto t = (r - rTop) / (rBevel - rTop);
        const auto tilt = 0.35f + 0.45f * t;
        Vec3 n { ru * std::sin (tilt), rv * std::sin (tilt), std::cos (tilt) };
        const auto diffuse = juce::jmax (0.0f, n.dot (light));
        value = 0.18f + 0.42f * diffuse + 0.7f * specular (n, 60.0f);
        value *= 0.85f + 0.15f * smoothstep (0.0f, 0.25f, t);
    }
    else
    {
        // Spun aluminium cap: concentric grain, the bright band follows the light across the centre.
        const auto dish = 0.08f * (r / rTop);
        Vec3 n { ru * dish, rv * dish, 1.0f };
        n = n.normalised();
        const auto diffuse = juce::jmax (0.0f, n.dot (light));
        const auto lightAngle = std::atan2 (light.x, -light.y);
        const auto band = std::pow (std::abs (std::cos (theta - lightAngle)), 6.0f);
        const auto grain = 0.025f * std::sin (r * 9.3f) + 0.018f * std::sin (r * 23.7f + 1.3f)
                         + 0.03f * (noise1 (r * 3.1f, 17) - 0.5f);
        value = 0.42f + 0.16f * diffuse + 0.22f * band * (0.4f + 0.6f * r / rTop) + grain;
        value *= 1.0f - 0.2f * smoothstep (rTop - 3.0f, rTop, r); // small step down to the chamfer
        tintR = 0.97f; tintG = 0.99f; tintB = 1.0f;

        // Engraved pointer line, filled black.
        const auto pu = std::sin (rotation), pv = -std::cos (rotation);
        const auto along = u * pu + v * pv;
        const auto across = std::abs (u * pv - v * pu);
        if (along > 11.0f && along < rTop - 4.0f)
        {
            const auto width = 1.9f;
            const auto inLine = 1.0f - smoothstep (width - 0.35f, width + 0.35f, across);
            const auto endFade = smoothstep (11.0f, 12.0f, along) * (1.0f - smoothstep (rTop - 5.0f, rTop - 4.0f, along));
            const auto lineValue = 0.06f;
            value = mix (value, lineValue, inLine * endFade);
        }
    }

    const auto edgeAlpha = 1.0f - smoothstep (rSkirt - 0.6f, rSkirt, r);
    const auto alpha = edgeAlpha + (1.0f - edgeAlpha) * shadowAlpha;
    const auto k = edgeAlpha / juce::jmax (alpha, 0.0001f);
    return { value * tintR * k, value * tintG * k, value * tintB * k, alpha };
}
} // namespace

juce::Image renderFrame (int frame)
{
    const auto rotation = Layout::knobAngle (frame);
    const auto sx = boxW / (float) frameSize, sy = boxH / (float) frameSize;
    return shadePerPixel (frameSize, frameSize, 3, [&] (float px, float py) {
        return shadeKnob (px * sx - 0.5f * boxW, py * sy - 0.5f * boxH, rotation);
    });
}

juce::Image render()
{
    juce::Image strip (juce::Image::ARGB, frameSize, frameSize * Layout::knobFrames, true);
    juce::Graphics g (strip);
    for (int i = 0; i < Layout::knobFrames; ++i)
        g.drawImageAt (renderFrame (i), 0, i * frameSize);
    return strip;
}
} // namespace KnobStrip
