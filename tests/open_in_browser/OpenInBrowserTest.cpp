// The file-manager launcher hands the folder to xdg-open as one argument and never to a shell: a hostile folder
// name stays inert. (The browser launcher's own cases are with the update check's tests.) Stand-ins for xdg-open
// and x-www-browser on PATH record their name and arguments.
#include "support/TemporaryFolder.h"
#include "platform/OpenInBrowser.h"
#include "support/JuceTestEnvironment.h"

#include <cstdlib>

namespace juce
{
inline void PrintTo (const StringArray& a, std::ostream* os) { *os << a.joinIntoString ("|").quoted(); }
} // namespace juce

namespace
{
class Launchers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = TestSupport::makeTemporaryFolder ("morvex-launch").value();
        bin = root.getChildFile ("bin");
        work = root.getChildFile ("work");
        bin.createDirectory();
        work.createDirectory();
        log = root.getChildFile ("log");
        oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        oldCwd = juce::File::getCurrentWorkingDirectory();
        work.setAsCurrentWorkingDirectory(); // where a command that slipped through would leave its mark
        useStandIns ({ "xdg-open", "x-www-browser" });
    }

    void TearDown() override
    {
        oldCwd.setAsCurrentWorkingDirectory();
        ::setenv ("PATH", oldPath.toRawUTF8(), 1);
        root.deleteRecursively();
    }

    // PATH holds only the stand-ins named.
    void useStandIns (std::initializer_list<const char*> names)
    {
        bin.deleteRecursively();
        bin.createDirectory();
        const auto path = log.getFullPathName().quoted ('\'');
        for (auto name : names)
        {
            const auto f = bin.getChildFile (name);
            // NUL after each word, written to the side and moved in place, so the test never reads half a log.
            f.replaceWithText ("#!/bin/sh\nprintf '%s\\0' \"${0##*/}\" \"$@\" > " + path + ".tmp\n/bin/mv " + path + ".tmp " + path + "\n",
                             false, false, "\n");
            f.setExecutePermission (true);
        }
        ::setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);
    }

    // The launched program's name and arguments, once it has run. A bound on a wait that should end: starting a
    // program from a sanitized process on a loaded machine has taken over 5 s, and a late log was then read as
    // the next case's.
    juce::StringArray launched()
    {
        EXPECT_TRUE (TestSupport::runMessageLoopUntil ([&] { return log.existsAsFile(); }, 30000)) << "nothing was launched";
        juce::MemoryBlock data;
        log.loadFileAsData (data);
        juce::StringArray words;
        const auto* p = static_cast<const char*> (data.getData());
        for (size_t start = 0, i = 0; i < data.getSize(); ++i)
            if (p[i] == 0)
            {
                words.add (juce::String::fromUTF8 (p + start, (int) (i - start)));
                start = i + 1;
            }
        log.deleteFile();
        return words;
    }

    bool nothingLaunched()
    {
        TestSupport::pumpMessages (300);
        return ! log.exists();
    }

    bool noMarks() { return work.findChildFiles (juce::File::findFilesAndDirectories, true, "*").isEmpty(); }

    juce::File root, bin, work, log, oldCwd;
    juce::String oldPath;
};
} // namespace

TEST_F (Launchers, AFolderIsOneArgumentWhateverItsName)
{
    for (auto name : { "Presets $(touch dollar) `touch tick` \"quoted\" ; touch semi", "-n", "new\nline 'single' \\" })
    {
        const auto folder = root.getChildFile ("docs").getChildFile (name);
        ASSERT_TRUE (folder.createDirectory().wasOk());

        EXPECT_TRUE (Platform::revealInFileManager (folder).wasOk());

        EXPECT_EQ (launched(), juce::StringArray ("xdg-open", folder.getFullPathName())) << name;
        EXPECT_TRUE (noMarks());
    }
}

TEST_F (Launchers, OnlyAnExistingFolderIsOpened)
{
    const auto file = root.getChildFile ("a file");
    file.replaceWithText ("x");
    for (const auto& target : { root.getChildFile ("missing"), file, juce::File() })
    {
        EXPECT_TRUE (Platform::revealInFileManager (target).failed()) << target.getFullPathName();
        EXPECT_TRUE (nothingLaunched());
    }
}

TEST_F (Launchers, WithoutXdgOpenTheFolderIsNotOpened)
{
    useStandIns ({ "x-www-browser" }); // a browser is no file manager
    EXPECT_TRUE (Platform::revealInFileManager (root).failed());
    EXPECT_TRUE (nothingLaunched());
}
