#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace KOV
{
/** The top-level component that carries the processor's editor into the host's X11 window. */
class ClapEditorWindow : public juce::Component
{
public:
    /** Takes ownership of the editor. When the editor resizes itself, this window follows and asks
        askHostToResize (message thread); when that answers false, window and editor go back to the size
        they had. */
    ClapEditorWindow (std::unique_ptr<juce::AudioProcessorEditor> editor,
                      std::function<bool (int width, int height)> askHostToResize);
    ~ClapEditorWindow() override;

    /** Embeds this window in the host's X11 window; false when there is no display to embed in. */
    bool attachToHost (unsigned long parentWindow);

    /** Reads where the host's window has this one on the screen now, and has the editor's constrainer judge
        sizes from there, as for a drag of the editor's bottom-right corner (a host's proposal keeps the top left
        where it is). Call it before judging a host's proposal: the framework learns where an embedded window is
        when that window itself is moved or resized and when the pointer enters it, not when the host moves its
        own window. Message thread; a round trip to the X server. */
    void followHost();

    juce::AudioProcessorEditor& getEditor() const noexcept { return *editor; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::function<bool (int, int)> askHostToResize;
    bool resizingEditor = false;
    unsigned long hostWindow = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapEditorWindow)
};
} // namespace KOV
