#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws a rotary slider as one frame of a vertical filmstrip of square frames, frame 0 at the minimum; the
// frame follows the value linearly. Give it the strip with setFilmstripImage and set it on the sliders.
// Message thread only.
class LookAndFeelSlider : public juce::LookAndFeel_V4
{
public:
    LookAndFeelSlider() = default;

    // Keeps the current strip when the image shares its pixels; derives the frame count and size.
    void setFilmstripImage (juce::Image image);

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // The frame shown for a value of the range [minimum, maximum]: (int) (p * (frames - 1)).
    static int frameForValue (double value, double minimum, double maximum, int frames);

    int getNumFrames() const noexcept { return numFrames; }

private:
    juce::Image filmstrip;
    int numFrames = 0;
    int frameWidth = 0;
    int frameHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeelSlider)
};
