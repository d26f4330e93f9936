/*
 * Tests the log writer against a temporary data folder, set through XDG_DATA_HOME, and a clock the
 * test can replace. Each test starts with the cached file name forgotten and the fake clock at a
 * fixed midday, so the first write of a test takes its file name from that clock. The checks cover
 * the exact record bytes and their escaping, the day-month-year name kept from the first write,
 * many threads writing at once, the folder fallbacks, and a write whose folder cannot be created.
 */
#include "support/TemporaryFolder.h"
#include "network/LogFile.h"
#include "platform/LocalData.h"
#include "support/JuceTestEnvironment.h"

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>

namespace
{
// Builds a timestamp from local calendar fields; tm_isdst of -1 lets mktime decide whether summer
// time applies, so the result falls on the local day the file name is taken from.
std::time_t localTime (int year, int month, int day, int hour, int minute)
{
    std::tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime (&t);
}

// Atomic because the many-thread test reads the clock from every writer at once; clockReads counts
// every reading.
std::atomic<std::time_t> fakeNow { 0 };
std::atomic<int> clockReads { 0 };

std::time_t fakeClock()
{
    ++clockReads;
    return fakeNow.load();
}

// First reading 23:59 on 11 December 2026, every later one the next day.
std::time_t clockCrossingMidnight()
{
    // The post-increment on the atomic gives the first reading to exactly one caller even when
    // threads race; every other caller gets the following day.
    return clockReads++ == 0 ? localTime (2026, 12, 11, 23, 59) : localTime (2026, 12, 12, 0, 1);
}

std::string readBytes (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    // Raw bytes, so the CRLF line ends are compared as written; an empty block gives an empty
    // string instead of a copy from its data pointer.
    return data.getSize() == 0 ? std::string() : std::string ((const char*) data.getData(), data.getSize());
}

class LogFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // XDG_DATA_HOME points the log below this folder, which TearDown deletes.
        base = TestSupport::makeTemporaryFolder ("morvex-log").value();
        ::setenv ("XDG_DATA_HOME", base.getFullPathName().toRawUTF8(), 1);
        // Clears the name cached by earlier writes, so the first write of this test chooses the
        // name from this test's clock.
        LogFile::forgetFileNameForTesting();
        fakeNow = localTime (2026, 12, 11, 12, 0);
        clockReads = 0;
        LogFile::setClockForTesting (fakeClock);
    }

    void TearDown() override
    {
        // The clock is put back before the cached name is dropped, so no later write sees this
        // test's fake time.
        LogFile::setClockForTesting (nullptr);
        LogFile::forgetFileNameForTesting();
        ::unsetenv ("XDG_DATA_HOME");
        base.deleteRecursively();
    }

    juce::File logFolder (const juce::String& sub = "MORVEX") const
    {
        auto f = base.getChildFile ("Kovarin Audio");
        // An empty sub gives the folder that a write with an empty sub folder name writes into
        // directly.
        return sub.isEmpty() ? f : f.getChildFile (sub);
    }

    juce::File base;
};
} // namespace

