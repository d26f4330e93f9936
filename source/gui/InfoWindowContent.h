#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>

// The inside of a message window: the text and one or two buttons that answer true or false. Its window makes
// it as tall as getHeightToShowMessage says; message thread only.
class InfoWindowContent : public juce::Component,
                          public juce::Button::Listener
{
public:
    InfoWindowContent (juce::String message, juce::String okText, juce::String abortText,
                       std::function<void (bool)> onAnswer);
    ~InfoWindowContent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    const juce::String& getMessage() const noexcept { return message; }
    // The button that answers true: what Return presses.
    juce::Button& getDefaultButton() noexcept { return *okButton; }
    // The message laid out as paint draws it, in this component's coordinates, the area it belongs in, and its
    // font. Message thread.
    juce::GlyphArrangement getMessageLayout() const;
    juce::Rectangle<int> getMessageArea() const;
    static juce::Font messageFont();
    // The height at which a content of this width shows the whole message: the design's 200, or more for a
    // message that needs more lines. Message thread; does not block.
    int getHeightToShowMessage (int width) const;

private:
    std::unique_ptr<juce::TextButton> okButton;
    std::unique_ptr<juce::TextButton> abortButton;
    juce::String message;
    std::function<void (bool)> onAnswer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoWindowContent)
};
