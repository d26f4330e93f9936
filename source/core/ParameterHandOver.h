#pragma once

#include <juce_core/juce_core.h>

#include "core/ControlLayout.h"
#include "platform/ProcessTicker.h"

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

namespace KOV
{
// Parameter changes made on a thread that must not lock, allocate or start threads: any thread a host changes a
// parameter on but the message thread (its audio thread, before the first block too, one of several audio
// threads, an automation thread). Such a thread only marks the control as changed, lock-free, one bit per control
// index; the mark wakes the process's ticker, which hands the index to the handler at once on its own thread. The
// handler reads the parameter's value when it sends it, not the value the change was made with: whichever thread
// set the parameter last, its value is the one that leaves. With nothing parked nothing here runs.
//
//     if (! handOver.mayWorkHere()) { handOver.park (index); return; }
class ParameterHandOver : private ProcessTicker::Client
{
public:
    static constexpr int numSlots = ControlLayout::numControlSlots;
    static_assert (numSlots <= std::numeric_limits<juce::uint32>::digits, "one bit of the owed mask per slot");

    // Called on the ticker's thread: it may lock and allocate, but must not wait for the message thread.
    using Handler = std::function<void (int index)>;

    explicit ParameterHandOver (Handler onTickerThread);
    ~ParameterHandOver() override;

    // Any thread; lock-free. True where a change may be handled at once (see ProcessTicker::mayWorkHere).
    bool mayWorkHere() const noexcept { return ticker->mayWorkHere(); }

    // Any thread; lock-free and allocation-free. Marks the control at index as changed; false (and nothing
    // marked) for an index without a slot. Store the new value where the handler reads it before calling this.
    [[nodiscard]] bool park (int index) noexcept;

    // Any thread but the ticker's. From its return on, the handler is not running and is not called again.
    void detach();

private:
    ProcessTicker::TimePoint onTick (ProcessTicker::TimePoint now) override;

    Handler handler;
    std::atomic<juce::uint32> owed { 0 };
    std::shared_ptr<ProcessTicker> ticker { ProcessTicker::getShared() };
    std::once_flag detached;
};
} // namespace KOV
