#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace KOV
{
// Makes the device blink its Bypass switch: twenty alternating values 300 ms apart, then the value it had.
// Start it by constructing it and stop it by deleting it (a blink deleted early goes without its last send).
// Lives and is deleted on the message thread.
class IdentifyBlink : private juce::Timer
{
public:
    // Sends one Bypass value; returns false once there is nobody to send through (the blink then stops).
    using Send = std::function<bool (float value)>;

    IdentifyBlink (float restoreValue, Send send);
    ~IdentifyBlink() override;

    static constexpr int intervalMs = 300;

private:
    void timerCallback() override;

    Send send;
    float restoreValue = 0.0f;
    bool phase = false;
    int remaining = 20;

    JUCE_DECLARE_NON_COPYABLE (IdentifyBlink)
};
} // namespace KOV
