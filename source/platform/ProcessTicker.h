#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <semaphore.h>

namespace KOV
{
// The process's one thread for work that is queued now and must leave soon (control batches, values that the
// audio thread parked). A client asks for a tick at the time it needs one (wake() for at once, wakeAt() for later,
// both lock-free); the thread sleeps until the earliest time asked for, calls every client, and each client
// answers when it wants its next tick. With no tick asked for, the thread sleeps without waking up. In a tick,
// hand-over clients come before senders, so that a value handed over can leave in that same tick.
class ProcessTicker
{
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    static constexpr TimePoint never = TimePoint::max();

    enum class Stage
    {
        handOver,
        send
    };

    struct Client
    {
        virtual ~Client() = default;
        // Ticker thread. Called in every tick, asked for by this client or another; returns the time this client
        // wants its next tick at (never: none until it asks again). A time asked for with wakeAt() that has not
        // come yet is only kept by answering it here.
        virtual TimePoint onTick (TimePoint now) = 0;
    };

    // Any thread. The process's ticker, made when none is alive; lives while some holder keeps it.
    static std::shared_ptr<ProcessTicker> getShared();

    ~ProcessTicker();

    // Any thread but the ticker's. May block for the length of a running tick.
    void add (Client& client, Stage stage);
    // Any thread but the ticker's. When it returns, the client is not being called and will not be again.
    void remove (Client& client);

    // Any thread, the audio thread too: lock-free and allocation-free. Asks for a tick at `when` (not before it),
    // or at once for a time that has passed. Its read of the time asked for is sequentially consistent, and so is
    // the thread's clearing of that time before each tick: a client that marks work lock-free (with a sequentially
    // consistent write) and then calls this, and takes the work in its tick the same way, never leaves work behind.
    void wakeAt (TimePoint when) noexcept;
    void wake() noexcept { wakeAt (TimePoint::min()); }

    // Any thread; lock-free and allocation-free. True on the message thread (or a thread holding its lock) and on
    // this ticker's own thread: the threads that may lock, allocate and start threads for work queued now. Any
    // other thread may be a host's real-time one (its audio thread, before its first block too, or one of
    // several) and hands such work over with wake().
    bool mayWorkHere() const noexcept;

    // Ticks run since the ticker was made (tests check that an idle process does not tick).
    juce::int64 getTicksRun() const noexcept { return ticksRun.load(); }

private:
    ProcessTicker();
    void run();
    TimePoint tickAll (TimePoint now);
    // Lowers the time of the next tick to when; true when it did.
    bool lowerDue (TimePoint when) noexcept;

    static constexpr Clock::rep noTick = never.time_since_epoch().count();

    std::mutex clientsLock; // held through a tick
    std::vector<std::pair<Client*, Stage>> clients;
    std::atomic<Clock::rep> due { noTick }; // the earliest tick asked for
    std::atomic<bool> stopping { false };
    std::atomic<juce::int64> ticksRun { 0 };
    std::atomic<std::thread::id> tickerThread {};
    sem_t wakeUp {};
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (ProcessTicker)
};
} // namespace KOV
