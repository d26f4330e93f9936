#pragma once

#include <JuceHeader.h>

// Carries control changes to the device: callers queue (id, value) pairs from any thread, and every 5 ms the
// queued pairs go out as one "/knob?" GET from a small pool, so that no caller waits for the network.
class KnobBatchProcessor : private juce::Timer
{
public:
    KnobBatchProcessor();
    ~KnobBatchProcessor() override;

    // Queues one control value for the device at ip:port. The latest call before a tick decides the target.
    void setKnob (const juce::String& id, float value, const juce::String& ip, int port);

    // The text a value is sent as: "%g" style, 6 significant digits, always "." as the separator.
    static juce::String valueText (float value);

private:
    void timerCallback() override;
    // A pool thread; blocks up to the reply wait.
    static void sendRequest (const juce::String& host, int port, const juce::String& path);

    juce::CriticalSection lock;
    juce::HashMap<juce::String, juce::String> pending { 101 };
    juce::ThreadPool pool { 4 };
    juce::String targetIp;
    int targetPort = 80;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobBatchProcessor)
};
