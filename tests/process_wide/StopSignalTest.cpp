#include "platform/StopSignal.h"
#include "platform/WorkerPool.h"
#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using KOV::StopSignal;
using KOV::WorkerPool;

namespace
{
// Both ends of a pipe: the read end turns readable once something is written.
struct Pipe
{
    Pipe() { ok = ::pipe (ends) == 0; }
    ~Pipe()
    {
        ::close (ends[0]);
        ::close (ends[1]);
    }
    int readEnd() const { return ends[0]; }
    void write() const { [[maybe_unused]] auto n = ::write (ends[1], "x", 1); }

    int ends[2] { -1, -1 };
    bool ok = false;
};
} // namespace

// Waits on a handle that never turns ready, on several threads: one raise ends them all, and any wait
// started later ends at once, even on a handle that is ready.
TEST (StopSignal, ARaiseEndsEveryWaitNowAndLater)
{
    Pipe pipe;
    ASSERT_TRUE (pipe.ok);
    StopSignal stop;

    std::vector<std::thread> waiters;
    std::atomic<int> stopped { 0 }, sleptStopped { 0 };
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back ([&] { stopped += stop.waitFor (pipe.readEnd(), POLLIN, 60000) == StopSignal::Wait::stopped ? 1 : 0; });
    waiters.emplace_back ([&] { sleptStopped += stop.sleepFor (60000) ? 1 : 0; });
    std::this_thread::sleep_for (100ms);
    EXPECT_EQ (stopped.load() + sleptStopped.load(), 0);

    stop.raise();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ (stopped.load(), 3);
    EXPECT_EQ (sleptStopped.load(), 1);

    pipe.write();
    EXPECT_EQ (stop.waitFor (pipe.readEnd(), POLLIN, 60000), StopSignal::Wait::stopped);
    EXPECT_TRUE (stop.sleepFor (60000));
    EXPECT_TRUE (stop.isRaised());
}

TEST (StopSignal, AWaitNotStoppedReportsTheHandleOrTheTime)
{
    Pipe pipe;
    ASSERT_TRUE (pipe.ok);
    const StopSignal own;
    for (const StopSignal* stop : { &StopSignal::never(), &own })
    {
        EXPECT_EQ (stop->waitFor (pipe.readEnd(), POLLIN, 20), StopSignal::Wait::timedOut);
        EXPECT_FALSE (stop->sleepFor (20));
    }
    pipe.write();
    EXPECT_EQ (StopSignal().waitFor (pipe.readEnd(), POLLIN, 60000), StopSignal::Wait::ready);
    EXPECT_EQ (StopSignal::never().waitFor (pipe.readEnd(), POLLIN, 60000), StopSignal::Wait::ready);
}

// A job's waits end when its lane asks it to end: the lane's wait for it is over long before the job's own.
TEST (StopSignal, AJobsSignalIsRaisedWhenItsLaneAsksItToEnd)
{
    Pipe pipe;
    ASSERT_TRUE (pipe.ok);
    EXPECT_EQ (&WorkerPool::currentStopSignal(), &StopSignal::never()) << "outside a job";

    std::atomic<bool> started { false };
    std::atomic<int> result { -1 };
    WorkerPool::Lane lane (1);
    lane.addJob ([&] {
        started = true;
        result = (int) WorkerPool::currentStopSignal().waitFor (pipe.readEnd(), POLLIN, 60000);
    });
    while (! started)
        std::this_thread::sleep_for (1ms);

    EXPECT_TRUE (lane.removeAllJobs (true, 10000));
    EXPECT_EQ (result.load(), (int) StopSignal::Wait::stopped);

    // A later job has a signal of its own, not raised.
    std::atomic<int> laterRaised { -1 };
    lane.addJob ([&] { laterRaised = WorkerPool::currentJobShouldExit() ? 1 : 0; });
    for (int i = 0; i < 10000 && laterRaised < 0; ++i)
        std::this_thread::sleep_for (1ms);
    EXPECT_EQ (laterRaised.load(), 0);
}
