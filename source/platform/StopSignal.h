#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

namespace KOV
{
// Tells blocking work that it should end. Once raised it stays raised, and every wait made through it (a
// socket's readiness, a connect, a sleep) returns at once: the wait sleeps on a wake-up handle beside its
// socket, so nothing wakes up early just to look. The worker pool gives each running job one
// (WorkerPool::currentStopSignal()); the job's network code hands it to every wait it makes.
class StopSignal
{
public:
    StopSignal() = default;
    ~StopSignal();

    // Any thread, never blocks. Wakes every wait made through this signal, now and later.
    void raise() noexcept;

    // Any thread, never blocks.
    bool isRaised() const noexcept { return raised.load(); }

    enum class Wait
    {
        ready,    // the handle reported one of the events asked for
        timedOut, // the time was up
        stopped,  // this signal was raised (also when it already was)
        failed    // the wait failed, or the handle reported only an error or a hang-up
    };

    // Any thread, blocks up to timeoutMs. Waits for one of events (poll() flags) on handle.
    Wait waitFor (int handle, short events, int timeoutMs) const;

    // Any thread, blocks up to timeoutMs. True when it ended because this signal was raised.
    bool sleepFor (int timeoutMs) const;

    // A signal that nobody raises, for work that runs outside any job.
    static const StopSignal& never();

private:
    explicit StopSignal (bool canBeRaised) : raisable (canBeRaised) {}

    // The wake-up handle, made on first use (most jobs never wait); -1 when none could be made.
    int getWakeHandle() const;

    const bool raisable = true;
    std::atomic<bool> raised { false };
    mutable std::mutex lock;
    mutable int wakeHandle = -1; // under lock

    JUCE_DECLARE_NON_COPYABLE (StopSignal)
};
} // namespace KOV
