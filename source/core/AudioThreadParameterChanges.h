#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <functional>

namespace KOV
{
// Parameter changes that a host makes on its audio thread (automation in a VST 2 host) must not take locks or
// allocate there. They are parked here lock-free, one slot per control index keeping the latest value, and handed
// to the message thread every few milliseconds, where the normal control path sends and mirrors them.
class AudioThreadParameterChanges : private juce::Timer
{
public:
    static constexpr int numSlots = 14;
    using Handler = std::function<void (int index, float value)>;

    explicit AudioThreadParameterChanges (Handler onMessageThread);
    ~AudioThreadParameterChanges() override;

    // The audio thread marks itself at every block; cheap and lock-free.
    void markAudioThread() noexcept { audioThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed); }
    bool isAudioThread() const noexcept;

    // Lock-free and allocation-free. Returns false for an index without a slot.
    bool park (int index, float value) noexcept;

    // Hands every parked change to the handler, on the calling (message) thread.
    void deliver();

private:
    void timerCallback() override { deliver(); }

    Handler handler;
    std::atomic<juce::Thread::ThreadID> audioThread { nullptr };
    std::array<std::atomic<float>, numSlots> values {};
    std::atomic<juce::uint32> owed { 0 };
};
} // namespace KOV
