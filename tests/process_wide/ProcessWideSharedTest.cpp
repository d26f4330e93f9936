/*
 * These tests check that ProcessWideShared gives every concurrent first caller of get() the same
 * object, built by the make callback exactly once. They also check that it keeps no owning
 * reference of its own: the object dies with its last holder, and the next get() builds a new one.
 * find() is expected never to build anything. Tally counts constructions and live instances
 * through Thing's constructor and destructor.
 */
#include "platform/ProcessWideShared.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{
// The counters are atomic because Things are built and destroyed on several threads at once in the
// last test.
struct Tally
{
    std::atomic<int> made { 0 };
    std::atomic<int> alive { 0 };
};

// Each Thing adds one to both counters when built and takes one from alive when destroyed, so
// alive is the number of live instances.
struct Thing
{
    explicit Thing (Tally& t) : tally (t) { ++tally.made; ++tally.alive; }
    ~Thing() { --tally.alive; }
    Tally& tally;
};
} // namespace

TEST (ProcessWideShared, ConcurrentFirstUseMakesOneObject)
{
    KOV::ProcessWideShared<Thing> shared;
    Tally tally;
    // A slow make() keeps the first use open while the other threads arrive.
    const auto make = [&tally]
    {
        std::this_thread::sleep_for (20ms);
        return std::make_shared<Thing> (tally);
    };

    constexpr int threadCount = 8;
    std::vector<std::shared_ptr<Thing>> got (threadCount);
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back ([&, i]
        {
            // Spinning on go lets all eight threads start before any calls get(), so their first
            // uses overlap with the slow make().
            while (! go)
                std::this_thread::yield();
            // Each thread writes only its own slot, so the vector needs no lock.
            got[(size_t) i] = shared.get (make);
        });
    go = true;
    for (auto& t : threads)
        t.join();

    // Eight callers but one construction: the other seven must have received the first caller's
    // object rather than calling make themselves.
    EXPECT_EQ (tally.made, 1);
    for (const auto& g : got)
        EXPECT_EQ (g, got.front());
}

TEST (ProcessWideShared, LastHolderGoneDestroysItAndTheNextUseMakesANewOne)
{
    KOV::ProcessWideShared<Thing> shared;
    Tally tally;
    const auto make = [&tally] { return std::make_shared<Thing> (tally); };

    EXPECT_EQ (shared.find(), nullptr);
    EXPECT_EQ (tally.made, 0) << "find() made one";

    auto first = shared.get (make);
    auto second = shared.get (make);
    EXPECT_EQ (first, second);
    first.reset();
    EXPECT_EQ (shared.find(), second) << "gone while a holder kept it";
    EXPECT_EQ (tally.alive, 1);

    second.reset();
    // Alive at zero right after the last reset means the shared wrapper held no owning reference.
    EXPECT_EQ (tally.alive, 0) << "outlived its last holder";
    EXPECT_EQ (shared.find(), nullptr);

    const auto third = shared.get (make);
    // A count of two means a fresh object was built, since the first had already been destroyed.
    EXPECT_EQ (tally.made, 2);
    EXPECT_EQ (tally.alive, 1);
    EXPECT_EQ (shared.find(), third);
}

// Holders come and go on several threads at once (a sanitizer tree checks the hand-over): each gets a live object,
// and none is left once they have all gone.
TEST (ProcessWideShared, HoldersComingAndGoingOnSeveralThreadsLeaveNothingBehind)
{
    KOV::ProcessWideShared<Thing> shared;
    Tally tally;
    std::atomic<int> deadSeen { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back ([&]
        {
            for (int n = 0; n < 500; ++n)
            {
                // held goes out of scope at the end of each iteration, so the four threads keep
                // building and dropping the object in turn.
                const auto held = shared.get ([&tally] { return std::make_shared<Thing> (tally); });
                // A get that returns null, an object tied to another Tally, or a live count of
                // zero while one is held all count as dead.
                if (held == nullptr || &held->tally != &tally || tally.alive <= 0)
                    ++deadSeen;
            }
        });
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (deadSeen, 0);
    EXPECT_EQ (tally.alive, 0);
    EXPECT_EQ (shared.find(), nullptr);
}
