// The preset panel on the desktop with a real preset manager: the drop-down's menu, stepping, deleting,
// saving from the dialog's answer, the presets folder command, layout and painting.
#include "PresetPanelSupport.h"
#include "gui/InfoWindow.h"
#include "gui/InfoWindowContent.h"
#include "state/StateIds.h"

#include <sys/mount.h>
#include <sched.h>

using namespace PresetPanelTest;

namespace
{
// "Live[Sub[C=3] B=2] A=1 | Open...=1000000": submenus in brackets, items as text=id, "|" a separator;
// a disabled or ticked item would show "!" or "*".
juce::String describe (const juce::PopupMenu& menu)
{
    juce::StringArray parts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        juce::String flags = juce::String (item.isEnabled ? "" : "!") + (item.isTicked ? "*" : "");
        if (item.isSeparator)
            parts.add ("|");
        else if (item.subMenu != nullptr)
            parts.add (flags + item.text + "[" + describe (*item.subMenu) + "]");
        else
            parts.add (flags + item.text + "=" + juce::String (item.itemID));
    }
    return parts.joinIntoString (" ");
}

class PresetPanelTests : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        if (! HasFailure())
            makePanel();
    }

    void TearDown() override
    {
        for (auto* w : notices())
            w->closeButtonPressed();
        desktop.reset();
        panel.reset();
        PanelFixture::TearDown();
    }

    // The message windows open now.
    juce::Array<InfoWindow*> notices()
    {
        juce::Array<InfoWindow*> found;
        for (auto* w : otherDesktopWindows ({ panel.get() }))
            if (auto* info = dynamic_cast<InfoWindow*> (w))
                found.add (info);
        return found;
    }

    // The text of the one "Preset not deleted" window open ("" when there is none, or another window).
    juce::String notDeletedNotice()
    {
        const auto open = notices();
        if (open.size() != 1 || open[0]->getName() != "Preset not deleted")
            return {};
        auto* content = dynamic_cast<InfoWindowContent*> (open[0]->getContentComponent());
        return content != nullptr ? content->getMessage() : juce::String();
    }

    void makePanel()
    {
        desktop.reset();
        panel = std::make_unique<Gui::PresetPanel> (presets());
        panel->setBounds (0, 0, 2587, 50);
        panel->setLeftMargin (61);
        panel->openFolder = [this] (const juce::File& f)
        {
            opened.add (f);
            return juce::Result::ok();
        };
        desktop = std::make_unique<OnDesktop> (*panel);
    }

    juce::String comboText() { return combo (*panel).getText(); }

    std::unique_ptr<Gui::PresetPanel> panel;
    std::unique_ptr<OnDesktop> desktop;
    juce::Array<juce::File> opened;
};
} // namespace

TEST (PresetMenu, SubFoldersComeFirstAndEveryPresetKeepsItsPlaceInTheWholeList)
{
    juce::PopupMenu menu;
    Gui::PresetPanel::addPresetsToMenu (menu, { "A", "Live/B", "Live/Sub/C", "Studio/D", "E" }, {});
    EXPECT_EQ (describe (menu), "Live[Sub[C=3] B=2] Studio[D=4] A=1 E=5");

    // Folder names compare exactly: "live" is a folder of its own.
    juce::PopupMenu cased;
    Gui::PresetPanel::addPresetsToMenu (cased, { "Live/B", "live/C", "Live/Sub/D" }, {});
    EXPECT_EQ (describe (cased), "Live[Sub[D=3] B=1] live[C=2]");
}

TEST_F (PresetPanelTests, TheDropDownListsThePresetsOnDiskAndTheFolderCommand)
{
    EXPECT_EQ (describe (*combo (*panel).getRootMenu()), "Open Presets Folder...=1000000");
    EXPECT_EQ (comboText(), "");
    EXPECT_EQ (combo (*panel).getTextWhenNothingSelected(), "No Preset Selected");

    for (auto name : { "A", "Live/B", "Live/Sub/C", "Studio/D", "E" })
        makePreset (name, 1.0f);
    forgetCurrent();

    // Opening the drop-down rebuilds it from the folder (the manager's order: A, E, Live/B, Live/Sub/C, Studio/D).
    combo (*panel).showPopup();
    TestSupport::pumpMessages (100);
    EXPECT_EQ (describe (*combo (*panel).getRootMenu()),
               "Live[Sub[C=4] B=3] Studio[D=5] A=1 E=2 | Open Presets Folder...=1000000");
    juce::PopupMenu::dismissAllActiveMenus();
    TestSupport::pumpMessages (50);
}

