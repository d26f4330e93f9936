#pragma once

#include <JuceHeader.h>

#include "platform/ProcessTicker.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace KOV
{
// Parameter changes that a host makes on its audio thread (automation in a VST 2 host) must not take locks or
// allocate there. They are parked here lock-free, one slot per control index keeping the latest value, and handed
// to the message thread on the process's 5 ms ticker, where the normal control path sends and mirrors them.
// Parking wakes the ticker; with nothing parked nothing here runs.
class AudioThreadParameterChanges : private ProcessTicker::Client,
                                    private juce::AsyncUpdater
{
public:
    static constexpr int numSlots = 14;
    using Handler = std::function<void (int index, float value)>;

    explicit AudioThreadParameterChanges (Handler onMessageThread);
    ~AudioThreadParameterChanges() override;

    // The audio thread marks itself at every block; cheap and lock-free.
    void markAudioThread() noexcept { audioThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed); }
    bool isAudioThread() const noexcept;

    // Any thread; lock-free and allocation-free. Returns false for an index without a slot.
    bool park (int index, float value) noexcept;

    // Message thread. Hands every parked change to the handler.
    void deliver();

private:
    bool onTick() override;
    void handleAsyncUpdate() override { deliver(); }

    Handler handler;
    std::atomic<juce::Thread::ThreadID> audioThread { nullptr };
    std::array<std::atomic<float>, numSlots> values {};
    std::atomic<juce::uint32> owed { 0 };
    std::shared_ptr<ProcessTicker> ticker { ProcessTicker::getShared() };
};
} // namespace KOV
