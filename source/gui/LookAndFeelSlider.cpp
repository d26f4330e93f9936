/*
 * Draws rotary sliders from a vertical filmstrip: setFilmstripImage derives the frame count and
 * size, frameForValue picks a frame from where the value lies in the range, and drawRotarySlider
 * stretches that frame over the slider's whole box.
 */
#include "gui/LookAndFeelSlider.h"

void LookAndFeelSlider::setFilmstripImage (juce::Image image)
{
    // Every knob hands over the same strip: keep it instead of swapping equal handles.
    if (image.getPixelData() != filmstrip.getPixelData())
        filmstrip = std::move (image);

    if (! filmstrip.isValid())
    {
        numFrames = 0;
        return;
    }

    // The frames are taken as square: a 100 x 1000 strip gives 10 frames of 100 x 100, while a
    // strip wider than tall gives 0, which draws nothing.
    numFrames = filmstrip.getHeight() / filmstrip.getWidth();
    if (numFrames > 0)
    {
        frameHeight = filmstrip.getHeight() / numFrames;
        frameWidth = filmstrip.getWidth();
    }
}

int LookAndFeelSlider::frameForValue (double value, double minimum, double maximum, int frames)
{
    const auto p = ((float) value - (float) minimum) / ((float) maximum - (float) minimum);
    // For the range 0..10 and 10 frames, the value 5 gives 0.5 x 9 = 4.5, which is cut to frame 4;
    // values outside the range are clamped to the first or last frame.
    const auto frame = p * (float) (frames - 1);
    // An empty range gives no number: the first frame then.
    if (! std::isfinite (frame))
        return 0;
    return juce::jlimit (0, frames - 1, (int) frame);
}

void LookAndFeelSlider::drawRotarySlider (juce::Graphics& g, int, int, int width, int height, float, float, float,
                                          juce::Slider& slider)
{
    if (! filmstrip.isValid() || numFrames <= 0)
        return;

    const auto& range = slider.getRange();
    const auto frame = frameForValue (slider.getValue(), range.getStart(), range.getEnd(), numFrames);
    g.drawImage (filmstrip, 0, 0, width, height, 0, frame * frameHeight, frameWidth, frameHeight, false);
}
