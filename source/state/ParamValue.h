#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The plain value that a stored PARAM element or node carries in its "value", as host state and presets both
// read it. Such text comes from outside: text that is no finite number ("nan", "inf", a value beyond a float)
// is no setting, and the parameter it names keeps its own value. Pure; any thread.
namespace ParamValue
{
// The number the text reads as (the framework's reading: leading blanks, then a number; 0 when there is none),
// narrowed to a float; nothing when that is not finite.
std::optional<float> fromText (const juce::String& text);
} // namespace ParamValue
