// The two gates of the automatic update check over a set clock and a temporary folder.
#include "support/TemporaryFolder.h"
#include "update/UpdateGates.h"

#include <gtest/gtest.h>

namespace
{
// One day in milliseconds: 24 × 60 × 60 × 1000 = 86 400 000.
constexpr juce::int64 dayMs = 24LL * 60 * 60 * 1000;

class Gates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base = TestSupport::makeTemporaryFolder ("morvex-gates").value();
        // The update folder lies two levels below the base and is not created here, so each test
        // starts without it.
        folder = base.getChildFile ("Kovarin Audio").getChildFile ("MORVEX");
    }

    void TearDown() override { base.deleteRecursively(); }

    UpdateGates makeGates()
    {
        UpdateGates::Clock clock;
        // These lambdas capture this, so changing now or today inside a test also moves the clock
        // of gates that already exist.
        clock.nowMs = [this] { return now; };
        clock.today = [this] { return today; };
        return UpdateGates (folder, clock);
    }

    void write (const juce::File& file, const juce::String& text)
    {
        // The update folder is made first, because the gates may not have created it yet.
        folder.createDirectory();
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
    }

    juce::File base, folder;
    juce::int64 now = 1765000000000LL;
    // Day 20 with yearsSince1900 126, the two numbers the day file stores.
    UpdateGates::LocalDate today { 20, 126 };
};
} // namespace

TEST_F (Gates, SnoozeHoldsOnlyForAnEndAtMostThirtyDaysAhead)
{
    struct Case
    {
        const char* name;
        juce::String text; // empty: no file
        bool snoozed;
    };
    // The end bound is inclusive and the now bound exclusive: now + snoozeMs snoozes, one ms more
    // does not, and an end equal to now has already run out. White space around the number and
    // junk after the digits are accepted, but a number too large to fit is not.
    const Case cases[] = {
        { "missing", {}, false },
        { "29_days", juce::String (now + 29 * dayMs), true },
        { "exactly_30_days", juce::String (now + UpdateGates::snoozeMs), true },
        { "30_days_and_1_ms", juce::String (now + UpdateGates::snoozeMs + 1), false },
        { "31_days", juce::String (now + 31 * dayMs), false },
        { "1_ms", juce::String (now + 1), true },
        { "now", juce::String (now), false },
        { "past", juce::String (now - dayMs), false },
        { "zero", "0", false },
        { "negative", "-5", false },
        { "no_number", "soon", false },
        { "empty", "", false },
        { "white_space_around", "  \n" + juce::String (now + dayMs) + " \r\n", true },
        { "digits_then_junk", juce::String (now + dayMs) + "ms", true },
        { "overflowing", "99999999999999999999999999", false },
    };
    for (const auto& c : cases)
    {
        // Each case starts with no folder, so no file is left over from the previous case.
        folder.deleteRecursively();
        auto gates = makeGates();
        // Only the case named empty writes an empty file; every other empty text means no file at
        // all.
        if (c.text.isNotEmpty() || juce::String (c.name) == "empty")
            write (gates.getSnoozeFile(), c.text);
        EXPECT_EQ (gates.isSnoozed(), c.snoozed) << c.name;
    }
}

TEST_F (Gates, SnoozeWritesThirtyDaysFromNowAndAFolderThereIsNoSnooze)
{
    auto gates = makeGates();
    gates.snoozeUpdates();
    EXPECT_EQ (gates.getSnoozeFile().loadFileAsString(), juce::String (now + UpdateGates::snoozeMs));
    EXPECT_TRUE (gates.isSnoozed());
    // Thirty days on, the stored end equals now, which no longer counts as a snooze.
    now += 30 * dayMs;
    EXPECT_FALSE (gates.isSnoozed());

    gates.getSnoozeFile().deleteFile();
    // A folder at the snooze file's path reads as no snooze, and snoozeUpdates cannot replace it.
    ASSERT_TRUE (gates.getSnoozeFile().getChildFile ("keep").create()); // a folder with something in it
    EXPECT_FALSE (gates.isSnoozed());
    gates.snoozeUpdates(); // cannot be written: ignored
    EXPECT_FALSE (gates.isSnoozed());
}

