#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

namespace KOV
{
// The device whose settings this instance holds (serial and address), and what the user said about another one:
// the device last put to the "Discard current settings?" question, whether they declined it, whether the
// question is showing. The device connection writes it; the control path reads it. Every function: any thread,
// never blocks for longer than a copy.
class HeldDevice
{
public:
    struct Device
    {
        juce::String serial;
        juce::String ip;
    };

    Device get() const;
    juce::String getSerial() const;
    void set (const juce::String& serial, const juce::String& ip);
    void setSerial (const juce::String& serial);
    void setIp (const juce::String& ip);
    // Takes the serial when none is held yet.
    void holdSerialIfNone (const juce::String& serial);

    // The device the question is about, before it is shown; the answer sets declined.
    void setQuestioned (const juce::String& serial);
    void setDeclined (bool declined);
    bool isDeclined (const juce::String& serial) const;
    // Choosing the declined device lifts the decline.
    void liftDeclineOf (const juce::String& serial);
    juce::String getQuestionedSerial() const;

    std::atomic<bool> questionShowing { false };

private:
    mutable std::mutex lock;
    juce::String serial, ip;
    juce::String questionedSerial;
    std::atomic<bool> declined { false };
};
} // namespace KOV
