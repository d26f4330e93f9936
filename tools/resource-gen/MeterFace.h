#pragma once

#include <juce_graphics/juce_graphics.h>

// The meter frame, 709 x 709: bezel, black face and the scale printed along the needle's curve.
namespace MeterFace
{
constexpr int size = 709;

juce::Image render();
} // namespace MeterFace
