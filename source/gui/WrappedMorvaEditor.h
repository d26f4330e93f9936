#pragma once

#include "gui/EditorSettings.h"
#include "gui/EditorSizeLimits.h"
#include "gui/MorvaEditor.h"
#include "gui/SettingsWindow.h"
#include "platform/WindowSystem.h"

#include <optional>

// The editor every deliverable opens: holds the front panel, laid out in its 2587 x 510 design units, and
// shows it scaled as a whole to the editor's size (fixed aspect ratio, at least 646 x 127, at most what the
// screen has room for: EditorSizeLimits). Opens at the scale kept in the editor settings file, or, with none
// kept, at the design size, either of them made as large as fits where it does not fit the screen it opens on;
// keeps every new size there, except the size it opened at when that came from a kept scale (a smaller screen
// does not overwrite it) and sizes a window of its own (the standalone program's) is handed while it is being
// opened: those are undone, not kept.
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
    SettingsWindow settingsWindow;
    EditorSizeLimits limits { *this };
    std::shared_ptr<EditorSettings> settings;
    std::optional<juce::Point<int>> openingSize;   // the size it opened at, until the user first presses
    std::optional<juce::Point<int>> keptScaleSize; // the size it opened at for a kept scale, until a size is kept
    int restoresLeft = 8;                          // a window system that insists is not fought forever
    FirstPress firstPress { *this };
    juce::Component::SafePointer<juce::Component> watchedWindow;
    // What a closed window uncovers on the panel is drawn again at once, not when the user next moves something.
    Platform::QueuedEventsWatch queuedEvents { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedMorvaEditor)
};
