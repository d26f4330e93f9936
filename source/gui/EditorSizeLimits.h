#pragma once

#include "gui/EditorSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// The front panel's sizes: its fixed aspect ratio, its minimum, and a maximum that keeps the editor's window on
// the user area of the display it is on (less the standalone program's window frame). The editor takes it as its
// constrainer, so that its resize corner, the standalone window's border and a host's resize all stop there, and
// asks it for the size to open at. Message thread only, except the arithmetic of sizes (sizeForScale,
// openingSizeFor, largestFitting, largestWithin), which runs on any thread; nothing here blocks.
class EditorSizeLimits : public juce::ComponentBoundsConstrainer
{
public:
    // Which sides of the editor a resize moves; the others stay where they are.
    struct Moving
    {
        bool left = false, top = false, right = false, bottom = false;
    };

    explicit EditorSizeLimits (juce::AudioProcessorEditor& editorToLimit);

    // The size for an opening: the stored scale's (with none, the design size), or, where that does not fit the
    // room on the screen the editor opens on, the largest size that does. ownWindow: the window of our own being
    // built around the editor (the standalone program's), else nothing: a host's window.
    static juce::Point<int> openingSize (std::optional<double> storedScale, juce::DocumentWindow* ownWindow);
    // The same for an editor in a window of our own that draws `drawn` around it and that the framework's
    // standalone window places: at `place` (the top left it was left at) on the display that holds the largest
    // part of the window there, moved wholly onto that display; with no place, in the middle of the main
    // display. Which display holds the largest part depends on the window's size, so the editor takes the size
    // that fits the display a window of that size lands on, and lies wholly on it.
    static juce::Point<int> openingSizeInWindowAt (std::optional<double> storedScale,
                                                   std::optional<juce::Point<int>> place, juce::BorderSize<int> drawn);

    // Every proposed size comes here: first the maximum for where the editor's window is now.
    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;
    // Sets the maximum for where the editor's window is now (also done by every check).
    void followWindow();

    // The editor's size for a scale: the design size times the scale, at the fixed aspect ratio.
    static juce::Point<int> sizeForScale (double scale);
    // The opening size for a stored scale (or none) and the room on the screen (when known): the stored scale's
    // or the design size when it fits, else the largest size that fits.
    static juce::Point<int> openingSizeFor (std::optional<double> storedScale, std::optional<juce::Point<int>> room);
    // The largest size at the aspect ratio that fits in the room, never below the minimum nor above the largest scale.
    static juce::Point<int> largestFitting (juce::Point<int> room);
    // The largest size an editor now at `now` on the screen may grow to when a resize moves the given sides and the
    // editor must stay in `area` (the display's room for the editor itself). An editor already sticking out of the
    // area may keep its size but not grow.
    static juce::Point<int> largestWithin (juce::Rectangle<int> area, juce::Rectangle<int> now, Moving moving);

    static constexpr double aspectRatio = (double) EditorSettings::designWidth / EditorSettings::designHeight;

private:
    // Where on the screen the editor itself may be: the user area of the display its window is on, less the
    // window's frame. Nothing while the editor is not on the screen.
    std::optional<juce::Rectangle<int>> areaWhereItIs() const;
    void limitTo (juce::Point<int> largest);

    juce::AudioProcessorEditor& editor;
};
