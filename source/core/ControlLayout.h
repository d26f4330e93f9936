#pragma once

#include "core/ButtonDefinition.h"
#include "core/KnobDefinition.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace KOV
{
// The thirteen controls of the front panel: their host order, names, ranges and places on the panel.
// Pure data; every function may be called on any thread.
namespace ControlLayout
{
// Control indices 0..12 and the brightness slot 13: the slots the control path keeps per control.
constexpr int numControlSlots = 14;

// The parameters in host order: the nine knobs, then the four switches.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Fills the panel's layout lists, in the same order.
void fillDefinitions (juce::OwnedArray<KnobDefinition>& knobs, juce::OwnedArray<ButtonDefinition>& buttons);
} // namespace ControlLayout
} // namespace KOV
