// "Save" through the real dialogs. The framework uses the desktop's dialog program (zenity, kdialog) when one
// is on PATH and its own dialog otherwise, decided once per process: FrameworkSaveDialog hides the desktop's
// programs while the framework looks for them, DesktopSaveDialog runs in a process of its own with a stand-in
// zenity put first on PATH.
#include "PresetPanelSupport.h"
#include "support/X11User.h"

#include <cstdlib>

using namespace PresetPanelTest;

namespace
{
// Depth-first search in child order that returns the first component, the root itself included,
// for which matches is true, or nullptr when none does.
juce::Component* findByType (juce::Component& root, const std::function<bool (juce::Component&)>& matches)
{
    if (matches (root))
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findByType (*child, matches))
            return found;
    return nullptr;
}

// Shows a preset panel over PanelFixture's presets on the desktop. The panel is made after
// PanelFixture::SetUp so presets() is ready, and each test reaches it through panel and clicks it
// through desktop.
class SaveDialogFixture : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        panel = std::make_unique<Gui::PresetPanel> (presets());
        panel->setBounds (0, 0, 2587, 50);
        panel->setLeftMargin (61);
        desktop = std::make_unique<OnDesktop> (*panel);
    }

    void TearDown() override
    {
        // OnDesktop was built from *panel, so it goes first; both go before the base fixture's own
        // teardown.
        desktop.reset();
        panel.reset();
        PanelFixture::TearDown();
    }

    // The tests compare these as paths below the presets folder without the extension, e.g.
    // "Live/New" for Live/New.fxb.
    juce::StringArray presetNames() { return presets().getAllPresets(); }

    std::unique_ptr<Gui::PresetPanel> panel;
    std::unique_ptr<OnDesktop> desktop;
};

class FrameworkSaveDialog : public SaveDialogFixture
{
protected:
    // The framework looks for the desktop's programs with "which" on PATH: an empty PATH finds none, also on a
    // desktop that has them installed.
    static void SetUpTestSuite()
    {
        // A fresh, empty folder under the temp directory becomes the whole PATH, so no dialog
        // program can be found there.
        emptyBin = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("morvex-no-desktop", {});
        emptyBin.createDirectory();
        // Kept for TearDownTestSuite to put back; "/usr/bin:/bin" is used only when PATH is unset.
        path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
        ::setenv ("PATH", emptyBin.getFullPathName().toRawUTF8(), 1);
    }

    static void TearDownTestSuite()
    {
        ::setenv ("PATH", path.toRawUTF8(), 1);
        emptyBin.deleteRecursively();
    }

    void SetUp() override
    {
        SaveDialogFixture::SetUp();
        // The header says the choice of dialog is made once per process. If another suite looked
        // with the real PATH first, the desktop program would be used and these tests could not
        // reach the framework's dialog, so they fail here. HasFailure keeps a failed base SetUp
        // from adding this message.
        if (! HasFailure() && juce::FileChooser::isPlatformDialogAvailable())
            FAIL() << "the desktop's dialog program was found (this process looked for it before this suite hid it)";
    }

    // Clicks "Save", then runs the message loop for up to 5000 ms until a FileChooserDialogBox
    // shows among the desktop windows other than the panel. Returns nullptr on timeout, and each
    // test asserts against that.
    juce::FileChooserDialogBox* openDialog()
    {
        desktop->click (textButton (*panel, "Save"));
        juce::FileChooserDialogBox* box = nullptr;
        TestSupport::runMessageLoopUntil ([&]
        {
            // The assignment inside the test keeps the dialog that was found in box.
            for (auto* w : otherDesktopWindows ({ panel.get() }))
                if ((box = dynamic_cast<juce::FileChooserDialogBox*> (w)) != nullptr)
                    return true;
            return false;
        }, 5000);
        return box;
    }

    static inline juce::File emptyBin;
    static inline juce::String path;

    // Gives the tests the dialog's file browser, so they can set its folder and file name directly
    // instead of typing.
    static juce::FileBrowserComponent& browser (juce::FileChooserDialogBox& box)
    {
        return *dynamic_cast<juce::FileBrowserComponent*> (
            findByType (box, [] (juce::Component& c) { return dynamic_cast<juce::FileBrowserComponent*> (&c) != nullptr; }));
    }

    // Clicks the TextButton whose text is exactly text, e.g. "Save" or "Cancel"; a missing button
    // fails with its text as the message.
    static void press (juce::FileChooserDialogBox& box, const juce::String& text)
    {
        auto* b = findByType (box, [&] (juce::Component& c)
        {
            auto* t = dynamic_cast<juce::TextButton*> (&c);
            return t != nullptr && t->getButtonText() == text;
        });
        ASSERT_NE (b, nullptr) << text;
        dynamic_cast<juce::Button*> (b)->triggerClick();
    }
};
} // namespace

