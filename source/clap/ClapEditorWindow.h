#pragma once

#include <JuceHeader.h>

#include <functional>

namespace KOV
{
/** The top-level component that carries the processor's editor into the host's X11 window. */
class ClapEditorWindow : public juce::Component
{
public:
    /** Takes ownership of the editor. onEditorResized gets the new size when the editor resizes itself. */
    ClapEditorWindow (std::unique_ptr<juce::AudioProcessorEditor> editor,
                      std::function<void (int width, int height)> onEditorResized);
    ~ClapEditorWindow() override;

    /** Embeds this window in the host's X11 window; false when there is no display to embed in. */
    bool attachToHost (unsigned long parentWindow);

    juce::AudioProcessorEditor& getEditor() const noexcept { return *editor; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::function<void (int, int)> onEditorResized;
    bool resizingEditor = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapEditorWindow)
};
} // namespace KOV
