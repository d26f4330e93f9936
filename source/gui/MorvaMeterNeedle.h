#pragma once

#include "gui/MeterNeedle.h"

namespace KOV
{
// The MORVEX meter's needle: the unit's comp value 0..255 on the meter's printed scale.
// Thread rules as for MeterNeedle; valueToAngle may be called on any thread.
class MorvaMeterNeedle : public MeterNeedle
{
public:
    explicit MorvaMeterNeedle (juce::uint32 argbColour);

    float valueToAngle (float value) override;

    // The curve itself (negative or NaN values sit at the rest position).
    static float angleForValue (float value);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvaMeterNeedle)
};
} // namespace KOV