TEST_F (PresetPanelTests, PickingAPresetLoadsIt)
{
    makePreset ("A", 10.0f);
    makePreset ("Live/B", 20.0f);
    forgetCurrent();
    panel->refreshPresetList();

    combo (*panel).setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (current(), "Live/B");
    EXPECT_FLOAT_EQ (lowBoost(), 20.0f);

    // An id the list no longer has does nothing.
    combo (*panel).getRootMenu()->addItem (7, "gone");
    combo (*panel).setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (current(), "Live/B");
}

namespace
{
struct StepCase
{
    const char* name;
    const char* current; // "" for none
    const char* button;
    const char* loaded;  // "" for nothing loaded
};

class Stepping : public PresetPanelTests, public ::testing::WithParamInterface<StepCase> {};
} // namespace

TEST_P (Stepping, WrapsAround)
{
    const auto& c = GetParam();
    makePreset ("P1", 10.0f);
    makePreset ("P2", 20.0f);
    makePreset ("P3", 30.0f);
    setLowBoost (99.0f);
    forgetCurrent();
    if (juce::String (c.current).isNotEmpty())
        presets().loadPreset (c.current);
    setLowBoost (99.0f);
    makePanel();

    desktop->click (textButton (*panel, c.button));

    EXPECT_EQ (current(), c.loaded);
    EXPECT_FLOAT_EQ (lowBoost(), juce::String (c.loaded).getTrailingIntValue() * 10.0f);
    EXPECT_EQ (comboText(), c.loaded);
}

