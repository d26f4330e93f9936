#pragma once

#include "gui/EditorSettings.h"
#include "gui/MorvaEditor.h"
#include "gui/SettingsWindow.h"
#include "platform/WindowSystem.h"

#include <optional>

// The editor every deliverable opens: holds the front panel, laid out in its 2587 x 510 design units, and
// shows it scaled as a whole to the editor's size (fixed aspect ratio, at least 646 x 127). Opens at the
// scale kept in the editor settings file, or, with none kept, at the design size or the largest size that fits
// the screen it opens on; keeps every new size there, except sizes a window of its own (the standalone
// program's) is handed while it is being opened: those are undone, not kept.
// Created by the processor's createEditor, for the processor its session's parameter state belongs to; build,
// resize and destroy it on the message thread.
class WrappedMorvaEditor : public juce::AudioProcessorEditor,
                           private juce::ValueTree::Listener
{
public:
    explicit WrappedMorvaEditor (KOV::FrontPanelSession& session);
    ~WrappedMorvaEditor() override;

    void resized() override;
    void parentHierarchyChanged() override;

    MorvaEditor& getFrontPanel() noexcept { return editor; }

    // The editor's size for a scale: the design size times the scale, rounded, at the fixed aspect ratio.
    // Any thread (as the next).
    static juce::Point<int> sizeForScale (double scale);
    // The size an editor opens at: the stored scale's; with none, the design size, or, where that does not fit in
    // the room on the screen (when known), the largest size that does, never below the minimum.
    static juce::Point<int> openingSizeFor (std::optional<double> storedScale, std::optional<juce::Point<int>> room);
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

    // The room for the editor on the screen it opens on (less the standalone window's frame); nothing when no
    // screen is known.
    std::optional<juce::Point<int>> roomOnScreen() const;
    bool isSizeImposedWhileOpening() const;
    void restoreOpeningSize();
    void stopWatchingWindow();

    MorvaEditor editor;
    juce::AudioProcessorValueTreeState& apvts;
    SettingsWindow settingsWindow;
    std::shared_ptr<EditorSettings> settings;
    std::optional<juce::Point<int>> openingSize; // the size it opened at, until the user first presses
    int restoresLeft = 8;                        // a window system that insists is not fought forever
    FirstPress firstPress { *this };
    juce::Component::SafePointer<juce::Component> watchedWindow;
    // What a closed window uncovers on the panel is drawn again at once, not when the user next moves something.
    Platform::QueuedEventsWatch queuedEvents { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedMorvaEditor)
};