TEST_F (FrameworkSaveDialog, SavesIntoASubFolderAndStartsInThePresetsFolder)
{
    // Made before the dialog opens, so setRoot below points at a folder that exists.
    dir().getChildFile ("Live").createDirectory();
    auto* box = openDialog();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Please enter the name of the preset to save");
    auto& files = browser (*box);
    EXPECT_EQ (files.getRoot(), dir());
    EXPECT_TRUE (files.isSaveMode());

    files.setRoot (dir().getChildFile ("Live"));
    files.setFileName ("New.fxb");
    press (*box, "Save");

    // The save comes back through the message loop, so the test waits up to 5 s instead of
    // checking at once.
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return presetNames().contains ("Live/New"); }, 5000));
    EXPECT_EQ (current(), "Live/New");
    EXPECT_TRUE (otherDesktopWindows ({ panel.get() }).isEmpty());
}

// A user who types the name as soon as the dialog shows, without clicking into it, and presses Return.
TEST_F (FrameworkSaveDialog, ANameTypedAtOnceAndReturnSaves)
{
    auto* box = openDialog();
    ASSERT_NE (box, nullptr);
    // X11User sends real pointer and key events. The message on pointAt names what this step must
    // achieve: the dialog holds the input focus, so the typed keys reach it.
    TestSupport::X11User user;
    ASSERT_TRUE (user.pointAt (*box)) << "the dialog has the input focus";
    ASSERT_TRUE (user.type ("Typed"));
    keepScreenshot (user.photographScreen(), "save-dialog-typed.png");
    // No text and a key name: presses just that key.
    ASSERT_TRUE (user.type ({}, "Return"));

    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return presetNames().contains ("Typed"); }, 5000));
    EXPECT_EQ (current(), "Typed");
    EXPECT_TRUE (TestSupport::runMessageLoopUntil ([&] { return otherDesktopWindows ({ panel.get() }).isEmpty(); }, 5000));
}

// Escape with a name typed: the dialog closes and nothing is saved.
TEST_F (FrameworkSaveDialog, EscapeCancelsAndSavesNothing)
{
    // An existing preset lets the check after Escape show that both the list and the current
    // preset stay as they were.
    makePreset ("A", 10.0f);
    panel->refreshPresetList();
    auto* box = openDialog();
    ASSERT_NE (box, nullptr);
    TestSupport::X11User user;
    ASSERT_TRUE (user.pointAt (*box)) << "the dialog has the input focus";
    ASSERT_TRUE (user.type ("Unwanted"));
    keepScreenshot (user.photographScreen(), "save-dialog-before-escape.png");
    ASSERT_TRUE (user.type ({}, "Escape"));

    EXPECT_TRUE (TestSupport::runMessageLoopUntil ([&] { return otherDesktopWindows ({ panel.get() }).isEmpty(); }, 5000));
    // The dialog being closed is not enough: 200 ms more lets a save that is still queued show up
    // before the list is checked.
    TestSupport::pumpMessages (200);
    EXPECT_EQ (presetNames(), juce::StringArray ("A"));
    EXPECT_EQ (current(), "A");
}

TEST_F (FrameworkSaveDialog, CancelSavesNothing)
{
    auto* box = openDialog();
    ASSERT_NE (box, nullptr);
    // A name is set first, so an empty list shows that Cancel dropped it, not that there was
    // nothing to save.
    browser (*box).setFileName ("Unwanted.fxb");
    press (*box, "Cancel");
    TestSupport::pumpMessages (300);

    EXPECT_TRUE (presetNames().isEmpty());
    EXPECT_EQ (current(), "");
    EXPECT_TRUE (otherDesktopWindows ({ panel.get() }).isEmpty());
}

TEST_F (FrameworkSaveDialog, ClosingThePanelClosesTheDialogWithoutAnAnswer)
{
    auto* box = openDialog();
    ASSERT_NE (box, nullptr);
    browser (*box).setFileName ("Late.fxb");
    // The panel is destroyed while its dialog is still open and no answer has been given.
    desktop.reset();
    panel.reset();
    TestSupport::pumpMessages (300);
    EXPECT_TRUE (presetNames().isEmpty());
    // With no window excluded, this checks that no window at all is left on the desktop.
    EXPECT_TRUE (otherDesktopWindows ({}).isEmpty());
}

