/*
 * Raising sets an atomic flag and, if a wait has already made the eventfd wake-up handle, writes
 * to that handle. Waits make the handle on first use and poll it beside the caller's descriptor,
 * so a raise ends them at once. If no handle could be made, a raisable signal's waits poll in
 * slices of at most 20 ms and recheck the flag in between. The signal from never() cannot be
 * raised, makes no handle and waits out each timeout in one piece.
 */
#include "platform/StopSignal.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace KOV
{
namespace
{
// Without a wake-up handle (none to be had) the waits look at the flag this often.
constexpr int fallbackSliceMs = 20;

struct Deadline
{
    // A negative timeout counts as 0. left() rounds up, so 0.3 ms remaining gives a 1 ms poll
    // rather than a string of zero-length polls.
    explicit Deadline (int timeoutMs) : end (juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs)) {}
    int left() const { return juce::jmax (0, (int) std::ceil (end - juce::Time::getMillisecondCounterHiRes())); }
    const double end;
};
} // namespace

StopSignal::~StopSignal()
{
    if (wakeHandle >= 0)
        ::close (wakeHandle);
}

const StopSignal& StopSignal::never()
{
    // Built unraisable: getWakeHandle() gives it no handle, and its waits are never sliced.
    static const StopSignal signal (false);
    return signal;
}

void StopSignal::raise() noexcept
{
    jassert (raisable);
    // The exchange lets only the first raise reach the handle; every later one returns here.
    if (! raisable || raised.exchange (true))
        return;

    // A wait that made the handle after this point sees the flag; one that made it before is woken here.
    const std::lock_guard<std::mutex> sl (lock);
    if (wakeHandle >= 0)
    {
        const std::uint64_t one = 1;
        // Adding 1 to the eventfd counter makes the handle readable. Nothing here reads it back,
        // so every later poll on it also returns at once.
        [[maybe_unused]] const auto written = ::write (wakeHandle, &one, sizeof (one));
    }
}

int StopSignal::getWakeHandle() const
{
    if (! raisable)
        return -1;
    const std::lock_guard<std::mutex> sl (lock);
    // If eventfd fails, wakeHandle stays -1 and the next call tries again.
    if (wakeHandle < 0)
        wakeHandle = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    return wakeHandle;
}

StopSignal::Wait StopSignal::waitFor (int handle, short events, int timeoutMs) const
{
    const auto wake = getWakeHandle();
    const Deadline deadline (timeoutMs);

    for (;;)
    {
        if (isRaised())
            return Wait::stopped;

        pollfd fds[2] { { handle, events, 0 }, { wake, POLLIN, 0 } };
        const bool watchWake = wake >= 0;
        // Only a raisable signal without a handle needs slicing; never() has no flag change to
        // watch for.
        const bool sliced = raisable && ! watchWake;
        const auto left = deadline.left();
        const int r = ::poll (fds, watchWake ? 2 : 1, sliced ? juce::jmin (left, fallbackSliceMs) : left);

        if (r < 0)
        {
            if (errno == EINTR)
                continue;
            return Wait::failed;
        }
        // The flag is checked before the handle's result, so a stop wins even when the handle
        // became ready at the same moment.
        if (isRaised())
            return Wait::stopped;
        if (r > 0 && fds[0].revents != 0)
            return (fds[0].revents & events) != 0 ? Wait::ready : Wait::failed;
        if (deadline.left() <= 0)
            return Wait::timedOut;
    }
}

bool StopSignal::sleepFor (int timeoutMs) const
{
    const auto wake = getWakeHandle();
    const Deadline deadline (timeoutMs);

    for (;;)
    {
        if (isRaised())
            return true;
        const auto left = deadline.left();
        if (left <= 0)
            return false;

        if (wake < 0)
        {
            juce::Thread::sleep (raisable ? juce::jmin (left, fallbackSliceMs) : left);
            continue;
        }
        // Once raised, the handle stays readable and this poll returns at once; the loop then sees
        // the flag.
        pollfd fd { wake, POLLIN, 0 };
        ::poll (&fd, 1, left);
    }
}
} // namespace KOV
