#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace Gui
{
// The editor's look and feel: outline-only text buttons, flat dark combo boxes with a thin chevron, the
// panel's colours for buttons, combo boxes and menus. Set it on the editor; children inherit it. Call
// setFonts once with the embedded typefaces. Message thread only, like every look and feel.
class ChromeLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ChromeLookAndFeel();

    // Stores the fonts and makes the regular one's typeface this look and feel's default sans-serif face.
    void setFonts (const juce::Font& regular, const juce::Font& medium, const juce::Font& semibold);

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;

    // The outline of text buttons and of the hamburger button, in its pressed or hovered shade.
    static juce::Colour outlineColour (bool highlighted, bool down);
    static void drawOutline (juce::Graphics&, int width, int height, bool highlighted, bool down);

    static constexpr juce::uint32 textColour = 0xffcbd6d2;
    static constexpr juce::uint32 boxColour = 0xff141a18;
    static constexpr juce::uint32 boxOutlineColour = 0xff414d49;
    static constexpr juce::uint32 boxTextColour = 0xffe6edea;
    static constexpr juce::uint32 chevronColour = 0xff7c8884;
    static constexpr juce::uint32 buttonOutlineColour = 0xff55635e;

private:
    juce::Font fallbackFont() const { return juce::Font (14.0f); }

    juce::Font regularFont { 14.0f };
    std::optional<juce::Font> mediumFont;
    std::optional<juce::Font> semiboldFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChromeLookAndFeel)
};
} // namespace Gui
