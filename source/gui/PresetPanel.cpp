#include "gui/PresetPanel.h"

#include "gui/TextEntryFocus.h"
#include "platform/OpenInBrowser.h"
#include "platform/WindowSystem.h"

#include <cmath>

namespace Gui
{
namespace
{
// The file name box of the framework's file dialog: the one text box of its browser.
juce::TextEditor* fileNameBoxIn (juce::Component& c)
{
    if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (&c))
    {
        for (auto* child : browser->getChildren())
            if (auto* box = dynamic_cast<juce::TextEditor*> (child))
                return box;
        return nullptr;
    }
    for (auto* child : c.getChildren())
        if (auto* box = fileNameBoxIn (*child))
            return box;
    return nullptr;
}

int nearest (double v)
{
    return (int) std::nearbyint (v); // the default rounding mode: halves go to the even neighbour
}
} // namespace

PresetPanel::RefreshingComboBox::~RefreshingComboBox()
{
    onBeforePopup = nullptr;
}

void PresetPanel::RefreshingComboBox::showPopup()
{
    if (onBeforePopup)
        onBeforePopup();
    juce::ComboBox::showPopup();
}

PresetPanel::PresetPanel (Service::PresetManager& manager)
    : presetManager (manager), openFolder (Platform::revealInFileManager)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const std::pair<juce::TextButton*, const char*> textButtons[] = {
        { &saveButton, "Save" }, { &deleteButton, "Delete" }, { &previousButton, "<" }, { &nextButton, ">" }
    };
    for (const auto& [button, text] : textButtons)
    {
        button->setButtonText (text);
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*button);
        button->addListener (this);
    }

    addAndMakeVisible (menuButton);

    presetList.setTextWhenNothingSelected ("No Preset Selected");
    presetList.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    presetList.onBeforePopup = [this] { refreshPresetList(); };
    addAndMakeVisible (presetList);
    presetList.addListener (this);

    refreshPresetList();
    presetManager.presetName.addListener (this);
}

PresetPanel::~PresetPanel()
{
    presetManager.presetName.removeListener (this);
    for (auto* button : { &saveButton, &deleteButton, &previousButton, &nextButton })
        button->removeListener (this);
    presetList.removeListener (this);
}

void PresetPanel::setLeftMargin (int margin)
{
    leftMargin = margin;
    resized();
}

void PresetPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setGradientFill ({ juce::Colour (topColour), 0.0f, 0.0f, juce::Colour (bottomColour), 0.0f, h, false });
    g.fillRect (0.0f, 0.0f, w, h);
    g.setColour (juce::Colour (edgeColour));
    g.fillRect (0.0f, 0.0f, w, std::min (h, 1.0f));
}

void PresetPanel::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto wide = nearest (1.8 * h);
    const auto narrow = nearest (0.75 * h);
    const auto gap = nearest (0.2 * h);
    const auto menuW = nearest (1.2 * h);
    const auto rowH = h - 16;
    const auto comboW = std::min (w, 16 * h);
    constexpr int y = 8;

    menuButton.setBounds (leftMargin + gap, y, menuW, rowH);

    const auto total = comboW + 2 * wide + 2 * narrow + 4 * gap;
    const auto x0 = (w - total) / 2;
    auto x = x0;
    const auto place = [&] (juce::Component& c, int width)
    {
        c.setBounds (x, y, width, rowH);
        x += width + gap;
    };
    place (saveButton, wide);
    place (previousButton, narrow);
    place (presetList, comboW);
    place (nextButton, narrow);
    deleteButton.setBounds (x, y, x0 + total - x, rowH);
}

void PresetPanel::refreshPresetList()
{
    JUCE_ASSERT_MESSAGE_THREAD
    presetList.clear (juce::dontSendNotification);
    presets = presetManager.getAllPresets();

    auto* root = presetList.getRootMenu();
    addPresetsToMenu (*root, presets, {});
    root->addSeparator();
    root->addItem (openFolderItemId, "Open Presets Folder...", true, false);

    selectCurrentPreset();
}

void PresetPanel::addPresetsToMenu (juce::PopupMenu& menu, const juce::StringArray& names, const juce::String& prefix)
{
    // Each level lists its sub-folders in the order they first occur, then its own presets; every preset keeps
    // the id of its place in the whole list.
    juce::StringArray foldersSeen;
    for (const auto& name : names)
    {
        if (! name.startsWith (prefix))
            continue;
        const auto rest = name.substring (prefix.length());
        const auto slash = rest.indexOfChar ('/');
        if (slash < 0)
            continue;
        const auto folder = rest.substring (0, slash);
        if (foldersSeen.contains (folder))
            continue;
        foldersSeen.add (folder);

        juce::PopupMenu sub;
        addPresetsToMenu (sub, names, prefix + folder + "/");
        menu.addSubMenu (folder, sub, true);
    }

    for (int i = 0; i < names.size(); ++i)
    {
        if (! names[i].startsWith (prefix))
            continue;
        const auto rest = names[i].substring (prefix.length());
        if (! rest.containsChar ('/'))
            menu.addItem (i + 1, rest, true, false);
    }
}

