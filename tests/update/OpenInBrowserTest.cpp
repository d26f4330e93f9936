// The browser is started with an argument vector: the address arrives as one argument, untouched, and the
// browser inherits none of our open files.
#include "support/TemporaryFolder.h"
#include "support/WaitFor.h"
#include "platform/OpenInBrowser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace
{
class FakeBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = TestSupport::makeTemporaryFolder ("morvex-browser").value();
        output = folder.getChildFile ("seen");
        const auto script = folder.getChildFile ("xdg-open");
        ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\n"
                                             "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; ls /proc/$$/fd; } > \"$0.tmp\"\n"
                                             "mv \"$0.tmp\" \"" + output.getFullPathName() + "\"\n",
                                             false, false, "\n"));
        ASSERT_TRUE (script.setExecutePermission (true));

        const char* path = std::getenv ("PATH");
        oldPath = path != nullptr ? path : "";
        ::setenv ("PATH", (folder.getFullPathName() + ":/usr/bin:/bin").toRawUTF8(), 1);
    }

    void TearDown() override
    {
        ::setenv ("PATH", oldPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    // The stand-in has run. A bound on a wait that should end: starting a program from a sanitized process on a
    // loaded machine has taken over 5 s.
    juce::StringArray waitForOutput()
    {
        EXPECT_TRUE (TestSupport::waitFor ([&] { return output.existsAsFile(); }, std::chrono::seconds (30)))
            << "the stand-in never ran";
        juce::StringArray lines;
        lines.addLines (output.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    juce::File folder, output;
    juce::String oldPath;
};
} // namespace

TEST_F (FakeBrowser, GetsTheAddressAsItsOneArgumentAndNoneOfOurFiles)
{
    // An open descriptor without close-on-exec, at a number the shell does not use itself.
    const int file = ::open ("/dev/null", O_RDONLY);
    ASSERT_GE (file, 0);
    ASSERT_EQ (::dup2 (file, 77), 77);

    const juce::URL url ("https://www.kovarin-audio.example/dl/Morvex_$(touch%20x);2.3.0.exe");
    ASSERT_TRUE (Platform::openInBrowser (url).wasOk());
    const auto lines = waitForOutput();
    ::close (77);
    ::close (file);

    ASSERT_GE (lines.size(), 2);
    EXPECT_EQ (lines[0], "1");
    EXPECT_EQ (lines[1], url.toString (true));
    EXPECT_FALSE (lines.contains ("77"));
    EXPECT_FALSE (folder.getChildFile ("x").exists());
}

TEST_F (FakeBrowser, RefusesWhatIsNoPlainWebAddress)
{
    const char* refused[] = {
        "file:///etc/passwd", "javascript:alert(1)", "ftp://other.example/x", "https://h/a b", "https://h/a\"b",
        "https://h/a'b", "https://h/a`id`", "https://h/a\\b", "https://h/a\nb", "",
    };
    for (const auto* address : refused)
        EXPECT_TRUE (Platform::openInBrowser (juce::URL (address)).failed()) << address;

    EXPECT_TRUE (Platform::openInBrowser (juce::URL ("http://192.168.1.20/")).wasOk());
    EXPECT_EQ (waitForOutput()[1], "http://192.168.1.20/");
}
