#include "core/SharedPeriodicTick.h"

#include "platform/ProcessWideShared.h"

#include <algorithm>

namespace KOV
{
namespace
{
ProcessWideShared<SharedPeriodicTick> sharedTick;
} // namespace

std::shared_ptr<SharedPeriodicTick> SharedPeriodicTick::getShared()
{
    return sharedTick.get ([]
    {
        std::shared_ptr<SharedPeriodicTick> made (new SharedPeriodicTick());
        made->self = made;
        return made;
    });
}

SharedPeriodicTick::~SharedPeriodicTick()
{
    jassert (members.empty());
    stopTimer();
}

void SharedPeriodicTick::join (Member& member)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    members.push_back (&member);
    if (! juce::Timer::isTimerRunning())
        juce::Timer::startTimer (periodMs);
}

void SharedPeriodicTick::leave (Member& member)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    members.erase (std::remove (members.begin(), members.end(), &member), members.end());
    // Nothing of ours wakes up when no instance is left.
    if (members.empty())
        juce::Timer::stopTimer();
}

void SharedPeriodicTick::timerCallback()
{
    // A callback may stop the last member, which lets go of this tick: keep it until the loop is done.
    const auto keepAlive = self.lock();
    if (keepAlive == nullptr)
        return;

    ++ticksRun;

    // Members that leave during the tick are skipped (one may delete another); members that join during it wait
    // for the next one. Only pointers still in the list are called.
    const auto due = members;
    for (auto* member : due)
        if (std::find (members.begin(), members.end(), member) != members.end())
            member->timerCallback();
}

//==============================================================================
SharedPeriodicTick::Member::~Member()
{
    stopTimer();
}

void SharedPeriodicTick::Member::startTimer()
{
    if (tick != nullptr)
        return;

    tick = SharedPeriodicTick::getShared();
    tick->join (*this);
}

void SharedPeriodicTick::Member::stopTimer()
{
    // Cleared before leaving: leaving can release the tick.
    if (auto leaving = std::move (tick))
        leaving->leave (*this);
}
} // namespace KOV