void PresetPanel::selectCurrentPreset()
{
    const auto index = presets.indexOf (presetManager.presetName.toString());
    presetList.setSelectedId (index + 1, juce::dontSendNotification);
}

juce::String PresetPanel::presetNameFromFile (const juce::File& file) const
{
    // The desktop's dialogs do not add the extension: only ours is taken off, any other dot is part of the name.
    auto name = file.getFileName();
    const auto dotted = "." + presetManager.extension;
    if (name.endsWithIgnoreCase (dotted))
        name = name.dropLastCharacters (dotted.length());

    // Folder levels keep this platform's separator ("/"); a name with a backslash stays one the manager refuses.
    const auto parent = file.getParentDirectory();
    const auto& dir = presetManager.presetsDir;
    if (dir != juce::File() && parent.isAChildOf (dir))
        return parent.getRelativePathFrom (dir) + "/" + name;
    return name;
}

void PresetPanel::saveChosenFile (const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (file.getFullPathName().isEmpty())
        return;
    presetManager.savePreset (presetNameFromFile (file));
    refreshPresetList();
}

void PresetPanel::buttonClicked (juce::Button* button)
{
    if (button == &saveButton)
    {
        Platform::prepareWindowSystem(); // the framework's own dialog is a top-level window
        chooser.reset();
        chooser = std::make_unique<juce::FileChooser> ("Please enter the name of the preset to save",
                                                       presetManager.presetsDir, "*." + presetManager.extension,
                                                       true, false, nullptr);
        // The framework's own dialog (used where the desktop has none) needs canSelectFiles in save mode.
        const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;
        // Starting zenity moves the whole process into the starting folder; the host's working folder is not ours
        // to change (the dialog program has been started by then and keeps its own, and it answers with full paths).
        const auto workingFolder = juce::File::getCurrentWorkingDirectory();
        chooser->launchAsync (flags, [safe = juce::Component::SafePointer<PresetPanel> (this)] (const juce::FileChooser& fc)
        {
            if (safe != nullptr)
                safe->saveChosenFile (fc.getResult());
        });
        workingFolder.setAsCurrentWorkingDirectory();
        focusFileNameOfOwnDialog();
    }
    else if (button == &previousButton)
    {
        step (-1);
    }
    else if (button == &nextButton)
    {
        step (1);
    }
    else if (button == &deleteButton)
    {
        deleteCurrentPreset();
    }
}

void PresetPanel::focusFileNameOfOwnDialog()
{
    // The framework's own dialog keeps the focus on itself: a name typed at once would be lost, and Return
    // would save nothing.
    if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent()))
    {
        if (auto* name = fileNameBoxIn (*dialog))
        {
            takeWindowFocusInTextBox (*dialog, *name);
            // The box keeps Escape to itself, so the Cancel button's shortcut never hears of it: it ends the dialog
            // here with Cancel's answer.
            name->onEscapeKey = [safe = juce::Component::SafePointer<juce::FileChooserDialogBox> (dialog)]
            {
                if (safe != nullptr)
                    safe->exitModalState (0);
            };
        }
    }
}

void PresetPanel::step (int direction)
{
    const auto all = presetManager.getAllPresets();
    if (all.isEmpty())
    {
        presetList.setSelectedId (0, juce::dontSendNotification);
        return;
    }

    // A current preset that is not listed counts as index -1: "<" then gives the last, ">" the first.
    auto index = all.indexOf (presetManager.presetName.toString()) + direction;
    if (index < 0)
        index = all.size() - 1;
    else if (index >= all.size())
        index = 0;

    presetManager.loadPreset (all[index]);
    presetList.setSelectedId (index + 1, juce::dontSendNotification);
}

void PresetPanel::deleteCurrentPreset()
{
    // No confirmation. What the user asked to delete is the current preset, or, where a device change has just
    // ended it and the drop-down has not caught up yet, the preset the drop-down still shows: the manager then
    // deletes nothing and says so, rather than the drop-down going blank as if it had been deleted.
    const auto shownId = presetList.getSelectedId();
    const auto shown = shownId >= 1 && shownId <= presets.size() ? presets[shownId - 1] : juce::String();
    const auto current = presetManager.presetName.toString();
    const auto name = current.isNotEmpty() ? current : shown;
    if (name.isNotEmpty())
        presetManager.deletePreset (name);
    refreshPresetList();
}

void PresetPanel::valueChanged (juce::Value&)
{
    selectCurrentPreset();
}

void PresetPanel::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &presetList)
        return;

    const auto id = presetList.getSelectedId();
    if (id == openFolderItemId)
    {
        selectCurrentPreset();
        if (openFolder)
            openFolder (presetManager.presetsDir);
    }
    else if (id >= 1 && id <= presets.size())
    {
        presetManager.loadPreset (presets[id - 1]);
    }
}
} // namespace Gui
