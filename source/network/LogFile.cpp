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

// The file is a text-mode file: the record's line feed is stored as CR LF.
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

// Messages carry text from outside (a unit's whole "/dinfo" reply): it must not be able to end the record,
// forge fields or records, or put terminal controls into the file. Control characters (C0, DEL, C1, the
// Unicode line and paragraph separators) are written as \xHH or \uHHHH, and so is every colon next to
// another one or at either end of the message, where it would make or stretch a ":::" separator.
std::string harmlessMessage (const juce::String& message)
{
    static const char* const hex = "0123456789abcdef";
    std::string out;
    out.reserve ((size_t) message.getNumBytesAsUTF8() + 8);

    const auto escape = [&out] (juce::juce_wchar c)
    {
        if (c < 0x100)
        {
            out += "\\x";
            out += hex[(c >> 4) & 0xf];
            out += hex[c & 0xf];
            return;
        }
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(c >> shift) & 0xf];
    };

    juce::juce_wchar previous = 0;
    for (auto p = message.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const auto next = *p;
        const bool control = c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029;
        const bool separatorColon = c == ':' && (previous == ':' || next == ':' || previous == 0 || next == 0);

        if (control || separatorColon)
        {
            escape (c);
        }
        else
        {
            char utf8[8] = {};
            const auto n = juce::CharPointer_UTF8 (utf8).getBytesRequiredFor (c);
            juce::CharPointer_UTF8 (utf8).write (c);
            out.append (utf8, n);
        }
        previous = c;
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

    (void) Platform::appendToFile (file, LogFile::formatRecord (code, message, sourceFile, line));
}

namespace LogFile
{
std::string formatRecord (int code, const juce::String& message, const char* sourceFile, int line)
{
    std::string record;
    record += std::to_string (code);
    record += ":::";
    record += harmlessMessage (message);
    record += ":::";
    record += sourceField (sourceFile);
    record += ":::";
    record += std::to_string (line);
    record += ":::\n";
    return withTextModeLineEnds (record);
}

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
