#pragma once

#include <juce_graphics/juce_graphics.h>

// The embedded Manrope weights. Each typeface is made once per process on first use.
namespace KOV
{
juce::Typeface::Ptr getRegularTypeface();
juce::Font getMediumFont();
juce::Font getSemiboldFont();
} // namespace KOV
