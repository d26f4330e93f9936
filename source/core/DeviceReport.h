#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace KOV
{
// A stream text of the device ({"knobs":[[value,_,_,_,override],...]} and/or {"comp":n}) read into a typed report.
// Texts that the framework's JSON parser could not take safely are screened out before it sees them.
// Both functions are pure and may be called on any thread.
struct DeviceReport
{
    struct Knob
    {
        float value = 0.0f; // NaN where the device sent a text instead of a number
        bool overridden = false;
    };

    bool hasKnobs = false;
    std::vector<Knob> knobs;   // the elements in the device's shape, up to the first that is not
    bool knobsWhole = true;    // false: the report stopped at an element (or "knobs") not in the device's shape
    std::optional<int> comp;   // the meter value, when it is a 32-bit integer
};

// True when the framework's JSON parser may be given the text: bounded nesting, no trailing '-', integers
// that fit 64 bits, closed strings.
bool isSafeToParse (const juce::String& text);

// The report a text holds; nothing for a text that is unsafe, not JSON or not an object.
std::optional<DeviceReport> readDeviceReport (const juce::String& text);
} // namespace KOV
