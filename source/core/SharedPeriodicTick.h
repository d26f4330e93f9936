#pragma once

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

namespace KOV
{
// One 500 ms timer for every instance in the process: an instance's slow timer joins it instead of running a
// framework timer of its own, so that many idle instances cost one wake-up per period instead of one each.
// Derive from SharedPeriodicTick::Member and use it as a juce::Timer whose interval is fixed: startTimer() joins,
// stopTimer() leaves, timerCallback() is called once per period on the message thread.
//
// Thread contract: the members' start and stop run on the message thread, or on a thread that holds the message
// manager lock (as a plug-in wrapper does around making and deleting an instance), so they never overlap a tick.
class SharedPeriodicTick final : private juce::Timer
{
public:
    static constexpr int periodMs = 500;

    class Member
    {
    public:
        Member() = default;
        // Leaves the tick (call stopTimer() earlier from the derived destructor if the callback uses its members).
        virtual ~Member();

        // Message thread (or the message manager locked). Joins the tick; the first callback comes within one
        // period. Does nothing while already joined.
        void startTimer();
        // Message thread (or the message manager locked), from within a callback too. Once it returns, this member
        // is not called again, also not later in the tick that is running.
        void stopTimer();
        // Any thread that may call startTimer.
        bool isTimerRunning() const noexcept { return tick != nullptr; }

        // Message thread, once per period while joined.
        virtual void timerCallback() = 0;

    private:
        std::shared_ptr<SharedPeriodicTick> tick;

        JUCE_DECLARE_NON_COPYABLE (Member)
    };

    ~SharedPeriodicTick() override;

    // Ticks run since this tick was made (tests check that members share them).
    juce::int64 getTicksRun() const noexcept { return ticksRun; }
    // The tick the process's members share, made when none is alive; lives while some member is joined.
    static std::shared_ptr<SharedPeriodicTick> getShared();

private:
    SharedPeriodicTick() = default;

    void join (Member& member);
    void leave (Member& member);
    void timerCallback() override;

    std::vector<Member*> members;
    std::weak_ptr<SharedPeriodicTick> self;
    juce::int64 ticksRun = 0;

    JUCE_DECLARE_NON_COPYABLE (SharedPeriodicTick)
};
} // namespace KOV
