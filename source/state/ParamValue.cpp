/*
 * Parses stored parameter text into a float, rejecting NaN and infinite results.
 */
#include "state/ParamValue.h"

#include <cmath>

namespace ParamValue
{
std::optional<float> fromText (const juce::String& text)
{
    const auto value = (float) text.getDoubleValue();
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}
} // namespace ParamValue
