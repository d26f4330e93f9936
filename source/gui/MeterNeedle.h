#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace KOV
{
// An analogue meter's needle that eases toward `targetValue` on its own 110 ms timer, covering 15 % of the
// remaining distance per tick. Subclasses map a value to the needle's angle. The pivot lies below the
// component, which clips the line: place it over the meter's scale.
// Build, paint and destroy it on the message thread; `targetValue` may be written from any thread.
class MeterNeedle : public juce::Component,
                    private juce::Timer
{
public:
    explicit MeterNeedle (juce::uint32 argbColour);
    ~MeterNeedle() override;

    void paint (juce::Graphics&) override;

    // The needle angle in radians for a meter value: 0 points up, positive turns clockwise.
    virtual float valueToAngle (float value) = 0;

    float getCurrentValue() const noexcept { return currentValue; }

    std::atomic<float> targetValue { 1.0f };

    static constexpr int tickIntervalMs = 110;

protected:
    // One easing step, as the timer takes it.
    void timerCallback() override;

private:
    const juce::uint32 needleColour;
    float currentValue = 0.0f;
    const float smoothing = 0.15f;
    const float thickness = 1.5f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterNeedle)
};
} // namespace KOV
