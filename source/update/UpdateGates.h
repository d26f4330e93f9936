#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

// The two gates of the automatic update check and the files behind them, in the update folder:
// "UpdateSnooze.ini" holds the end of a 30-day postponement (milliseconds since 1970), "UpdateSettings.ini"
// the local day of the year and year - 1900 of the last check ("344:::126"). Built over a clock so that
// tests can set the time. Message thread (the files are shared by every instance and program of the user).
class UpdateGates
{
public:
    struct LocalDate
    {
        int dayOfYear = 0;       // 0 = 1 January
        int yearsSince1900 = 0;
    };

    struct Clock
    {
        std::function<juce::int64()> nowMs; // milliseconds since 1970
        std::function<LocalDate()> today;   // the local calendar day

        static Clock system();
    };

    static constexpr juce::int64 snoozeMs = 2592000000LL; // 30 days

    // folder: the update folder; it is created (with its parents) before every file access, failures ignored.
    UpdateGates (juce::File folder, Clock clock);

    // True while a postponement ends in the future and at most 30 days from now.
    bool isSnoozed() const;

    // Postpones the automatic check for 30 days from now. A file that cannot be written is ignored.
    void snoozeUpdates() const;

    // The once-a-day gate: true (and today written) when no check was made on this local day or later.
    bool shouldCheckToday();

    enum class DayFile { missing, empty, noColon, read };

    struct StoredDay
    {
        DayFile state = DayFile::missing;
        int day = 0;
        int year = 0;
    };

    // The day file as it is: missing (or a folder), empty, without a colon, or read (day before the first
    // colon, year from the third character after it, each read as atoi does).
    StoredDay readUpdateSettings() const;

    juce::File getSnoozeFile() const;
    juce::File getDayFile() const;

private:
    void writeUpdateSettings (const juce::String& text) const;
    juce::File prepareFolder() const;

    juce::File folder;
    Clock clock;
};
