#pragma once

#include <juce_graphics/juce_graphics.h>

// The knob filmstrip: 180 frames of 250 x 250, one above the other, frame 0 at the knob's minimum.
namespace KnobStrip
{
constexpr int frameSize = 250;

juce::Image renderFrame (int frame);
juce::Image render();
} // namespace KnobStrip
