/*
 * Turns the unit's comp value into the needle's angle by a piecewise-linear curve fitted to the
 * printed scale. The angle is measured from a fixed rest angle; neighbouring pieces meet at their
 * breakpoints, so the needle never jumps.
 */
#include "gui/MorvaMeterNeedle.h"

namespace KOV
{
namespace
{
constexpr float restAngle = -0.662876f;
}

MorvaMeterNeedle::MorvaMeterNeedle (juce::uint32 argbColour) : MeterNeedle (argbColour)
{
}

float MorvaMeterNeedle::valueToAngle (float value)
{
    return angleForValue (value);
}

float MorvaMeterNeedle::angleForValue (float v)
{
    // NaN needs its own test: every comparison with it is false, so it would pass through jmin and
    // the last piece and come out as a NaN angle.
    if (v < 0.0f || std::isnan (v))
        return restAngle;

    // 0..255 onto the scale's 0..20, then the scale's five straight pieces; each breakpoint belongs below.
    const float x = juce::jmin (v, 255.0f) * 0.078431375f;
    // Example: v = 51 gives x = 4.0, which falls in the second piece: (4.0 - 2.59) * 0.1105 +
    // 0.3110 ≈ 0.4668, and adding the rest angle gives about -0.196.
    float a;
    if (x <= 2.59f)
        a = x * 0.120084055f;
    else if (x <= 4.95f)
        a = (x - 2.59f) * 0.11048821f + 0.3110177f;
    else if (x <= 7.92f)
        a = (x - 4.95f) * 0.08462202f + 0.5717699f;
    else if (x <= 12.63f)
        a = (x - 7.92f) * 0.05669541f + 0.8230973f;
    else
        a = (x - 12.63f) * 0.06521895f + 1.0901327f;
    return a + restAngle;
}
} // namespace KOV