namespace
{
// zenity's stand-in: writes its working folder and arguments to a log and answers with the file the test
// chose, or exits 1 without output as zenity does on Cancel.
class DesktopSaveDialog : public SaveDialogFixture
{
protected:
    static void SetUpTestSuite()
    {
        const auto made = TestSupport::makeTemporaryFolder ("morvex-fake-desktop");
        ASSERT_TRUE (made.has_value());
        bin = *made;
        const auto zenity = bin.getChildFile ("zenity");
        // The log's first line is the working folder and each following line is one argument. The
        // log is written before any sleep, and an empty answer exits 1 with no output.
        zenity.replaceWithText ("#!/bin/sh\n"
                                "{ pwd; printf '%s\\n' \"$@\"; } > \"$MORVEX_FAKE_DIALOG_LOG\"\n"
                                "[ -z \"$MORVEX_FAKE_DIALOG_WAIT\" ] || sleep \"$MORVEX_FAKE_DIALOG_WAIT\"\n"
                                "[ -n \"$MORVEX_FAKE_DIALOG_ANSWER\" ] || exit 1\n"
                                "printf '%s\\n' \"$MORVEX_FAKE_DIALOG_ANSWER\"\n",
                                false, false, "\n");
        // The framework runs it as a program, so it needs execute permission.
        zenity.setExecutePermission (true);
        const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
        ::setenv ("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);
        log = bin.getChildFile ("log");
        ::setenv ("MORVEX_FAKE_DIALOG_LOG", log.getFullPathName().toRawUTF8(), 1);
    }

    static void TearDownTestSuite() { bin.deleteRecursively(); }

    void SetUp() override
    {
        SaveDialogFixture::SetUp();
        if (! HasFailure() && ! juce::FileChooser::isPlatformDialogAvailable())
            FAIL() << "the stand-in zenity on PATH was not taken (this suite must run in a process of its own)";
        // Clears any log left by an earlier test, so waits see only this test's dialog.
        log.deleteFile();
        // Kept so startSave can check that launching zenity leaves the working folder alone;
        // TearDown restores it either way.
        cwd = juce::File::getCurrentWorkingDirectory();
    }

    void TearDown() override
    {
        cwd.setAsCurrentWorkingDirectory();
        SaveDialogFixture::TearDown();
    }

    // Clicks "Save" and lets the stand-in answer with path (empty: Cancel) after waitSeconds.
    void startSave (const juce::String& path, int waitSeconds = 0)
    {
        log.deleteFile();
        if (path.isEmpty())
            ::unsetenv ("MORVEX_FAKE_DIALOG_ANSWER");
        else
            ::setenv ("MORVEX_FAKE_DIALOG_ANSWER", path.toRawUTF8(), 1);
        ::setenv ("MORVEX_FAKE_DIALOG_WAIT", juce::String (waitSeconds).toRawUTF8(), 1);
        desktop->click (textButton (*panel, "Save"));
        // The dialog object exists as soon as the click returns, before zenity has answered.
        ASSERT_NE (panel->getSaveDialog(), nullptr);
        EXPECT_EQ (juce::File::getCurrentWorkingDirectory(), cwd) << "the host's working folder is left alone";
        ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return log.existsAsFile(); }, 10000));
    }

    bool waitForPresets (const juce::StringArray& expected)
    {
        // The whole list must match, e.g. exactly {"Second"}, within 10 s.
        return TestSupport::runMessageLoopUntil ([&] { return presetNames() == expected; }, 10000);
    }

    static inline juce::File bin, log;
    juce::File cwd;
};
} // namespace

TEST_F (DesktopSaveDialog, AsksZenityForAFileToSaveInThePresetsFolder)
{
    startSave (dir().getChildFile ("Live/New.fxb").getFullPathName());

    ASSERT_TRUE (waitForPresets ({ "Live/New" }));
    EXPECT_EQ (current(), "Live/New");

    auto lines = juce::StringArray::fromLines (log.loadFileAsString().trimEnd());
    EXPECT_EQ (lines[0], dir().getFullPathName()) << "started in the presets folder";
    lines.remove (0);
    EXPECT_TRUE (lines.contains ("--file-selection"));
    EXPECT_TRUE (lines.contains ("--save"));
    EXPECT_TRUE (lines.contains ("--title=Please enter the name of the preset to save"));
    EXPECT_TRUE (lines.contains ("--file-filter=*.fxb"));
    EXPECT_FALSE (lines.contains ("--confirm-overwrite")) << "no overwrite warning";
}

TEST_F (DesktopSaveDialog, AFileFromOutsideIsSavedUnderItsBareNameAndCancelSavesNothing)
{
    // A file outside the presets folder with no extension: only its name, "Mine", is kept.
    startSave (dir().getParentDirectory().getChildFile ("Elsewhere/Mine").getFullPathName());
    ASSERT_TRUE (waitForPresets ({ "Mine" }));

    startSave ({});
    TestSupport::pumpMessages (500);
    EXPECT_EQ (presetNames(), juce::StringArray ("Mine"));
    EXPECT_EQ (current(), "Mine");
}

TEST_F (DesktopSaveDialog, ASecondSaveReplacesTheOpenDialog)
{
    // The desktop's dialog leaves the panel usable: "Save" again ends the first dialog, whose answer never comes.
    startSave (dir().getChildFile ("First.fxb").getFullPathName(), 3);
    startSave (dir().getChildFile ("Second.fxb").getFullPathName());
    ASSERT_TRUE (waitForPresets ({ "Second" }));
    TestSupport::pumpMessages (4000);
    EXPECT_EQ (presetNames(), juce::StringArray ("Second"));
}
