/*
 * Implements the two file-backed gates of the automatic check over an injected clock. isSnoozed
 * and snoozeUpdates read and write an end time in milliseconds. shouldCheckToday reads the stored
 * day through readUpdateSettings and rewrites it when a check is due. Every file access first
 * creates the folder and ignores failure.
 */
#include "update/UpdateGates.h"

#include "update/UpdatePage.h"

#include <chrono>
#include <ctime>
#include <string_view>

namespace
{
// A missing or unreadable file reads as an empty string.
std::string readBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return {};
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}
} // namespace

UpdateGates::Clock UpdateGates::Clock::system()
{
    Clock clock;
    clock.nowMs = [] {
        using namespace std::chrono;
        return (juce::int64) duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
    };
    clock.today = [] {
        const std::time_t now = std::time (nullptr);
        std::tm local {};
        ::localtime_r (&now, &local);
        // tm_yday runs from 0 to 365 and tm_year counts from 1900, matching LocalDate.
        return LocalDate { local.tm_yday, local.tm_year };
    };
    return clock;
}

UpdateGates::UpdateGates (juce::File updateFolder, Clock c)
    : folder (std::move (updateFolder)), clock (std::move (c))
{
}

juce::File UpdateGates::getSnoozeFile() const { return folder.getChildFile ("UpdateSnooze.ini"); }
juce::File UpdateGates::getDayFile() const { return folder.getChildFile ("UpdateSettings.ini"); }

juce::File UpdateGates::prepareFolder() const
{
    folder.createDirectory();
    return folder;
}

bool UpdateGates::isSnoozed() const
{
    prepareFolder();
    const auto file = getSnoozeFile();
    if (! file.existsAsFile())
        return false;

    // Leading white space is skipped by the reading, trailing white space ends it.
    const auto end = UpdatePage::readInteger<juce::int64> (readBytes (file));
    // Zero, negative or unreadable contents mean no postponement.
    if (end < 1)
        return false;

    // An end more than 30 days ahead is no postponement this program wrote: it counts as none.
    const auto now = clock.nowMs();
    return now < end && end - now <= snoozeMs;
}

void UpdateGates::snoozeUpdates() const
{
    prepareFolder();
    getSnoozeFile().replaceWithText (juce::String (clock.nowMs() + snoozeMs), false, false, nullptr);
}

UpdateGates::StoredDay UpdateGates::readUpdateSettings() const
{
    prepareFolder();
    const auto file = getDayFile();
    if (! file.existsAsFile())
        return {};

    const auto s = readBytes (file);
    if (s.empty())
        return { DayFile::empty };

    const auto colon = s.find (':');
    if (colon == std::string::npos)
        return { DayFile::noColon };

    const std::string_view view (s);
    // Example: "344:::126" has its colon at 3, so the year is read from 6, giving 126; "5:9"
    // clamps to the end and gives year 0.
    const auto yearStart = std::min (colon + 3, view.size()); // the day, ":::", the year
    return { DayFile::read, UpdatePage::readInteger<int> (view.substr (0, colon)), UpdatePage::readInteger<int> (view.substr (yearStart)) };
}

void UpdateGates::writeUpdateSettings (const juce::String& text) const
{
    prepareFolder();
    getDayFile().replaceWithText (text, false, false, nullptr);
}

bool UpdateGates::shouldCheckToday()
{
    const auto today = clock.today();
    const auto stored = readUpdateSettings();

    // Example with today day 344 of year 126: a stored 343:::126 or any day of year 125 checks, a
    // stored 344:::126 does not, and a missing, empty or colonless file always checks.
    const bool check = stored.state != DayFile::read || stored.year < today.yearsSince1900
                    || stored.day < today.dayOfYear;
    if (check)
        writeUpdateSettings (juce::String (today.dayOfYear) + ":::" + juce::String (today.yearsSince1900));
    return check;
}
