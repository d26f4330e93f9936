#include "gui/MeterNeedle.h"

namespace KOV
{
MeterNeedle::MeterNeedle (juce::uint32 argbColour) : needleColour (argbColour)
{
    startTimer (tickIntervalMs);
}

MeterNeedle::~MeterNeedle()
{
    stopTimer();
}

void MeterNeedle::timerCallback()
{
    const auto previous = currentValue;
    currentValue = (targetValue.load() - currentValue) * smoothing + currentValue;

    // Once the easing has reached its resting value in float, the picture cannot change: no repaint then.
    if (currentValue != previous)
        repaint();
}

void MeterNeedle::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto angle = valueToAngle (currentValue);

    const juce::Point<float> pivot (0.5f * w, 1.3f * h);
    const auto length = 1.13f * h;
    const juce::Point<float> tip (pivot.x + std::sin (angle) * length, pivot.y - std::cos (angle) * length);
    const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path line;
    line.startNewSubPath (pivot);
    line.lineTo (tip);
    g.setColour (juce::Colour (needleColour));
    g.setOpacity (0.9f);
    g.strokePath (line, stroke);

    // The shadow goes over the needle, one pixel down and right.
    const juce::Point<float> offset (1.0f, 1.0f);
    juce::Path shadow;
    shadow.startNewSubPath (pivot + offset);
    shadow.lineTo (tip + offset);
    g.setColour (juce::Colour (0x4c000000));
    g.strokePath (shadow, juce::PathStrokeType (thickness * 0.8f, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
}
} // namespace KOV
