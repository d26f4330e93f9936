#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

#include <stdlib.h>

namespace TestSupport
{
// Makes a new, empty folder in the temporary folder whose name starts with prefix, or nothing when it cannot.
// Choosing a free name and creating it happen at once: test programs that ctest starts side by side never get
// the same folder. Any thread.
inline std::optional<juce::File> makeTemporaryFolder (const juce::String& prefix)
{
    const auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + "-XXXXXX");
    std::string path = pattern.getFullPathName().toStdString();
    if (::mkdtemp (path.data()) == nullptr)
        return std::nullopt;
    return juce::File (juce::String::fromUTF8 (path.c_str()));
}
} // namespace TestSupport
