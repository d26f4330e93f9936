#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/PresetManager.h"
#include "gui/HamburgerButton.h"

#include <functional>
#include <memory>

namespace Gui
{
// The bar across the top of the front panel: save the settings as a preset, step through the presets, pick
// one from a drop-down that shows sub-folders as submenus, open the presets folder, delete the current preset.
// Its menu button is public: the owner sets its onClick. All of it runs on the message thread.
class PresetPanel : public juce::Component,
                    public juce::Button::Listener,
                    public juce::ComboBox::Listener,
                    private juce::Value::Listener
{
public:
    // A combo box that runs onBeforePopup each time it is about to open, so its list can be rebuilt first.
    class RefreshingComboBox : public juce::ComboBox
    {
    public:
        RefreshingComboBox() = default;
        ~RefreshingComboBox() override;

        void showPopup() override;

        std::function<void()> onBeforePopup;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RefreshingComboBox)
    };

    // Opens a folder in the file manager; the panel's is Platform::revealInFileManager.
    using FolderOpener = std::function<juce::Result (const juce::File&)>;

    // The manager must outlive the panel. Message thread.
    explicit PresetPanel (Service::PresetManager& presetManager);
    ~PresetPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    // The x offset of the menu button; lays the panel out again. Message thread.
    void setLeftMargin (int margin);

    // Rebuilds the drop-down from the presets on disk and shows the current preset. Message thread.
    void refreshPresetList();
    // Shows the current preset in the drop-down (or "No Preset Selected"), without a change notice.
    void selectCurrentPreset();

    // The preset name a file chosen in the save dialog stands for: its path below the presets folder without
    // the preset extension, or its bare name when it lies outside a sub-folder of it. Message thread.
    juce::String presetNameFromFile (const juce::File& file) const;

    // What the save dialog's answer does (a file with an empty path is a cancelled dialog). Message thread.
    void saveChosenFile (const juce::File& file);

    // The last save dialog started (kept until the next "Save" or the panel goes); null before the first.
    juce::FileChooser* getSaveDialog() const noexcept { return chooser.get(); }

    static constexpr int openFolderItemId = 1000000;
    static constexpr juce::uint32 topColour = 0xff232c29;
    static constexpr juce::uint32 bottomColour = 0xff161d1b;
    static constexpr juce::uint32 edgeColour = 0xff3d4a46;

    // Fills menu with the names that start with prefix: sub-folders as submenus first, then the presets of
    // this level with the id of their place in names plus one.
    static void addPresetsToMenu (juce::PopupMenu& menu, const juce::StringArray& names, const juce::String& prefix);

private:
    void step (int direction);
    void deleteCurrentPreset();
    // The current preset name changes behind the panel's back too (a device change ends it): the drop-down follows.
    void valueChanged (juce::Value&) override;
    // Where the framework's own save dialog is open, its file name box gets the keys, and Escape in it cancels.
    // Message thread.
    void focusFileNameOfOwnDialog();

    Service::PresetManager& presetManager;
    juce::TextButton saveButton, deleteButton, previousButton, nextButton;

public:
    HamburgerButton menuButton;

private:
    RefreshingComboBox presetList;
    juce::StringArray presets;
    std::unique_ptr<juce::FileChooser> chooser;
    int leftMargin = 0;

public:
    // How "Open Presets Folder..." opens the folder (tests put a recorder here).
    FolderOpener openFolder;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};
} // namespace Gui
