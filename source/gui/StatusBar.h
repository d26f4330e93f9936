#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{
// The editor's bottom line: a glowing LED and a word for the connection state, the device's address and a
// short text at the right (the version). It only paints: the owner sets the state, binds the address with
// setIpValue and gives it its bounds; sizes follow the height. Message thread only.
class StatusBar : public juce::Component,
                  private juce::Value::Listener
{
public:
    enum State
    {
        noDevice = 0,
        searching = 1,
        connected = 2
    };

    StatusBar();
    ~StatusBar() override;

    // 0 no device, 1 searching, 2 connected; anything else shows as 0. Repaints only on a change.
    void setConnectionState (int state);
    void setInset (int pixels);
    void setFonts (const juce::Font& primary, const juce::Font& secondary);
    void setRightText (const juce::String& text);
    // Follows the given value (the owner's DEVICE_IP value) from now on.
    void setIpValue (juce::Value& value);

    int getConnectionState() const noexcept { return connectionState; }
    juce::String getIpText() const { return ipValue.toString(); }
    static juce::String wordFor (int state);
    static juce::Colour ledColourFor (int state);

    void paint (juce::Graphics&) override;

private:
    void valueChanged (juce::Value&) override;

    juce::Value ipValue;
    int connectionState = noDevice;
    juce::String rightText;
    juce::Font primaryFont { 13.0f };
    juce::Font secondaryFont { 15.0f };
    int inset = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBar)
};
} // namespace Gui
