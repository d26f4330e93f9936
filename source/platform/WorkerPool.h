#pragma once

#include "platform/StopSignal.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace KOV
{
// The process's threads for background jobs (control requests, connection work, discovery exchanges). Each user
// owns a Lane that limits how many of its jobs run at once and runs them in the order given; the threads are
// shared by every lane of the process. A thread is started only when a job is ready and no thread is free, up to
// a cap that grows by one per three lanes (one instance's lanes), and ends after a while without work; a free
// thread sleeps until there is work, with no periodic wake-ups.
class WorkerPool
{
public:
    class Lane
    {
    public:
        // Any thread. Up to maxConcurrent jobs of this lane run at once.
        explicit Lane (int maxConcurrent);
        // Drops the queued jobs, asks running ones to end and waits for them without limit.
        ~Lane();

        // Any thread, never blocks.
        void addJob (std::function<void()> job);

        // Any thread. Jobs queued or running.
        int getNumJobs() const;

        // Any thread but one of this lane's jobs. Drops the queued jobs; with interruptRunning, raises the stop
        // signal of each running one. Waits up to timeoutMs (-1: without limit) for the running ones to return,
        // and tells whether they all did.
        bool removeAllJobs (bool interruptRunning, int timeoutMs);

    private:
        friend class WorkerPool;
        struct Running;

        std::shared_ptr<WorkerPool> pool;
        const int maxConcurrent;
        std::deque<std::function<void()>> queued; // under the pool's lock, like everything below
        std::vector<std::shared_ptr<StopSignal>> running;
        int claimed = 0; // queued jobs a thread has been promised for

        JUCE_DECLARE_NON_COPYABLE (Lane)
    };

    // Any thread. The stop signal of the job running on this thread, raised when its lane asks it to end;
    // outside a job, one that is never raised. Valid until the job returns.
    static const StopSignal& currentStopSignal() noexcept;

    // Any thread. True inside a job whose lane asked it to end.
    static bool currentJobShouldExit() noexcept { return currentStopSignal().isRaised(); }

    // Threads alive now and free now (tests, benchmarks).
    int getNumThreads() const;
    int getNumFreeThreads() const;

    static std::shared_ptr<WorkerPool> getShared();
    ~WorkerPool();

    static constexpr int idleThreadLifetimeMs = 10000;

private:
    WorkerPool() = default;

    void claimSlots (Lane& lane); // under lock
    void startThreadIfNeeded();   // under lock
    void joinExitedThreads();     // under lock
    void threadLoop();

    mutable std::mutex lock;
    std::condition_variable workReady;
    std::condition_variable jobFinished;
    std::deque<Lane*> ready; // one entry per claimed job
    int numLanes = 0;
    int numThreads = 0;
    int numFree = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
    std::vector<std::thread::id> exited; // left their loop; joined by the next start or the destructor

    JUCE_DECLARE_NON_COPYABLE (WorkerPool)
};
} // namespace KOV
