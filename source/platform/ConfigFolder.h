#pragma once

#include <juce_core/juce_core.h>

namespace Platform
{
// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
// Not created. Empty when neither can be determined. Any thread; does not block.
juce::File getUserConfigFolder();
} // namespace Platform
