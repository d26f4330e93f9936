#pragma once

#include <juce_graphics/juce_graphics.h>

// The amber push-button pictures, 236 x 236: bright (released) and dark (pressed or on).
namespace SwitchCap
{
constexpr int size = 236;

juce::Image render (bool bright);
} // namespace SwitchCap
