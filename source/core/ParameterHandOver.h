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
// Parameter changes made on a thread that must not lock, allocate or start threads: any thread a host changes a
// parameter on but the message thread (its audio thread, before the first block too, one of several audio
// threads, an automation thread). They are parked here lock-free, one slot per control index keeping the latest
// value, and the parking wakes the process's ticker, which hands them to the handler at once on its own thread.
// With nothing parked nothing here runs.
//
//     if (! handOver.mayWorkHere()) { handOver.park (index, value); return; }
class ParameterHandOver : private ProcessTicker::Client
{
public:
    static constexpr int numSlots = 14;
    // Called on the ticker's thread: it may lock and allocate, but must not wait for the message thread.
    using Handler = std::function<void (int index, float value)>;

    explicit ParameterHandOver (Handler onTickerThread);
    ~ParameterHandOver() override;

    // Any thread; lock-free. True where a change may be handled at once (see ProcessTicker::mayWorkHere).
    bool mayWorkHere() const noexcept { return ticker->mayWorkHere(); }

    // Any thread; lock-free and allocation-free. Returns false for an index without a slot.
    bool park (int index, float value) noexcept;

    // Any thread but the ticker's. From its return on, the handler is not running and is not called again.
    void detach();

private:
    ProcessTicker::TimePoint onTick (ProcessTicker::TimePoint now) override;

    Handler handler;
    std::array<std::atomic<float>, numSlots> values {};
    std::atomic<juce::uint32> owed { 0 };
    std::shared_ptr<ProcessTicker> ticker { ProcessTicker::getShared() };
    std::once_flag detached;
};
} // namespace KOV
