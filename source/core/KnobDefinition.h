#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace KOV
{
// Where one knob sits on the front-panel picture, with its parameter's definition.
struct KnobDefinition
{
    juce::ParameterID parameterID;
    juce::String name;
    float minValue = 0.0f;
    float maxValue = 255.0f;
    float defaultValue = 0.0f;
    int x = 0, y = 0, width = 0, height = 0;
};
} // namespace KOV
