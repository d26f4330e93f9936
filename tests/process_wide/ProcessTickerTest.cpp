#include "support/ThreadWakeUps.h"
#include "platform/ProcessTicker.h"
#include "support/JuceTestEnvironment.h"
#include "support/WaitFor.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using KOV::ProcessTicker;

namespace
{
constexpr auto period = std::chrono::milliseconds (5);

// A client whose work is a count of ticks still wanted, one every gap; records when each of its ticks ran.
struct CountingClient : ProcessTicker::Client
{
    ProcessTicker::TimePoint onTick (ProcessTicker::TimePoint now) override
    {
        const std::lock_guard<std::mutex> sl (lock);
        ticks.push_back (now);
        if (onEachTick)
            onEachTick();
        if (wanted > 0)
            --wanted;
        return wanted > 0 ? now + gap : ProcessTicker::never;
    }

    std::vector<Clock::time_point> tickTimes()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return ticks;
    }

    std::mutex lock;
    std::vector<Clock::time_point> ticks;
    std::atomic<int> wanted { 0 };
    std::chrono::milliseconds gap = period;
    std::function<void()> onEachTick;
};

using TestSupport::waitFor;
} // namespace

TEST (ProcessTicker, AnIdleProcessDoesNotTick)
{
    auto ticker = ProcessTicker::getShared();
    CountingClient client;
    ticker->add (client, ProcessTicker::Stage::send);

    std::this_thread::sleep_for (100ms);
    EXPECT_EQ (ticker->getTicksRun(), 0);

    // One unit of work: one tick, then quiet again.
    client.wanted = 1;
    ticker->wake();
    ASSERT_TRUE (waitFor ([&] { return client.tickTimes().size() == 1; }));
    std::this_thread::sleep_for (100ms);
    EXPECT_EQ (client.tickTimes().size(), 1u);
    EXPECT_EQ (ticker->getTicksRun(), 1);
    ticker->remove (client);
}

TEST (ProcessTicker, TicksComeNoSoonerThanTheTimesAskedFor)
{
    auto ticker = ProcessTicker::getShared();
    CountingClient client;
    client.wanted = 6;
    ticker->add (client, ProcessTicker::Stage::send);

    const auto asked = Clock::now() + 20ms;
    ticker->wakeAt (asked);
    ASSERT_TRUE (waitFor ([&] { return client.tickTimes().size() == 6; }));
    std::this_thread::sleep_for (50ms);
    const auto times = client.tickTimes();
    ASSERT_EQ (times.size(), 6u) << "no tick after the work ran out";

    // Each tick at or after the time asked for: the first, then one gap after the one before. How soon after it a
    // tick comes under load is the benchmark's business.
    EXPECT_GE (times[0], asked);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE (times[i] - times[i - 1], client.gap) << "tick " << i;
    ticker->remove (client);
}

// A tick asked for at once is not held up by a later one the thread is already waiting for.
TEST (ProcessTicker, AnEarlierTimeAskedForWakesTheThreadBeforeALaterOne)
{
    auto ticker = ProcessTicker::getShared();
    CountingClient client;
    client.wanted = 1;
    ticker->add (client, ProcessTicker::Stage::send);

    ticker->wakeAt (Clock::now() + 30s);
    std::this_thread::sleep_for (20ms); // the thread now sleeps towards the later time
    ticker->wake();
    EXPECT_TRUE (waitFor ([&] { return client.tickTimes().size() == 1; }, 10s));
    ticker->remove (client);
}

