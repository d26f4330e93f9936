#include "platform/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

namespace KOV
{
namespace
{
std::mutex sharedLock;
std::weak_ptr<WorkerPool> sharedPool;

thread_local const StopSignal* currentStop = nullptr;

constexpr int baseThreadCap = 8;
constexpr int lanesPerInstance = 3;
} // namespace

std::shared_ptr<WorkerPool> WorkerPool::getShared()
{
    const std::lock_guard<std::mutex> sl (sharedLock);
    if (auto existing = sharedPool.lock())
        return existing;
    std::shared_ptr<WorkerPool> created (new WorkerPool());
    sharedPool = created;
    return created;
}

WorkerPool::~WorkerPool()
{
    // Every lane holds the pool, so no job is left: only free threads, which are told to go and joined.
    std::vector<std::thread> remaining;
    {
        const std::lock_guard<std::mutex> sl (lock);
        stopping = true;
        workReady.notify_all();
        remaining.swap (threads);
    }
    for (auto& t : remaining)
        t.join();
}

void WorkerPool::joinExitedThreads()
{
    for (const auto id : exited)
    {
        // The thread gave up the lock for good when it named itself here: joining it under the lock is safe.
        const auto it = std::find_if (threads.begin(), threads.end(), [id] (const auto& t) { return t.get_id() == id; });
        if (it != threads.end())
        {
            it->join();
            threads.erase (it);
        }
    }
    exited.clear();
}

const StopSignal& WorkerPool::currentStopSignal() noexcept
{
    return currentStop != nullptr ? *currentStop : StopSignal::never();
}

int WorkerPool::getNumThreads() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return numThreads;
}

int WorkerPool::getNumFreeThreads() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return numFree;
}

void WorkerPool::claimSlots (Lane& lane)
{
    while ((int) lane.running.size() + lane.claimed < lane.maxConcurrent && lane.claimed < (int) lane.queued.size())
    {
        ++lane.claimed;
        ready.push_back (&lane);
        startThreadIfNeeded();
        workReady.notify_one();
    }
}

void WorkerPool::startThreadIfNeeded()
{
    joinExitedThreads();
    const auto cap = baseThreadCap + (numLanes + lanesPerInstance - 1) / lanesPerInstance;
    if ((int) ready.size() <= numFree || numThreads >= cap)
        return;

    try
    {
        threads.emplace_back ([this] { threadLoop(); });
        ++numThreads;
        ++numFree; // counts as free until it takes its first job
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the threads there are take the job when they are free.
    }
}

void WorkerPool::threadLoop()
{
    juce::Thread::setCurrentThreadName ("Morvex worker");
    std::unique_lock<std::mutex> sl (lock);

    for (;;)
    {
        const bool woken = workReady.wait_for (sl, std::chrono::milliseconds (idleThreadLifetimeMs),
                                               [this] { return stopping || ! ready.empty(); });
        if (! woken || (stopping && ready.empty()))
            break;

        auto* lane = ready.front();
        ready.pop_front();
        --lane->claimed;
        if (lane->queued.empty())
            continue;

        auto job = std::move (lane->queued.front());
        lane->queued.pop_front();
        auto stop = std::make_shared<StopSignal>();
        lane->running.push_back (stop);
        --numFree;

        sl.unlock();
        currentStop = stop.get();
        try
        {
            job();
        }
        catch (...) // an exception leaving a thread would end the host
        {
        }
        job = nullptr; // what the job holds goes before its lane hears that it has finished
        currentStop = nullptr;
        sl.lock();

        ++numFree;
        lane->running.erase (std::find (lane->running.begin(), lane->running.end(), stop));
        claimSlots (*lane);
        jobFinished.notify_all();
    }

    --numThreads;
    --numFree;
    if (! stopping)
        exited.push_back (std::this_thread::get_id());
}

//==============================================================================
WorkerPool::Lane::Lane (int maxJobs) : pool (WorkerPool::getShared()), maxConcurrent (juce::jmax (1, maxJobs))
{
    const std::lock_guard<std::mutex> sl (pool->lock);
    ++pool->numLanes;
}

WorkerPool::Lane::~Lane()
{
    removeAllJobs (true, -1);
    const std::lock_guard<std::mutex> sl (pool->lock);
    pool->ready.erase (std::remove (pool->ready.begin(), pool->ready.end(), this), pool->ready.end());
    --pool->numLanes;
}

void WorkerPool::Lane::addJob (std::function<void()> job)
{
    const std::lock_guard<std::mutex> sl (pool->lock);
    queued.push_back (std::move (job));
    pool->claimSlots (*this);
}

int WorkerPool::Lane::getNumJobs() const
{
    const std::lock_guard<std::mutex> sl (pool->lock);
    return (int) (queued.size() + running.size());
}

bool WorkerPool::Lane::removeAllJobs (bool interruptRunning, int timeoutMs)
{
    std::deque<std::function<void()>> dropped;
    std::unique_lock<std::mutex> sl (pool->lock);
    dropped.swap (queued); // their captures are released below, outside the lock
    if (interruptRunning)
        for (auto& stop : running)
            stop->raise();

    const auto allDone = [this] { return running.empty(); };
    bool done = true;
    if (timeoutMs < 0)
        pool->jobFinished.wait (sl, allDone);
    else
        done = pool->jobFinished.wait_for (sl, std::chrono::milliseconds (timeoutMs), allDone);
    sl.unlock();
    return done;
}
} // namespace KOV