TEST_F (Gates, DayGateFollowsTheStoredDayAndYear)
{
    struct Case
    {
        const char* name;
        juce::String stored; // empty: no file
        UpdateGates::LocalDate today;
        bool check;
    };
    // The cases show that a check is due when either the stored day or the stored year is smaller
    // than today's. So 364:::125 against day 0 of 126 checks because of the year, while 30:::127
    // against day 20 of 126 does not, since neither number is smaller. Unreadable text counts as
    // no record and lets the check through.
    const Case cases[] = {
        { "first_run", {}, { 20, 126 }, true },
        { "same_day", "20:::126", { 20, 126 }, false },
        { "next_day", "19:::126", { 20, 126 }, true },
        { "new_year", "364:::125", { 0, 126 }, true },
        { "clock_set_back_stored_day_smaller", "10:::127", { 20, 126 }, true },
        { "clock_set_back_stored_day_larger", "30:::127", { 20, 126 }, false },
        { "later_day_same_year", "21:::126", { 20, 126 }, false },
        { "empty", "", { 20, 126 }, true },
        { "no_colon", "20126", { 20, 126 }, true },
        { "no_numbers", "day:::year", { 20, 126 }, true },
        { "short_after_colon", "20:", { 20, 126 }, true },
        { "one_colon", "20:126", { 20, 126 }, true }, // the year is read from "6"
        { "white_space", " 20:::126\r\n", { 20, 126 }, false },
    };
    for (const auto& c : cases)
    {
        folder.deleteRecursively();
        today = c.today;
        auto gates = makeGates();
        if (c.stored.isNotEmpty() || juce::String (c.name) == "empty")
            write (gates.getDayFile(), c.stored);

        EXPECT_EQ (gates.shouldCheckToday(), c.check) << c.name;
        // A check that passes rewrites the file as today's day:::year, such as 20:::126; a refused
        // check leaves the stored text untouched, white space included.
        const auto expected = c.check ? juce::String (c.today.dayOfYear) + ":::" + juce::String (c.today.yearsSince1900)
                                      : c.stored;
        EXPECT_EQ (gates.getDayFile().loadFileAsString(), expected) << c.name;
    }
}

TEST_F (Gates, ReadingTheDayFileTellsWhatItFound)
{
    auto gates = makeGates();
    EXPECT_EQ (gates.readUpdateSettings().state, UpdateGates::DayFile::missing);
    // Reading alone creates the update folder, even when the day file is missing.
    EXPECT_TRUE (folder.isDirectory()); // made before the first access

    write (gates.getDayFile(), "");
    EXPECT_EQ (gates.readUpdateSettings().state, UpdateGates::DayFile::empty);
    write (gates.getDayFile(), "344");
    EXPECT_EQ (gates.readUpdateSettings().state, UpdateGates::DayFile::noColon);
    write (gates.getDayFile(), "344:::126");
    const auto stored = gates.readUpdateSettings();
    EXPECT_EQ (stored.state, UpdateGates::DayFile::read);
    EXPECT_EQ (stored.day, 344);
    EXPECT_EQ (stored.year, 126);
}

TEST_F (Gates, ADayFileThatIsAFolderLetsEveryCheckThrough)
{
    auto gates = makeGates();
    ASSERT_TRUE (gates.getDayFile().getChildFile ("keep").create()); // a folder with something in it
    // A folder at the day file's path reads as missing, the same as no file.
    EXPECT_EQ (gates.readUpdateSettings().state, UpdateGates::DayFile::missing);
    EXPECT_TRUE (gates.shouldCheckToday());
    EXPECT_TRUE (gates.shouldCheckToday()); // it cannot be written, so the day is never remembered
    EXPECT_TRUE (gates.getDayFile().isDirectory());
}

TEST_F (Gates, AFolderThatCannotBeMadeIsNoFailure)
{
    // A file where the update folder's parent should be.
    base.createDirectory();
    // A plain file where the parent folder should be stops the update folder from being made; the
    // gates then show no snooze, let the check through and drop the snooze without failing.
    ASSERT_TRUE (base.getChildFile ("Kovarin Audio").replaceWithText ("x", false, false, nullptr));
    auto gates = makeGates();
    EXPECT_FALSE (gates.isSnoozed());
    EXPECT_TRUE (gates.shouldCheckToday());
    gates.snoozeUpdates();
    EXPECT_FALSE (gates.isSnoozed());
}
