#pragma once

#include "support/JuceTestEnvironment.h"
#include "support/X11TestTools.h"

#include <string>

namespace TestSupport
{
// The whole screen as it shows now, seen through the connection (null when it cannot be read). Message thread.
inline juce::Image photographScreen (X11TestTools::Connection& x11)
{
    const auto size = x11.screenSize();
    const auto pixels = x11.screenPixels();
    if (pixels.size() != (size_t) size.width * (size_t) size.height)
        return {};
    juce::Image image (juce::Image::RGB, size.width, size.height, false);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            data.setPixelColour (x, y, juce::Colour (0xff000000u | pixels[(size_t) y * (size_t) size.width + (size_t) x]));
    return image;
}

// A user at the X server: the pointer over one of the program's top-level windows, keys that go through the
// server to the window with the input focus (as a real keyboard's do, not to a component the test picks), and a
// look at the whole screen. Message thread.
class X11User
{
public:
    // Puts the pointer over the window (which also focuses it where a window manager follows the pointer) and
    // waits until the window has the input focus. False when it does not get it within timeoutMs.
    bool pointAt (juce::Component& window, int timeoutMs = 5000)
    {
        auto* peer = window.getPeer();
        if (! x11.isOpen() || peer == nullptr)
            return false;
        id = (X11TestTools::WindowId) (juce::pointer_sized_uint) peer->getNativeHandle();
        const auto pump = [] { pumpMessages (1); };
        return X11TestTools::waitFor ([&] { return x11.isViewable (id); }, pump, timeoutMs)
               && x11.movePointer (id, window.getWidth() / 2, window.getHeight() / 2, pump)
               && X11TestTools::waitFor ([&] { return x11.hasFocusWithin (id); }, pump, timeoutMs);
    }

    // Waits, without moving the pointer, until the window shows and has the input focus: a window that takes the
    // focus itself. False when it does not get it within timeoutMs.
    bool waitForFocus (juce::Component& window, int timeoutMs = 5000)
    {
        auto* peer = window.getPeer();
        if (! x11.isOpen() || peer == nullptr)
            return false;
        id = (X11TestTools::WindowId) (juce::pointer_sized_uint) peer->getNativeHandle();
        const auto pump = [] { pumpMessages (1); };
        return X11TestTools::waitFor ([&] { return x11.isViewable (id) && x11.hasFocusWithin (id); }, pump, timeoutMs);
    }

    // Types text and then presses a key by its name ("Return", "Escape"; empty: none).
    bool type (const std::string& text, const std::string& thenKey = {})
    {
        const auto pump = [] { pumpMessages (1); };
        return x11.typeText (text, pump) && (thenKey.empty() || x11.pressKey (thenKey, pump));
    }

    // The whole screen as it shows now (null when it cannot be read).
    juce::Image photographScreen() { return TestSupport::photographScreen (x11); }

private:
    X11TestTools::Connection x11;
    X11TestTools::WindowId id = 0;
};
} // namespace TestSupport
