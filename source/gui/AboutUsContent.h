#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The inside of the about window: logo, version, device serial, web-site link and a close button.
class AboutUsContent : public juce::Component,
                       public juce::Button::Listener
{
public:
    AboutUsContent (juce::String serial, juce::String version, juce::String serialLabel);
    ~AboutUsContent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    const juce::String& getVersionText() const noexcept { return versionText; }
    const juce::String& getSerialText() const noexcept { return serialText; }
    // "Close": what Return presses.
    juce::Button& getCloseButton() noexcept { return *closeButton; }
    // Where paint writes the version and serial lines (each shortened with an ellipsis when too long), and the font.
    static juce::Rectangle<int> versionArea() noexcept { return { 0, 100, 300, 24 }; }
    static juce::Rectangle<int> serialArea() noexcept { return { 0, 175, 300, 24 }; }
    static juce::Font textFont() { return juce::Font (13.0f); }

private:
    std::unique_ptr<juce::TextButton> closeButton;
    std::unique_ptr<juce::HyperlinkButton> websiteLink;
    juce::String versionText;
    juce::String serialText;
    juce::Image logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutUsContent)
};
