#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The inside of a message window: the text and one or two buttons that answer true or false. Its window makes
// it as tall as getHeightToShowMessage says, or as tall as the screen has room for: a message taller than its
// area then scrolls there (mouse wheel or scroll bar). Message thread only.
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
    // The message laid out as it is drawn, in this component's coordinates (scrolled as its view is: what lies
    // outside the area is hidden), the area it shows in, and its font. Message thread.
    juce::GlyphArrangement getMessageLayout() const;
    juce::Rectangle<int> getMessageArea() const;
    static juce::Font messageFont();
    // Where the message scrolls: over the message area, and its scroll bar in the margin beside it while the
    // message is taller than the area. It takes no keyboard focus. Message thread.
    juce::Viewport& getMessageView() noexcept { return messageView; }
    // The height at which a content of this width shows the whole message: the design's 200, or more for a
    // message that needs more lines. Message thread; does not block.
    int getHeightToShowMessage (int width) const;

private:
    // The whole message, laid out for the message area's width and as tall as it needs.
    struct MessageBody : juce::Component
    {
        explicit MessageBody (InfoWindowContent& o) : owner (o) {}
        void paint (juce::Graphics& g) override;
        InfoWindowContent& owner;
    };

    // The message in the text's own coordinates.
    juce::GlyphArrangement layoutInText() const;

    std::unique_ptr<juce::TextButton> okButton;
    std::unique_ptr<juce::TextButton> abortButton;
    juce::String message;
    std::function<void (bool)> onAnswer;
    MessageBody messageBody { *this };
    juce::Viewport messageView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoWindowContent)
};
