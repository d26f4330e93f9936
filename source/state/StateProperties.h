#pragma once

#include <juce_core/juce_core.h>

// What becomes of each runtime property of the state tree when state leaves the process. One table says it
// for every property; the lists below are read from it. All are safe to call from any thread.
namespace StateProperties
{
// Left out of the host's saved state: connection and search progress that only means something while the
// instance runs.
const juce::Array<juce::Identifier>& transientIds();

// Taken from the live tree when a preset loads and stripped when one is saved: which device this instance
// talks to and how far it has got, none of which belongs to a sound.
const juce::Array<juce::Identifier>& presetRuntimeIds();

// Child lists rebuilt at run time, left out of the host's state and of presets alike.
const juce::Array<juce::Identifier>& runtimeChildTypes();
} // namespace StateProperties
