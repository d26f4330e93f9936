#pragma once

#include <JuceHeader.h>

#include "platform/ProcessTicker.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace KOV
{
// Parameter changes that a host makes on its audio thread (automation in a VST 2 host) must not take locks or
// allocate there. They are parked here lock-free, one slot per control index keeping the latest value, and the
// parking wakes the process's ticker, which hands them to the handler at once on its own thread. With nothing
// parked nothing here runs.
class AudioThreadParameterChanges : private ProcessTicker::Client
{
public:
    static constexpr int numSlots = 14;
    // Called on the ticker's thread: it may lock and allocate, but must not wait for the message thread.
    using Handler = std::function<void (int index, float value)>;

    explicit AudioThreadParameterChanges (Handler onTickerThread);
    ~AudioThreadParameterChanges() override;

    // The audio thread marks itself at every block; cheap and lock-free.
    void markAudioThread() noexcept { audioThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed); }
    bool isAudioThread() const noexcept;

    // Any thread; lock-free and allocation-free. Returns false for an index without a slot.
    bool park (int index, float value) noexcept;

    // Any thread but the ticker's. From its return on, the handler is not running and is not called again.
    void detach();

private:
    ProcessTicker::TimePoint onTick (ProcessTicker::TimePoint now) override;

    Handler handler;
    std::atomic<juce::Thread::ThreadID> audioThread { nullptr };
    std::array<std::atomic<float>, numSlots> values {};
    std::atomic<juce::uint32> owed { 0 };
    std::shared_ptr<ProcessTicker> ticker { ProcessTicker::getShared() };
    std::once_flag detached;
};
} // namespace KOV
