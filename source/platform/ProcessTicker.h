#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <semaphore.h>

namespace KOV
{
// The process's one 5 ms clock for work that is queued now and must leave soon (control batches, values that the
// audio thread parked). Its thread sleeps while no client has work: a client that queues work calls wake(), the
// first tick follows one period later, and ticks go on every period until no client reports work left. Every
// client is called on every tick of a run; hand-over clients before senders, so that a value handed over in a
// tick can leave in that same tick.
class ProcessTicker
{
public:
    static constexpr int periodMs = 5;

    enum class Stage
    {
        handOver,
        send
    };

    struct Client
    {
        virtual ~Client() = default;
        // Ticker thread. Returns true while the client has work for a later tick.
        virtual bool onTick() = 0;
    };

    // Any thread. The process's ticker, made when none is alive; lives while some holder keeps it.
    static std::shared_ptr<ProcessTicker> getShared();

    ~ProcessTicker();

    // Any thread but the ticker's. May block for the length of a running tick.
    void add (Client& client, Stage stage);
    // Any thread but the ticker's. When it returns, the client is not being called and will not be again.
    void remove (Client& client);

    // Any thread, the audio thread too: lock-free and allocation-free. Asks for ticks to run.
    void wake() noexcept;

    // Ticks run since the ticker was made (tests check that an idle process does not tick).
    juce::int64 getTicksRun() const noexcept { return ticksRun.load(); }

private:
    ProcessTicker();
    void run();
    bool tickAll();

    std::mutex clientsLock; // held through a tick
    std::vector<std::pair<Client*, Stage>> clients;
    std::atomic<bool> armed { false };
    std::atomic<bool> stopping { false };
    std::atomic<juce::int64> ticksRun { 0 };
    sem_t wakeUp {};
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (ProcessTicker)
};
} // namespace KOV
