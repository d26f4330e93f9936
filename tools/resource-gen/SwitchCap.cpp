#include "SwitchCap.h"

#include "Shading.h"

namespace SwitchCap
{
using namespace Shading;

namespace
{
// Modelled in the 80 x 80 units the editor shows it at.
constexpr float unit = 80.0f;
constexpr float rBezel = 33.0f, rWell = 27.5f, rCap = 25.0f;

RGBAf shade (float u, float v, bool bright)
{
    const auto r = std::sqrt (u * u + v * v);
    const auto lu = -0.55f, lv = -0.83f; // light from the upper left

    const auto su = u - 2.0f, sv = v - 3.5f;
    const auto shadowAlpha = 0.6f * (1.0f - smoothstep (rBezel - 3.0f, rBezel + 6.0f, std::sqrt (su * su + sv * sv)));
    if (r > rBezel)
        return { 0, 0, 0, shadowAlpha };

    const auto nu = r > 0.001f ? u / r : 0.0f, nv = r > 0.001f ? v / r : 0.0f;
    const auto facing = nu * lu + nv * lv; // -1 (away from light) .. 1 (towards it)
    float cr, cg, cb;

    if (r > rWell)
    {
        // Satin chrome bezel ring, domed.
        const auto t = (r - rWell) / (rBezel - rWell);
        const auto slope = (t - 0.5f) * 2.0f;
        const auto lit = 0.5f + 0.5f * (slope * facing);
        const auto value = 0.2f + 0.45f * lit + 0.45f * std::pow (clamp01 (slope * facing), 5.0f)
                         - 0.15f * smoothstep (0.85f, 1.0f, t);
        cr = value * 0.96f; cg = value * 0.98f; cb = value;
    }
    else if (r > rCap)
    {
        // Dark gap around the cap.
        const auto t = (r - rCap) / (rWell - rCap);
        const auto value = 0.03f + 0.05f * t;
        cr = cg = cb = value;
    }
    else
    {
        // Translucent amber cap lit from behind; the dark one is the same lens with the lamp low.
        const auto t = r / rCap;
        const auto glow = bright ? 1.0f - 0.38f * t * t : 0.45f - 0.2f * t * t;
        cr = 1.0f * glow;
        cg = (bright ? 0.62f : 0.44f) * glow * (1.0f - 0.2f * t);
        cb = (bright ? 0.16f : 0.08f) * glow;
        if (bright)
        {
            // Hot centre bleeding towards white.
            const auto core = std::pow (clamp01 (1.0f - t * 1.2f), 2.0f) * 0.45f;
            cg += core * 0.35f;
            cb += core * 0.25f;
        }
        // Lens edge darkens, with a soft reflection of the room at the upper left.
        const auto edge = smoothstep (0.75f, 1.0f, t);
        cr *= 1.0f - 0.45f * edge; cg *= 1.0f - 0.5f * edge; cb *= 1.0f - 0.5f * edge;
        const auto ru = u + 8.0f, rv = v + 10.0f;
        const auto reflection = (1.0f - smoothstep (4.0f, 13.0f, std::sqrt (ru * ru * 0.8f + rv * rv * 1.6f)))
                              * (bright ? 0.35f : 0.22f);
        cr += reflection; cg += reflection; cb += reflection;
        // Fine frosting so the lens reads as a diffuser.
        const auto frost = (hash ((int) (u * 6.0f), (int) (v * 6.0f), 5) - 0.5f) * 0.03f;
        cr += frost; cg += frost; cb += frost;
    }

    const auto edgeAlpha = 1.0f - smoothstep (rBezel - 0.5f, rBezel, r);
    const auto alpha = edgeAlpha + (1.0f - edgeAlpha) * shadowAlpha;
    const auto k = edgeAlpha / juce::jmax (alpha, 0.0001f);
    return { cr * k, cg * k, cb * k, alpha };
}
} // namespace

juce::Image render (bool bright)
{
    const auto s = unit / (float) size;
    return shadePerPixel (size, size, 3, [&] (float px, float py) {
        return shade (px * s - 0.5f * unit, py * s - 0.5f * unit, bright);
    });
}
} // namespace SwitchCap
