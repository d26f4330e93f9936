#pragma once

#include "gui/EditorSettings.h"
#include "gui/MorvaEditor.h"

#include <optional>

// The editor every deliverable opens: holds the front panel, laid out in its 2587 x 510 design units, and
// shows it scaled as a whole to the editor's size (fixed aspect ratio, at least 646 x 127). Opens at the
// scale kept in the editor settings file and keeps every new size there, except sizes a window of its own
// (the standalone program's) is handed while it is being opened: those are undone, not kept.
// Created by the processor's createEditor; build, resize and destroy it on the message thread.
class WrappedMorvaEditor : public juce::AudioProcessorEditor,
                           private juce::ValueTree::Listener
{
public:
    explicit WrappedMorvaEditor (KOV::PluginProcessor& processor);
    ~WrappedMorvaEditor() override;

    void resized() override;
    void parentHierarchyChanged() override;

    MorvaEditor& getFrontPanel() noexcept { return editor; }

    // The editor's size for a scale: the design size times the scale, rounded, at the fixed aspect ratio.
    static juce::Point<int> sizeForScale (double scale);
    static constexpr double aspectRatio = (double) EditorSettings::designWidth / EditorSettings::designHeight;

private:
    // Ends the opening at the user's first press in the editor's window; until then a window manager mapping
    // that window can hand it a size nobody asked for (see resized).
    struct FirstPress : juce::MouseListener
    {
        explicit FirstPress (WrappedMorvaEditor& e) : owner (e) {}
        void mouseDown (const juce::MouseEvent&) override;
        WrappedMorvaEditor& owner;
    };

    bool isSizeImposedWhileOpening() const;
    void restoreOpeningSize();
    void stopWatchingWindow();

    MorvaEditor editor;
    juce::AudioProcessorValueTreeState& apvts;
    KOV::PluginProcessor& processorRef;
    SettingsWindow settingsWindow;
    std::shared_ptr<EditorSettings> settings;
    std::optional<juce::Point<int>> openingSize; // the stored scale's size, until the user first presses
    int restoresLeft = 8;                        // a window system that insists is not fought forever
    FirstPress firstPress { *this };
    juce::Component::SafePointer<juce::Component> watchedWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedMorvaEditor)
};