TEST (ProcessTicker, HandOverRunsBeforeSendInTheSameTickAndLateWorkIsNotLost)
{
    auto ticker = ProcessTicker::getShared();
    CountingClient sender, handOver;
    std::vector<std::string> order;
    std::mutex orderLock;
    sender.onEachTick = [&] { const std::lock_guard<std::mutex> sl (orderLock); order.push_back ("send"); };
    // Like a parked value handed to the sender: queues work for the sender during the tick.
    handOver.onEachTick = [&] {
        const std::lock_guard<std::mutex> sl (orderLock);
        order.push_back ("handOver");
        sender.wanted = 1;
    };

    ticker->add (sender, ProcessTicker::Stage::send); // added first, still called second
    ticker->add (handOver, ProcessTicker::Stage::handOver);
    handOver.wanted = 1;
    ticker->wake();
    ASSERT_TRUE (waitFor ([&] { return sender.tickTimes().size() >= 1; }));
    {
        const std::lock_guard<std::mutex> sl (orderLock);
        ASSERT_GE (order.size(), 2u);
        EXPECT_EQ (order[0], "handOver");
        EXPECT_EQ (order[1], "send");
    }

    ticker->remove (handOver);
    ticker->remove (sender);
}

TEST (ProcessTicker, WorkQueuedAfterAClientsTurnInTheLastTickOfARunStillGetsATick)
{
    auto ticker = ProcessTicker::getShared();
    CountingClient early, queuer;
    // early's turn comes first; queuer gives early work afterwards, in the tick that ends the run.
    std::atomic<bool> queued { false };
    queuer.onEachTick = [&] {
        if (! queued.exchange (true))
        {
            early.wanted = 1;
            ticker->wake();
        }
    };
    ticker->add (early, ProcessTicker::Stage::send);
    ticker->add (queuer, ProcessTicker::Stage::send);

    queuer.wanted = 1;
    ticker->wake();
    ASSERT_TRUE (waitFor ([&] { return early.wanted == 0 && early.tickTimes().size() >= 2; }));
    ticker->remove (queuer);
    ticker->remove (early);
}

TEST (ProcessTicker, ARemovedClientIsNeverCalledAgain)
{
    auto ticker = ProcessTicker::getShared();
    auto client = std::make_unique<CountingClient>();
    client->wanted = 1000;
    ticker->add (*client, ProcessTicker::Stage::send);
    ticker->wake();
    ASSERT_TRUE (waitFor ([&] { return client->tickTimes().size() >= 2; }));
    ticker->remove (*client);
    client.reset(); // a call after remove() would touch freed memory (the sanitizer build sees it)
    std::this_thread::sleep_for (30ms);
}

TEST (ProcessTicker, ManyWakeUpsInARowLeaveNoBacklog)
{
    // wake() posts only when it brings the next tick forward (what the audio thread may call): wake-ups while a
    // tick is pending add nothing. Ticks may run while the loop does; a backlog of posts would tick on after it.
    // At the loop's end one tick may still be running (not yet counted) and one may be pending, asked for by a
    // wake-up during it: two ticks after the loop are the most there can be without a backlog.
    auto ticker = ProcessTicker::getShared();
    CountingClient client;
    client.wanted = 1;
    ticker->add (client, ProcessTicker::Stage::send);
    for (int i = 0; i < 100000; ++i)
        ticker->wake();
    const auto ticksAfterTheLoop = client.tickTimes().size();
    ASSERT_TRUE (waitFor ([&] { return ! client.tickTimes().empty(); }));
    std::this_thread::sleep_for (50ms);
    EXPECT_LE (client.tickTimes().size(), ticksAfterTheLoop + 2);
    ticker->remove (client);
}

TEST (ProcessTicker, ItsThreadSleepsWithoutWakingUpWhileNothingIsQueued)
{
    auto ticker = ProcessTicker::getShared();
    CountingClient client;
    ticker->add (client, ProcessTicker::Stage::send);
    client.wanted = 2;
    ticker->wake();
    ASSERT_TRUE (waitFor ([&] { return client.tickTimes().size() == 2; }));
    std::this_thread::sleep_for (50ms);

    const auto before = TestSupport::contextSwitchesOfThreadsNamed ("Morvex ticker");
    ASSERT_EQ (before.size(), 1u);
    std::this_thread::sleep_for (500ms); // a 5 ms timer would have fired 100 times
    EXPECT_EQ (TestSupport::contextSwitchesOfThreadsNamed ("Morvex ticker"), before);
    ticker->remove (client);
}
