#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace KOV
{
// The process-wide owner of jobs that run on threads of their own and outlive the object that started them
// (the update check outlives its editor). No such thread may outlive this library: the owner is held by every
// processor instance and by whoever starts a job, and when the last holder lets go (or the CLAP entry is
// de-initialised, or the library is unloaded) every job is asked to end, woken from its wait, and joined.
class DetachedJobs
{
public:
    // What a running job sees of its owner. A job checks shouldExit() between steps and registers a wake-up
    // for every wait that can last (a network request): the owner calls it when the job must end.
    class Job
    {
    public:
        bool shouldExit() const noexcept { return exitRequested.load(); }

        // Job's thread. False when the job was already asked to end (then nothing is registered and the
        // job should not start the wait). The wake-up runs under a lock on the ending thread: keep it short
        // and clear it (clearWakeUp) before what it refers to goes.
        bool setWakeUp (std::function<void()> wakeUp);
        void clearWakeUp();

    private:
        friend class DetachedJobs;
        void requestExit();

        std::mutex lock;
        std::atomic<bool> exitRequested { false };
        std::function<void()> wakeUp;
    };

    // Any thread. The owner of this process, made on first use; lives as long as some holder keeps it.
    static std::shared_ptr<DetachedJobs> getShared();

    // Any thread. Starts work on a new thread with the given name. False when no thread could be started.
    // The work must never wait for the message thread: it may be joined from there.
    bool launch (const juce::String& threadName, std::function<void (Job&)> work);

    // Any thread but a job's own. Ends and joins every job of this process, if an owner exists. Called by the
    // CLAP entry's deinit and when the library is unloaded; blocks until the jobs have returned.
    static void endAllInProcess();

    // Ends and joins the remaining jobs.
    ~DetachedJobs();

private:
    DetachedJobs() = default;

    struct Running
    {
        std::thread thread;
        Job job;
        std::atomic<bool> finished { false };
    };

    void endAll();

    std::mutex lock; // held while joining: jobs never take it
    std::vector<std::unique_ptr<Running>> running;

    JUCE_DECLARE_NON_COPYABLE (DetachedJobs)
};
} // namespace KOV
