#pragma once

#include <juce_core/juce_core.h>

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

// The bytes of one record as writeToLogFile stores it, CR LF included. The message may be text from outside:
// its control characters, and colons that would make or stretch a ":::" separator, are written as \xHH or
// \uHHHH escapes, so it stays one field of one line. Pure, any thread.
std::string formatRecord (int code, const juce::String& message, const char* sourceFile, int line);

// Test seams: where "now" comes from (nullptr: the system clock), and forgetting the chosen file name.
void setClockForTesting (Clock clock) noexcept;
void forgetFileNameForTesting();
} // namespace LogFile
