#pragma once

#include <juce_graphics/juce_graphics.h>

// The front plate, 2465 x 450, shown squeezed to 2465 x 404 behind the controls.
namespace FrontPlate
{
juce::Image render();
} // namespace FrontPlate
