#pragma once

#include <JuceHeader.h>

#include <ctime>
#include <string>

// Appends one line "code:::message:::source:::line:::" to the device-networking log in the local
// application-data folder under "Kovarin Audio" and subFolder. The file is named after the local date of
// the first line this library logs (DD-MM-YYYY.txt) and kept past midnight. Callable from any thread;
// every failure loses the line silently.
void writeToLogFile (int code, juce::String message, const char* sourceFile, int line, std::string subFolder);

namespace LogFile
{
using Clock = std::time_t (*)();

// Test seams: where "now" comes from (nullptr: the system clock), and forgetting the chosen file name.
void setClockForTesting (Clock clock) noexcept;
void forgetFileNameForTesting();
} // namespace LogFile
