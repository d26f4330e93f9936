#pragma once

#include <juce_core/juce_core.h>

#include <ctime>
#include <string>

// Folders, local time and appending writes of our platform layer.
namespace Platform
{
// The user's local application-data folder: $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share. Not created. Empty when neither can be determined.
juce::File getLocalApplicationDataFolder();

// strftime of the local calendar time of t with the format, through a buffer of 80 characters.
std::string formatLocalTime (std::time_t t, const char* format);

// Appends the bytes to the file (created when missing) with one write on a descriptor opened for
// appending, so that records written at the same moment by several threads do not interleave.
// False when the file cannot be opened or not everything was written.
bool appendToFile (const juce::File& file, const std::string& bytes);
} // namespace Platform