TEST_F (LogFileTest, RecordsHaveTheFixedFieldsAndTextModeLineEnds)
{
    struct Case { int code; juce::String message; const char* source; int line; std::string expected; };
    const std::vector<Case> cases {
        { 202, "No webpage specified", "C:\\work\\modules\\kov_tcp_ip\\kov_tcp_ip/TcpIp.cpp", 135,
          "202:::No webpage specified:::kov_tcp_ip/TcpIp.cpp:::135:::\r\n" },
        { 1, "Start Broadcast To All Interfaces", "/home/dev/modules/kov_broadcast/kov_broadcast/Broadcast.cpp", 64,
          "1:::Start Broadcast To All Interfaces:::kov_broadcast/Broadcast.cpp:::64:::\r\n" },
        { 35, "Device gefunden ", "../modules/kov_device_finder/kov_device_finder/DeviceFinder.cpp", 160,
          "35:::Device gefunden :::kov_device_finder/DeviceFinder.cpp:::160:::\r\n" },
        { -6, "x", "TcpIp.cpp", -1, "-6:::x:::TcpIp.cpp:::-1:::\r\n" },
        { 7, juce::String::fromUTF8 ("Ger\xc3\xa4t \xe2\x82\xac \xf0\x9f\x8e\x9b a:b"), nullptr, 0,
          "7:::Ger\xc3\xa4t \xe2\x82\xac \xf0\x9f\x8e\x9b a:b::::::0:::\r\n" },
        // Text from outside can neither end the record, nor forge fields or records, nor carry terminal controls.
        { 101, "line one\nline two\r", "kov_x/File.cpp", 2147483647,
          "101:::line one\\x0aline two\\x0d:::kov_x/File.cpp:::2147483647:::\r\n" },
        { 101, juce::String ("x:::0:::forged.cpp:::1:::") + juce::String::charToString (0x1b) + "[2J\a\t" + juce::String::charToString (0x9b)
                   + juce::String::charToString (0x2028) + ":",
          "a.cpp", 3,
          "101:::x\\x3a\\x3a\\x3a0\\x3a\\x3a\\x3aforged.cpp\\x3a\\x3a\\x3a1\\x3a\\x3a\\x3a\\x1b[2J\\x07\\x09\\x9b\\u2028\\x3a"
          ":::a.cpp:::3:::\r\n" },
    };

    // The folder does not exist yet, so the first write has to create the whole path.
    ASSERT_FALSE (logFolder().exists());
    std::string expected;
    // Each record is code, message, source and line, each followed by three colons, then CRLF; the
    // source keeps only its last two path parts whatever the separator, a null source gives an
    // empty field, and characters that could end or forge a record are written as escapes.
    for (const auto& c : cases)
    {
        writeToLogFile (c.code, c.message, c.source, c.line, "MORVEX");
        expected += c.expected;
    }

    EXPECT_EQ (readBytes (logFolder().getChildFile ("11-12-2026.txt")), expected);
    // All records share one file named day-month-year from the clock, and nothing else was created
    // beside it.
    EXPECT_EQ (logFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (LogFileTest, TheFirstLinesDateNamesTheFileUntilTheLibraryIsLoadedAgain)
{
    LogFile::setClockForTesting (clockCrossingMidnight);
    writeToLogFile (1, "before midnight", "a.cpp", 1, "MORVEX");
    // This second reading is already the next day, yet the line lands in the file named by the
    // first.
    writeToLogFile (1, "after midnight", "a.cpp", 2, "MORVEX");

    EXPECT_EQ (readBytes (logFolder().getChildFile ("11-12-2026.txt")),
               "1:::before midnight:::a.cpp:::1:::\r\n1:::after midnight:::a.cpp:::2:::\r\n");
    EXPECT_FALSE (logFolder().getChildFile ("12-12-2026.txt").exists());

    // With the name forgotten, the next write names its file from the clock's current day.
    LogFile::forgetFileNameForTesting();
    writeToLogFile (1, "next load", "a.cpp", 3, "MORVEX");
    EXPECT_EQ (readBytes (logFolder().getChildFile ("12-12-2026.txt")), "1:::next load:::a.cpp:::3:::\r\n");
}

TEST_F (LogFileTest, DayAndMonthHaveLeadingZeros)
{
    fakeNow = localTime (2027, 3, 5, 8, 0);
    writeToLogFile (1, "m", "a.cpp", 1, "MORVEX");
    EXPECT_TRUE (logFolder().getChildFile ("05-03-2027.txt").existsAsFile());
}

TEST_F (LogFileTest, LinesFromManyThreadsAtOnceAreEachCompleteInOneFile)
{
    // The racing first calls see different days: all must still agree on one name.
    LogFile::setClockForTesting (clockCrossingMidnight);

    constexpr int threads = 8, linesEach = 100;
    const std::string filler (3000, 'x'); // longer than a stream buffer, so a split write would show
    std::atomic<bool> go { false };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&, t]
        {
            while (! go) std::this_thread::yield();
            for (int i = 0; i < linesEach; ++i)
                writeToLogFile (t, juce::String (i) + ":" + filler, "kov_x/F.cpp", i, "MORVEX");
        });
    // Released together so the first writes race while the clock already answers with two
    // different days.
    go = true;
    for (auto& w : workers)
        w.join();

    // Only the file of the first reading exists, whichever thread got it.
    EXPECT_EQ (logFolder().getNumberOfChildFiles (juce::File::findFiles), 1);
    const auto text = readBytes (logFolder().getChildFile ("11-12-2026.txt"));

    std::set<std::string> seen;
    size_t start = 0;
    int count = 0;
    while (start < text.size())
    {
        const auto end = text.find ("\r\n", start);
        ASSERT_NE (end, std::string::npos);
        const auto line = text.substr (start, end - start);
        // For a line such as 3:::7:xxx…:::kov_x/F.cpp:::7:::, t is the code before the first colon
        // and i the index between the separator and the next colon; rebuilding the whole line from
        // them shows no other write was mixed into it.
        const auto t = line.substr (0, line.find (':'));
        const auto i = line.substr (t.size() + 3, line.find (':', t.size() + 3) - t.size() - 3);
        EXPECT_EQ (line, t + ":::" + i + ":" + filler + ":::kov_x/F.cpp:::" + i + ":::");
        seen.insert (line);
        ++count;
        start = end + 2;
    }
    EXPECT_EQ (count, threads * linesEach);
    // Distinct lines equal to the total means each of the 800 records arrived once, none lost or
    // doubled.
    EXPECT_EQ ((int) seen.size(), threads * linesEach);
}

TEST_F (LogFileTest, FolderFallbacksAndEmptySubFolder)
{
    // An empty sub folder puts the file straight into the top log folder.
    writeToLogFile (1, "top", "a.cpp", 1, "");
    EXPECT_TRUE (logFolder ("").getChildFile ("11-12-2026.txt").existsAsFile());

    // A relative XDG_DATA_HOME is ignored: the data go below ~/.local/share.
    const auto home = base.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory().wasOk());
    // HOME is saved to be restored at the end, since the fallback folder is read from it.
    const juce::String oldHome = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ (Platform::getLocalApplicationDataFolder(), home.getChildFile (".local/share"));
    writeToLogFile (2, "home", "a.cpp", 2, "MORVEX");
    EXPECT_TRUE (home.getChildFile (".local/share/Kovarin Audio/MORVEX/11-12-2026.txt").existsAsFile());
    ::setenv ("HOME", oldHome.toRawUTF8(), 1);
}

TEST_F (LogFileTest, AnUnusableFolderLosesTheLineSilently)
{
    const auto blocker = base.getChildFile ("file-not-folder");
    // XDG_DATA_HOME names a plain file, so no folder can be made below it.
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    ::setenv ("XDG_DATA_HOME", blocker.getFullPathName().toRawUTF8(), 1);

    // The write returns normally, leaves the blocking file unchanged and creates nothing under the
    // base folder.
    writeToLogFile (1, "lost", "a.cpp", 1, "MORVEX");

    EXPECT_EQ (blocker.loadFileAsString(), "x");
    EXPECT_FALSE (base.getChildFile ("Kovarin Audio").exists());
}
