#pragma once

#include <JuceHeader.h>

#include "platform/ProcessTicker.h"
#include "platform/WorkerPool.h"

#include <memory>

// Carries control changes to the device: callers queue (id, value) pairs from any thread, and on the process's
// 5 ms ticker the queued pairs go out as one "/knob?" GET from a small pool, so that no caller waits for the
// network. A value leaves at most one tick after it was queued; with nothing queued nothing here runs.
class KnobBatchProcessor : private KOV::ProcessTicker::Client
{
public:
    KnobBatchProcessor();
    ~KnobBatchProcessor() override;

    // Any thread (not the audio thread: it locks). Queues one control value for the device at ip:port. The
    // latest call before a tick decides the target. A value that is not a finite number is dropped.
    void setKnob (const juce::String& id, float value, const juce::String& ip, int port);

    // The text a value is sent as: "%g" style, 6 significant digits, always "." as the separator.
    static juce::String valueText (float value);

private:
    bool onTick() override;
    // A worker thread; blocks up to the reply wait.
    static void sendRequest (const juce::String& host, int port, const juce::String& path);

    juce::CriticalSection lock;
    juce::HashMap<juce::String, juce::String> pending { 101 };
    KOV::WorkerPool::Lane pool { 4 };
    juce::String targetIp;
    int targetPort = 80;
    std::shared_ptr<KOV::ProcessTicker> ticker { KOV::ProcessTicker::getShared() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobBatchProcessor)
};
