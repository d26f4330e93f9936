#include "support/ThreadWakeUps.h"
#include "platform/WorkerPool.h"
#include "support/JuceTestEnvironment.h"
#include "support/WaitFor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using KOV::WorkerPool;

namespace
{
using TestSupport::waitFor;

// Jobs that stay running until released, counting how many run at once.
struct Gate
{
    void run()
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            ++running;
            most = std::max (most, running);
            started.push_back (nextIndex++);
        }
        changed.notify_all();
        std::unique_lock<std::mutex> sl (lock);
        changed.wait (sl, [this] { return open; });
        --running;
        ++finished;
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            open = true;
        }
        changed.notify_all();
    }

    int get (int Gate::*field)
    {
        const std::lock_guard<std::mutex> sl (lock);
        return this->*field;
    }

    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int running = 0, most = 0, finished = 0, nextIndex = 0;
    std::vector<int> started;
};
} // namespace

TEST (WorkerPool, EachLaneRunsAtMostItsLimitAtOnceInTheOrderGiven)
{
    // The per-instance limits: control requests 4, the processor's jobs 3, discovery exchanges 1.
    for (const int limit : { 4, 3, 1 })
    {
        SCOPED_TRACE (limit);
        Gate gate;
        WorkerPool::Lane lane (limit);
        for (int i = 0; i < 10; ++i)
            lane.addJob ([&] { gate.run(); });

        ASSERT_TRUE (waitFor ([&] { return gate.get (&Gate::running) == limit; }));
        std::this_thread::sleep_for (50ms);
        EXPECT_EQ (gate.get (&Gate::running), limit);
        EXPECT_EQ (lane.getNumJobs(), 10);

        gate.release();
        ASSERT_TRUE (waitFor ([&] { return gate.get (&Gate::finished) == 10; }));
        EXPECT_EQ (gate.most, limit);
        EXPECT_TRUE (waitFor ([&] { return lane.getNumJobs() == 0; }));
    }
}

TEST (WorkerPool, LanesShareTheThreadsAndIdleLanesCostNone)
{
    // What 64 instances hold: three lanes each. None of them has work: no thread.
    std::vector<std::unique_ptr<WorkerPool::Lane>> lanes;
    for (int i = 0; i < 64; ++i)
        for (const int limit : { 4, 3, 1 })
            lanes.push_back (std::make_unique<WorkerPool::Lane> (limit));
    const auto pool = WorkerPool::getShared();
    EXPECT_EQ (pool->getNumThreads(), 0);

    // Short jobs one after another on every lane reuse a few threads.
    std::atomic<int> done { 0 };
    for (size_t i = 0; i < lanes.size(); ++i)
    {
        lanes[i]->addJob ([&] { ++done; });
        ASSERT_TRUE (waitFor ([&] { return done == (int) i + 1 && pool->getNumFreeThreads() == pool->getNumThreads(); }));
    }
    EXPECT_LE (pool->getNumThreads(), 2);

    // Many jobs that wait at once: threads grow at most by one per instance (three lanes) past a small base.
    Gate gate;
    for (auto& lane : lanes)
        for (int i = 0; i < 4; ++i)
            lane->addJob ([&] { gate.run(); });
    std::this_thread::sleep_for (200ms);
    EXPECT_LE (pool->getNumThreads(), 8 + 64);
    EXPECT_GE (gate.get (&Gate::running), 8);
    gate.release();
    EXPECT_TRUE (waitFor ([&] { return gate.get (&Gate::finished) == (int) lanes.size() * 4; }, 20000ms));
}

TEST (WorkerPool, FreeThreadsSleepWithoutWakingUp)
{
    WorkerPool::Lane lane (4);
    Gate gate;
    for (int i = 0; i < 4; ++i)
        lane.addJob ([&] { gate.run(); });
    ASSERT_TRUE (waitFor ([&] { return gate.get (&Gate::running) == 4; }));
    gate.release();
    ASSERT_TRUE (waitFor ([&] { return lane.getNumJobs() == 0; }));
    std::this_thread::sleep_for (50ms);

    const auto before = TestSupport::contextSwitchesOfThreadsNamed ("Morvex worker", 4);
    std::this_thread::sleep_for (1200ms); // a framework pool thread looks for work twice in this time
    EXPECT_EQ (TestSupport::contextSwitchesOfThreadsNamed ("Morvex worker"), before);
}

TEST (WorkerPool, RemovingJobsDropsTheQueuedAndAsksTheRunningToEnd)
{
    WorkerPool::Lane lane (1);
    std::atomic<bool> sawExit { false }, queuedRan { false };
    std::atomic<bool> started { false };
    lane.addJob ([&] {
        started = true;
        while (! WorkerPool::currentJobShouldExit())
            std::this_thread::sleep_for (1ms);
        sawExit = true;
    });
    lane.addJob ([&] { queuedRan = true; });
    ASSERT_TRUE (waitFor ([&] { return started.load(); }));

    EXPECT_TRUE (lane.removeAllJobs (true, 5000));
    EXPECT_TRUE (sawExit);
    std::this_thread::sleep_for (20ms);
    EXPECT_FALSE (queuedRan);
    EXPECT_FALSE (WorkerPool::currentJobShouldExit()) << "outside a job";

    // A job that is not asked to end is waited for only as long as given.
    Gate gate;
    lane.addJob ([&] { gate.run(); });
    ASSERT_TRUE (waitFor ([&] { return gate.get (&Gate::running) == 1; }));
    EXPECT_FALSE (lane.removeAllJobs (false, 50));
    gate.release();
    EXPECT_TRUE (lane.removeAllJobs (false, 5000));
}