INSTANTIATE_TEST_SUITE_P (Presets, Stepping,
    ::testing::Values (StepCase { "previousFromFirst", "P1", "<", "P3" },
                       StepCase { "nextFromLast", "P3", ">", "P1" },
                       StepCase { "previousFromMiddle", "P2", "<", "P1" },
                       StepCase { "nextFromMiddle", "P2", ">", "P3" },
                       StepCase { "previousWithoutCurrent", "", "<", "P3" },
                       StepCase { "nextWithoutCurrent", "", ">", "P1" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (PresetPanelTests, SteppingWithoutPresetsLoadsNothing)
{
    setLowBoost (42.0f);
    for (auto* text : { "<", ">" })
    {
        desktop->click (textButton (*panel, text));
        EXPECT_EQ (current(), "");
        EXPECT_FLOAT_EQ (lowBoost(), 42.0f);
        EXPECT_EQ (comboText(), "");
    }
}

TEST_F (PresetPanelTests, DeleteRemovesTheCurrentPresetFile)
{
    makePreset ("Live/B", 20.0f);
    makePreset ("A", 10.0f);
    panel->refreshPresetList();
    ASSERT_EQ (comboText(), "A");

    desktop->click (textButton (*panel, "Delete"));

    EXPECT_FALSE (dir().getChildFile ("A.fxb").exists());
    EXPECT_TRUE (dir().getChildFile ("Live/B.fxb").existsAsFile());
    EXPECT_EQ (current(), "");
    EXPECT_EQ (comboText(), "");
    EXPECT_EQ (describe (*combo (*panel).getRootMenu()), "Live[B=1] | Open Presets Folder...=1000000");
}

TEST_F (PresetPanelTests, DeleteWithoutACurrentPresetOnlyRefreshesTheList)
{
    makePreset ("A", 10.0f);
    forgetCurrent();
    panel->refreshPresetList();
    makePreset ("B", 20.0f); // saved behind the panel's back
    forgetCurrent();

    desktop->click (textButton (*panel, "Delete"));

    EXPECT_TRUE (dir().getChildFile ("A.fxb").existsAsFile());
    EXPECT_TRUE (dir().getChildFile ("B.fxb").existsAsFile());
    EXPECT_EQ (describe (*combo (*panel).getRootMenu()), "A=1 B=2 | Open Presets Folder...=1000000");
}

TEST_F (PresetPanelTests, DeleteNeverReachesOutsideThePresetsFolder)
{
    // The name comes from the state, which a host session or a hand-made preset may have filled.
    const auto outside = dir().getParentDirectory().getChildFile ("victim.fxb");
    const auto sibling = dir().getSiblingFile ("Other").getChildFile ("victim.fxb");
    for (auto f : { outside, sibling })
    {
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.replaceWithText ("keep"));
    }
    dir().getChildFile ("Folder.fxb").createDirectory(); // a folder that looks like a preset

    const juce::StringArray names { "../victim", "../Other/victim", "Live/../../victim",
                                    outside.getFullPathName().dropLastCharacters (4), "~/victim", "Folder",
                                    "..\\victim" };
    for (const auto& name : names)
    {
        presets().presetName = name;
        desktop->click (textButton (*panel, "Delete"));
        EXPECT_EQ (current(), name) << "a name that deleted nothing stays current";
    }
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (sibling.existsAsFile());
    EXPECT_TRUE (dir().getChildFile ("Folder.fxb").isDirectory());
    outside.deleteFile();
    sibling.getParentDirectory().deleteRecursively();
}

// A preset is current and shown; then the device address changes, as it does when the instance finds its unit, and
// that ends the current preset. The drop-down must follow: else it goes on showing the preset, a Delete deletes
// nothing, and the drop-down, refreshed, shows "No Preset Selected" as after a deletion.
TEST_F (PresetPanelTests, TheDropDownFollowsTheCurrentPresetWhenAnAddressChangeEndsIt)
{
    makePreset ("A", 10.0f);
    makePreset ("B", 20.0f);
    forgetCurrent();
    panel->refreshPresetList();
    combo (*panel).setSelectedId (1, juce::sendNotificationSync); // the user picks A
    ASSERT_EQ (current(), "A");
    ASSERT_EQ (comboText(), "A");

    processor->apvts.state.setProperty (StateIds::DEVICE_IP, "10.77.0.5", nullptr);
    TestSupport::pumpMessages (100);
    EXPECT_EQ (current(), "");
    EXPECT_EQ (comboText(), "") << "the drop-down still shows a preset that is no longer current";
}

// The same, with Delete pressed before the drop-down has caught up: nothing is deleted, and the user is told.
TEST_F (PresetPanelTests, ADeleteOfAPresetThatWasJustEndedSaysItDeletedNothing)
{
    makePreset ("A", 10.0f);
    makePreset ("B", 20.0f);
    forgetCurrent();
    panel->refreshPresetList();
    combo (*panel).setSelectedId (1, juce::sendNotificationSync);
    ASSERT_EQ (comboText(), "A");

    // The click comes in before any message: as one already waiting behind the change.
    processor->apvts.state.setProperty (StateIds::DEVICE_IP, "10.77.0.5", nullptr);
    panel->buttonClicked (&textButton (*panel, "Delete"));
    TestSupport::pumpMessages (100);

    EXPECT_TRUE (dir().getChildFile ("A.fxb").existsAsFile());
    EXPECT_EQ (describe (*combo (*panel).getRootMenu()), "A=1 B=2 | Open Presets Folder...=1000000");
    EXPECT_EQ (current(), "");
    EXPECT_EQ (comboText(), "");
    const auto notice = notDeletedNotice();
    EXPECT_TRUE (notice.contains ("\"A\"") && notice.contains ("no longer the current preset")) << "told: " << notice;
}

namespace
{
// The presets folder made read-only for this process alone (a read-only bind mount in a mount namespace of the
// test's thread, so that not even root deletes a file in it); undone when it goes.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder (const juce::File& f) : folder (f)
    {
        const auto path = folder.getFullPathName().toStdString();
        mounted = ::unshare (CLONE_NEWNS) == 0
                  && ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                  && ::mount (path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
        ok = mounted && ::mount (nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    ~ReadOnlyFolder()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool ok = false;

private:
    juce::File folder;
    bool mounted = false;
};

enum class Obstacle { fileGone, readOnlyFolder, folderOfThatName };

struct FailedDeleteCase
{
    const char* name;
    Obstacle obstacle;
    const char* reason; // what the notice says besides the preset's name
    friend void PrintTo (const FailedDeleteCase& c, std::ostream* out) { *out << c.name; }
};

class FailedDelete : public PresetPanelTests, public ::testing::WithParamInterface<FailedDeleteCase> {};
} // namespace

// A Delete that cannot delete the current preset tells the user why, and the preset stays current.
TEST_P (FailedDelete, IsToldAndThePresetStaysCurrent)
{
    const auto& c = GetParam();
    makePreset ("A", 10.0f);
    makePreset ("Live/B", 20.0f);
    panel->refreshPresetList();
    ASSERT_EQ (comboText(), "B");
    const auto file = dir().getChildFile ("Live/B.fxb");

    std::unique_ptr<ReadOnlyFolder> readOnly;
    switch (c.obstacle)
    {
        case Obstacle::fileGone: // another instance deleted it, or the user in the file manager
            ASSERT_TRUE (file.deleteFile());
            break;
        case Obstacle::readOnlyFolder:
            readOnly = std::make_unique<ReadOnlyFolder> (dir());
            ASSERT_TRUE (readOnly->ok) << "could not make the presets folder read-only";
            break;
        case Obstacle::folderOfThatName:
            ASSERT_TRUE (file.deleteFile() && file.getChildFile ("keep").create().wasOk());
            break;
    }

    desktop->click (textButton (*panel, "Delete"));
    TestSupport::pumpMessages (100);

    EXPECT_EQ (current(), "Live/B");
    EXPECT_EQ (file.existsAsFile(), c.obstacle == Obstacle::readOnlyFolder);
    if (c.obstacle == Obstacle::readOnlyFolder)
        EXPECT_EQ (comboText(), "B") << "the drop-down keeps the preset";
    const auto notice = notDeletedNotice();
    EXPECT_TRUE (notice.contains ("\"Live/B\"")) << notice;
    EXPECT_TRUE (notice.contains (c.reason)) << notice;
    if (readOnly != nullptr && notices().size() == 1)
    {
        TestSupport::pumpMessages (200);
        keepScreenshot (notices()[0]->createComponentSnapshot (notices()[0]->getLocalBounds()), "preset-not-deleted.png");
    }
}

INSTANTIATE_TEST_SUITE_P (Obstacles, FailedDelete,
    ::testing::Values (FailedDeleteCase { "fileGone", Obstacle::fileGone, "no longer there" },
                       FailedDeleteCase { "readOnlyFolder", Obstacle::readOnlyFolder, "Read-only file system" },
                       FailedDeleteCase { "folderOfThatName", Obstacle::folderOfThatName, "not a preset file" }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
struct SaveCase
{
    const char* name;
    const char* chosen;    // relative to the presets folder; "@" stands for a folder outside it
    const char* expected;  // the preset file made, relative to the presets folder; "" for none
};

class SavingFromTheDialog : public PresetPanelTests, public ::testing::WithParamInterface<SaveCase> {};
} // namespace

TEST_P (SavingFromTheDialog, NamesThePresetAfterTheChosenFile)
{
    const auto& c = GetParam();
    const auto outside = dir().getParentDirectory().getChildFile ("elsewhere");
    const auto chosen = juce::String (c.chosen).startsWith ("@")
                          ? outside.getChildFile (juce::String (c.chosen).substring (2))
                          : dir().getChildFile (c.chosen);
    forgetCurrent();

    panel->saveChosenFile (chosen);

    if (juce::String (c.expected).isEmpty())
    {
        EXPECT_TRUE (dir().findChildFiles (juce::File::findFiles, true, "*").isEmpty());
        EXPECT_EQ (current(), "");
    }
    else
    {
        EXPECT_TRUE (dir().getChildFile (c.expected).existsAsFile());
        EXPECT_EQ (current(), juce::String (c.expected).upToLastOccurrenceOf (".fxb", false, false));
        EXPECT_EQ (comboText(), current().fromLastOccurrenceOf ("/", false, false)) << "the list shows the new preset";
    }
    EXPECT_FALSE (outside.exists());
    outside.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Files, SavingFromTheDialog,
    ::testing::Values (SaveCase { "intoTheFolder", "New.fxb", "New.fxb" },
                       SaveCase { "intoASubFolder", "Live/New.fxb", "Live/New.fxb" },
                       SaveCase { "intoANestedSubFolder", "Live/Sub/New.fxb", "Live/Sub/New.fxb" },
                       SaveCase { "fromOutside", "@/New.fxb", "New.fxb" },
                       SaveCase { "fromOutsideDeeper", "@/a/b/New.fxb", "New.fxb" },
                       // The desktop's dialogs add no extension; only ours is taken off.
                       SaveCase { "withoutExtension", "Live/New", "Live/New.fxb" },
                       SaveCase { "dotsInTheName", "Soft 1.5 dB.fxb", "Soft 1.5 dB.fxb" },
                       SaveCase { "extensionInCapitals", "Loud.FXB", "Loud.fxb" },
                       // Names the preset manager refuses stay refused.
                       SaveCase { "onlyTheExtension", "Live/.fxb", "" },
                       SaveCase { "backslashInAFolder", "a\\b/New.fxb", "" }),
    [] (const auto& info) { return std::string (info.param.name); });

// A save that cannot be written (a full folder stands where the file should be, which stops root too): the user
// is told in a message window, and the panel goes on showing the preset that was current.
TEST_F (PresetPanelTests, ASaveThatCannotBeWrittenIsToldAndKeepsTheCurrentPreset)
{
    makePreset ("A", 10.0f);
    panel->refreshPresetList();
    ASSERT_EQ (comboText(), "A");
    ASSERT_TRUE (dir().getChildFile ("New.fxb/keep").create().wasOk());

    panel->saveChosenFile (dir().getChildFile ("New.fxb"));
    TestSupport::pumpMessages (100);

    EXPECT_EQ (current(), "A");
    EXPECT_EQ (comboText(), "A");

    InfoWindow* window = nullptr;
    for (auto* w : otherDesktopWindows ({ panel.get() }))
        if (auto* info = dynamic_cast<InfoWindow*> (w))
            window = info;
    ASSERT_NE (window, nullptr) << "no message window";
    EXPECT_EQ (window->getName(), "Preset not saved");
    EXPECT_TRUE (window->isOnDesktop());
    keepScreenshot (window->createComponentSnapshot (window->getLocalBounds()), "preset-not-saved.png");

    // Its one button closes it.
    auto* ok = findChild<juce::TextButton> (*window->getContentComponent());
    ASSERT_NE (ok, nullptr);
    EXPECT_EQ (ok->getButtonText(), "OK");
    ok->triggerClick();
    TestSupport::pumpMessages (100);
    for (auto* w : otherDesktopWindows ({ panel.get() }))
        EXPECT_EQ (dynamic_cast<InfoWindow*> (w), nullptr);
}

TEST_F (PresetPanelTests, ACancelledDialogSavesNothing)
{
    makePreset ("A", 10.0f);
    panel->saveChosenFile (juce::File());
    EXPECT_EQ (dir().findChildFiles (juce::File::findFiles, true, "*").size(), 1);
    EXPECT_EQ (current(), "A");
}

TEST_F (PresetPanelTests, OpenPresetsFolderKeepsTheCurrentPresetShown)
{
    makePreset ("A", 10.0f);
    makePreset ("Live/B", 20.0f);
    panel->refreshPresetList();
    ASSERT_EQ (comboText(), "B");

    combo (*panel).setSelectedId (Gui::PresetPanel::openFolderItemId, juce::sendNotificationSync);

    EXPECT_EQ (comboText(), "B");
    EXPECT_EQ (combo (*panel).getSelectedId(), 2);
    EXPECT_EQ (current(), "Live/B");
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0], dir());
}

TEST_F (PresetPanelTests, LayoutAtTheEditorsSize)
{
    EXPECT_EQ (panel->menuButton.getBounds(), juce::Rectangle<int> (71, 8, 60, 34));
    EXPECT_EQ (panel->menuButton.getName(), "menu");
    EXPECT_EQ (textButton (*panel, "Save").getBounds(), juce::Rectangle<int> (745, 8, 90, 34));
    EXPECT_EQ (textButton (*panel, "<").getBounds(), juce::Rectangle<int> (845, 8, 38, 34));
    EXPECT_EQ (combo (*panel).getBounds(), juce::Rectangle<int> (893, 8, 800, 34));
    EXPECT_EQ (textButton (*panel, ">").getBounds(), juce::Rectangle<int> (1703, 8, 38, 34));
    EXPECT_EQ (textButton (*panel, "Delete").getBounds(), juce::Rectangle<int> (1751, 8, 90, 34));

    // A row wider than the panel is centred with the start truncated toward zero: (901 - 1096) / 2 = -97.
    panel->setSize (901, 50);
    EXPECT_EQ (textButton (*panel, "Save").getBounds(), juce::Rectangle<int> (-97, 8, 90, 34));
    EXPECT_EQ (textButton (*panel, "Delete").getBounds(), juce::Rectangle<int> (909, 8, 90, 34));

    // Narrower than 16 heights: the drop-down takes the panel's width.
    panel->setSize (500, 50);
    EXPECT_EQ (combo (*panel).getBounds(), juce::Rectangle<int> (0, 8, 500, 34));
}

TEST_F (PresetPanelTests, PaintsAGradientUnderAnEdgeLine)
{
    for (auto* c : panel->getChildren())
        c->setVisible (false);
    const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);

    EXPECT_EQ (image.getPixelAt (20, 0), juce::Colour (Gui::PresetPanel::edgeColour));
    EXPECT_EQ (image.getPixelAt (2000, 0), juce::Colour (Gui::PresetPanel::edgeColour));
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2
               && std::abs (a.getBlue() - b.getBlue()) <= 2;
    };
    EXPECT_TRUE (near (image.getPixelAt (20, 1), juce::Colour (Gui::PresetPanel::topColour)));
    EXPECT_TRUE (near (image.getPixelAt (20, 49), juce::Colour (Gui::PresetPanel::bottomColour)));
    EXPECT_TRUE (near (image.getPixelAt (20, 25), juce::Colour (Gui::PresetPanel::topColour)
                                                     .interpolatedWith (juce::Colour (Gui::PresetPanel::bottomColour), 0.5f)));
}
