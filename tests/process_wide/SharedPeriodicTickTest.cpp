#include "core/SharedPeriodicTick.h"
#include "support/JuceTestEnvironment.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using KOV::SharedPeriodicTick;

namespace
{
// A member that logs its id on each call and may act on the others from within it.
struct Probe : SharedPeriodicTick::Member
{
    Probe (int idToUse, std::vector<int>& logToUse) : id (idToUse), log (logToUse) {}
    ~Probe() override { stopTimer(); }

    void timerCallback() override
    {
        log.push_back (id);
        ++calls;
        if (onCall)
            onCall();
    }

    const int id;
    std::vector<int>& log;
    int calls = 0;
    std::function<void()> onCall;
};

constexpr int generousMs = 20 * SharedPeriodicTick::periodMs;
} // namespace

TEST (SharedPeriodicTick, MembersShareOneTickAndLeaveForGood)
{
    std::vector<int> log;
    Probe a (1, log), b (2, log);

    a.startTimer();
    a.startTimer(); // joining twice is joining once
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return a.calls == 1; }, generousMs));
    auto tick = SharedPeriodicTick::getShared();
    EXPECT_EQ (tick->getTicksRun(), 1);

    // A late joiner is called from the next tick on, in the same tick as the others.
    b.startTimer();
    EXPECT_TRUE (b.isTimerRunning());
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return b.calls == 2; }, generousMs));
    EXPECT_EQ (a.calls, 3);
    EXPECT_EQ (tick->getTicksRun(), 3);

    a.stopTimer();
    EXPECT_FALSE (a.isTimerRunning());
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return b.calls == 4; }, generousMs));
    EXPECT_EQ (a.calls, 3);

    // With nobody left the tick stops, and goes with its last holder.
    b.stopTimer();
    const auto ticksAtEnd = tick->getTicksRun();
    TestSupport::pumpMessages (3 * SharedPeriodicTick::periodMs);
    EXPECT_EQ (tick->getTicksRun(), ticksAtEnd);
    EXPECT_EQ (a.calls + b.calls, 7);

    std::weak_ptr<SharedPeriodicTick> left = tick;
    tick.reset();
    EXPECT_TRUE (left.expired());
}

TEST (SharedPeriodicTick, ChangesMadeFromWithinACallback)
{
    struct Case
    {
        const char* name;
        // What member 1 does to the others (ids 2 and 3, joined after it) in its first call.
        std::function<void (Probe& self, std::unique_ptr<Probe>& second, std::unique_ptr<Probe>& third,
                            std::unique_ptr<Probe>& joiner)> act;
        std::vector<int> firstTick;  // who is called in the tick of the change, in order
        std::vector<int> secondTick; // and in the next one
    };

    const std::vector<Case> cases {
        { "stops itself", [] (Probe& self, auto&, auto&, auto&) { self.stopTimer(); }, { 1, 2, 3 }, { 2, 3 } },
        { "stops a later member", [] (Probe&, auto& second, auto&, auto&) { second->stopTimer(); }, { 1, 3 }, { 1, 3 } },
        { "deletes a later member", [] (Probe&, auto& second, auto&, auto&) { second.reset(); }, { 1, 3 }, { 1, 3 } },
        { "stops everyone", [] (Probe& self, auto& second, auto& third, auto&)
          {
              self.stopTimer();
              second.reset();
              third->stopTimer();
          }, { 1 }, {} },
        { "starts another", [] (Probe&, auto&, auto&, auto& joiner) { joiner->startTimer(); }, { 1, 2, 3 }, { 1, 2, 3, 4 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<int> log;
        Probe first (1, log);
        auto second = std::make_unique<Probe> (2, log);
        auto third = std::make_unique<Probe> (3, log);
        auto joiner = std::make_unique<Probe> (4, log);

        bool acted = false;
        first.onCall = [&]
        {
            if (! std::exchange (acted, true))
                c.act (first, second, third, joiner);
        };
        first.startTimer();
        second->startTimer();
        third->startTimer();

        ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return acted; }, generousMs));
        EXPECT_EQ (log, c.firstTick);

        log.clear();
        // One more tick, seen through whoever is still in (or by waiting a period and a half when nobody is).
        Probe watcher (5, log);
        watcher.startTimer();
        ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return watcher.calls == 1; }, generousMs));
        log.erase (std::remove (log.begin(), log.end(), 5), log.end());
        EXPECT_EQ (log, c.secondTick);
    }
}
