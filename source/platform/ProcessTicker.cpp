#include "platform/ProcessTicker.h"

#include "platform/MessageThreadCall.h"
#include "platform/ProcessWideShared.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace KOV
{
namespace
{
ProcessWideShared<ProcessTicker> sharedTicker;

timespec toTimespec (std::chrono::steady_clock::time_point t)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds> (t.time_since_epoch()).count();
    timespec result {};
    result.tv_sec = (time_t) (ns / 1000000000);
    result.tv_nsec = (long) (ns % 1000000000);
    return result;
}
} // namespace

std::shared_ptr<ProcessTicker> ProcessTicker::getShared()
{
    return sharedTicker.get ([] { return std::shared_ptr<ProcessTicker> (new ProcessTicker()); });
}

ProcessTicker::ProcessTicker()
{
    ::sem_init (&wakeUp, 0, 0);
    thread = std::thread ([this] { run(); });
}

ProcessTicker::~ProcessTicker()
{
    stopping = true;
    ::sem_post (&wakeUp);
    thread.join();
    ::sem_destroy (&wakeUp);
}

void ProcessTicker::add (Client& client, Stage stage)
{
    jassert (std::this_thread::get_id() != thread.get_id());
    const std::lock_guard<std::mutex> sl (clientsLock);
    clients.emplace_back (&client, stage);
    // Hand-over clients first, in the order they came.
    std::stable_sort (clients.begin(), clients.end(), [] (const auto& a, const auto& b) {
        return a.second == Stage::handOver && b.second == Stage::send;
    });
}

void ProcessTicker::remove (Client& client)
{
    jassert (std::this_thread::get_id() != thread.get_id());
    const std::lock_guard<std::mutex> sl (clientsLock);
    clients.erase (std::remove_if (clients.begin(), clients.end(), [&] (const auto& c) { return c.first == &client; }),
                   clients.end());
}

bool ProcessTicker::lowerDue (TimePoint when) noexcept
{
    const auto wanted = when.time_since_epoch().count();
    auto current = due.load (std::memory_order_seq_cst); // see wakeAt()
    while (wanted < current)
        if (due.compare_exchange_weak (current, wanted))
            return true;
    return false;
}

void ProcessTicker::wakeAt (TimePoint when) noexcept
{
    // Only a time earlier than the one the thread sleeps towards wakes it: a futex wake, neither a lock nor an
    // allocation. Later times wait for the clients' answers in that tick.
    if (lowerDue (when))
        ::sem_post (&wakeUp);
}

bool ProcessTicker::mayWorkHere() const noexcept
{
    static_assert (std::atomic<std::thread::id>::is_always_lock_free);
    // Not the framework's isThisTheMessageThread(): that takes a lock.
    return std::this_thread::get_id() == tickerThread.load (std::memory_order_relaxed) || mayActAsMessageThread();
}

ProcessTicker::TimePoint ProcessTicker::tickAll (TimePoint now)
{
    const std::lock_guard<std::mutex> sl (clientsLock);
    auto next = never;
    for (auto& [client, stage] : clients)
        next = std::min (next, client->onTick (now));
    ++ticksRun;
    return next;
}

void ProcessTicker::run()
{
    tickerThread = std::this_thread::get_id();
    juce::Thread::setCurrentThreadName ("Morvex ticker");

    while (! stopping)
    {
        const auto when = due.load();
        if (when == noTick)
        {
            while (::sem_wait (&wakeUp) != 0 && errno == EINTR) {}
            continue;
        }

        const auto now = Clock::now();
        if (now.time_since_epoch().count() < when)
        {
            // Until then, or until an earlier time is asked for.
            const auto until = toTimespec (TimePoint (Clock::duration (when)));
            ::sem_clockwait (&wakeUp, CLOCK_MONOTONIC, &until);
            continue;
        }

        // Every time asked for so far is served by this tick (a client answers a later one it still wants). A time
        // asked for once the mark is cleared posts again, so work queued after a client's turn is not lost.
        while (::sem_trywait (&wakeUp) == 0) {}
        due.store (noTick, std::memory_order_seq_cst); // before any client's tick; see wakeAt()
        lowerDue (tickAll (now));
    }
}
} // namespace KOV
