#include "network/LogFile.h"

#include "platform/LocalData.h"

#include <atomic>
#include <mutex>

namespace
{
std::atomic<LogFile::Clock> clockSource { nullptr };

std::mutex fileNameLock;
std::string fileName; // empty until the first line

std::time_t now()
{
    const auto clock = clockSource.load();
    return clock != nullptr ? clock() : std::time (nullptr);
}

// Formed once, under the lock, so that two first lines at the same moment agree on the name.
std::string logFileName()
{
    const std::lock_guard<std::mutex> lock (fileNameLock);
    if (fileName.empty())
        fileName = Platform::formatLocalTime (now(), "%d-%m-%Y") + ".txt";
    return fileName;
}

// The caller's file macro holds its module folder and file after the last backslash on Windows; here the
// compiler joins everything with "/", so the same two components are taken from the end.
std::string sourceField (const char* sourceFile)
{
    const std::string path = sourceFile != nullptr ? sourceFile : "";
    const auto backslash = path.find_last_of ('\\');
    if (backslash != std::string::npos)
        return path.substr (backslash + 1);

    const auto last = path.find_last_of ('/');
    if (last == std::string::npos || last == 0)
        return path;
    const auto previous = path.find_last_of ('/', last - 1);
    return previous == std::string::npos ? path : path.substr (previous + 1);
}

// The file is a text-mode file: every line feed is stored as CR LF, also those inside the message.
std::string withTextModeLineEnds (const std::string& record)
{
    std::string out;
    out.reserve (record.size() + 8);
    for (const char c : record)
    {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

juce::File existingOrCreatedFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        (void) folder.createDirectory();
    return folder;
}
} // namespace

void writeToLogFile (int code, juce::String message, const char* sourceFile, int line, std::string subFolder)
{
    const auto base = Platform::getLocalApplicationDataFolder();
    if (base == juce::File())
        return;

    auto folder = existingOrCreatedFolder (base.getChildFile ("Kovarin Audio"));
    if (! subFolder.empty())
        folder = existingOrCreatedFolder (folder.getChildFile (juce::String::fromUTF8 (subFolder.data(), (int) subFolder.size())));

    const auto file = folder.getChildFile (juce::String (logFileName()));

    std::string record;
    record += std::to_string (code);
    record += ":::";
    record += message.toStdString();
    record += ":::";
    record += sourceField (sourceFile);
    record += ":::";
    record += std::to_string (line);
    record += ":::\n";

    (void) Platform::appendToFile (file, withTextModeLineEnds (record));
}

namespace LogFile
{
void setClockForTesting (Clock clock) noexcept
{
    clockSource = clock;
}

void forgetFileNameForTesting()
{
    const std::lock_guard<std::mutex> lock (fileNameLock);
    fileName.clear();
}
} // namespace LogFile
