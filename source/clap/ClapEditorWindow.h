#pragma once

#include <JuceHeader.h>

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

    juce::AudioProcessorEditor& getEditor() const noexcept { return *editor; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::function<bool (int, int)> askHostToResize;
    bool resizingEditor = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapEditorWindow)
};
} // namespace KOV
