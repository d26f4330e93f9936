#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the editor puts things, in its 2587 x 510 design units. Kept in step with the processor's
// knob and button lists and the editor's layout by hand: the pictures are rendered offline.
namespace Layout
{
struct Place
{
    const char* label;
    int x, y, w, h; // front-plate coordinates of the control lists (the editor adds the margin to x)
};

constexpr int margin = 61;
constexpr float plateTop = 50.0f, plateWidth = 2465.0f, plateHeight = 404.0f; // as drawn by the editor
constexpr int platePixelsW = 2465, platePixelsH = 450;                        // as stored

inline constexpr Place knobs[] = {
    { "LOW BOOST", 363, 71, 194, 179 },  { "LOW FREQ", 647, 71, 194, 179 },  { "HIGH FREQ", 925, 71, 194, 179 },
    { "HI BOOST", 1205, 71, 194, 179 },  { "OUTPUT", 1485, 71, 194, 179 },   { "THRESHOLD", 503, 251, 194, 179 },
    { "ATTACK", 787, 251, 194, 179 },    { "RELEASE", 1067, 251, 194, 179 }, { "RATIO", 1348, 251, 194, 179 },
};

inline constexpr Place switches[] = {
    { "BYPASS", 215, 126, 80, 80 },
    { "60 Hz", 215, 300, 80, 80 },
    { "120 Hz", 316, 300, 80, 80 },
    { "ROUTING", 1644, 300, 80, 80 },
};

// Meter and needle in editor units.
inline const juce::Rectangle<float> meterBounds { 1807.0f, 28.0f, 288.0f, 298.0f };
inline const juce::Rectangle<float> needleBounds { 1858.0f, 89.0f, 188.0f, 96.0f };

// A control's rectangle in plate design units (editor units minus the plate's origin).
inline juce::Rectangle<float> onPlate (const Place& p)
{
    return { (float) p.x, (float) p.y - plateTop, (float) p.w, (float) p.h };
}

// Needle angle for a scale position 0..20 (0 points up, clockwise positive), as the meter needle draws it.
inline float needleAngleForPosition (float x)
{
    float a;
    if (x <= 2.59f)       a = x * 0.120084055f;
    else if (x <= 4.95f)  a = (x - 2.59f) * 0.11048821f + 0.3110177f;
    else if (x <= 7.92f)  a = (x - 4.95f) * 0.08462202f + 0.5717699f;
    else if (x <= 12.63f) a = (x - 7.92f) * 0.05669541f + 0.8230973f;
    else                  a = (x - 12.63f) * 0.06521895f + 1.0901327f;
    return a - 0.662876f;
}

inline float needleAngleForValue (float v)
{
    if (! (v >= 0.0f))
        return -0.662876f;
    return needleAngleForPosition (juce::jmin (v, 255.0f) * 0.078431375f);
}

// Knob pointer travel: frame 0 at the minimum, the last frame at the maximum.
constexpr int knobFrames = 180;
constexpr float knobSweep = 300.0f * 3.14159265358979f / 180.0f;
inline float knobAngle (int frame) { return -0.5f * knobSweep + knobSweep * (float) frame / (float) (knobFrames - 1); }
} // namespace Layout
