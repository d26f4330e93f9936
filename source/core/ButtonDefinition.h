#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace KOV
{
// Where one switch sits on the front-panel picture, with its parameter's definition.
struct ButtonDefinition
{
    juce::ParameterID parameterID;
    juce::String name;
    bool defaultState = false;
    int x = 0, y = 0, width = 0, height = 0;
};
} // namespace KOV
