#include "platform/ProcessTicker.h"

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

void ProcessTicker::wake() noexcept
{
    if (! armed.exchange (true))
        ::sem_post (&wakeUp); // a futex wake: neither a lock nor an allocation
}

bool ProcessTicker::tickAll()
{
    const std::lock_guard<std::mutex> sl (clientsLock);
    bool more = false;
    for (auto& [client, stage] : clients)
        more = client->onTick() || more;
    ++ticksRun;
    return more;
}

void ProcessTicker::run()
{
    juce::Thread::setCurrentThreadName ("Morvex ticker");
    using Clock = std::chrono::steady_clock;
    constexpr auto period = std::chrono::milliseconds (periodMs);

    while (! stopping)
    {
        while (::sem_wait (&wakeUp) != 0 && errno == EINTR) {}

        // Work was queued: the first tick one period from now, then every period while work remains.
        auto next = Clock::now() + period;
        while (! stopping)
        {
            const auto until = toTimespec (next);
            while (::clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
            if (stopping)
                break;

            // Wake-ups so far are served by this tick. One that comes once the flag is down posts again, so
            // work queued after a client's turn in this tick is not lost when the run ends with it.
            while (::sem_trywait (&wakeUp) == 0) {}
            armed = false;

            if (! tickAll())
                break;

            next += period;
            if (const auto now = Clock::now(); next < now)
                next = now + period; // fell behind: no burst of ticks to catch up
        }
    }
}
} // namespace KOV
