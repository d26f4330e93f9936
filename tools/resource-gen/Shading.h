#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <functional>

// Small helpers shared by the picture painters.
namespace Shading
{
constexpr float pi = 3.14159265358979f;

inline float clamp01 (float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

inline float smoothstep (float e0, float e1, float x)
{
    const auto t = clamp01 ((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

inline float mix (float a, float b, float t) { return a + (b - a) * t; }

// Deterministic value noise in [0, 1).
inline float hash (int x, int y, int seed = 0)
{
    auto h = (uint32_t) x * 374761393u + (uint32_t) y * 668265263u + (uint32_t) seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (float) (h & 0xffffffu) / 16777216.0f;
}

// Smooth 1-D noise along x for one seed (used for brushed streaks).
inline float noise1 (float x, int seed)
{
    const auto i = (int) std::floor (x);
    const auto f = x - (float) i;
    const auto t = f * f * (3.0f - 2.0f * f);
    return mix (hash (i, 0, seed), hash (i + 1, 0, seed), t);
}

struct RGBAf
{
    float r = 0, g = 0, b = 0, a = 0; // straight (not premultiplied)
};

// Fills an image by calling shade() for each sub-sample and box-filtering the result down.
juce::Image shadePerPixel (int width, int height, int supersample,
                           const std::function<RGBAf (float px, float py)>& shade);

// Loads one of the installed Manrope weights ("Regular", "Medium", "SemiBold", "Bold", "ExtraBold").
juce::Font manrope (const juce::String& weight, float height);

bool writePng (const juce::Image& image, const juce::File& file);

// Text painted like silkscreen print on metal: a faint dark halo under light ink.
void printText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                juce::Rectangle<float> area, juce::Justification just, juce::Colour ink);
} // namespace Shading
