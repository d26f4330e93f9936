#pragma once

#include <juce_graphics/juce_graphics.h>

// The maker's word mark "Kovarin Audio", 1200 x 300, on a transparent ground.
namespace LogoMark
{
constexpr int width = 1200, height = 300;

juce::Image render();
} // namespace LogoMark
