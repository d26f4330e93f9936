/*
 * Finds, among a component's direct children only (grandchildren are not searched), the first text
 * button with a given name or the first child of a given type, else null.
 */
#pragma once

#include <JuceHeader.h>

namespace WindowTestHelpers
{
// Matches the component name set on the button, not the text it shows.
inline juce::TextButton* findButton (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getName() == name)
            return button;
    return nullptr;
}

template <typename Type>
Type* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<Type*> (child))
            return found;
    return nullptr;
}
} // namespace WindowTestHelpers
