#pragma once

#include <juce_graphics/juce_graphics.h>

// Puts the committed pictures together roughly as the editor does, for looking at them.
namespace Preview
{
juce::Image compose (const juce::File& resourceFolder, float meterValue);
} // namespace Preview
