/*
 * Takes the message thread's lock while a watchdog thread calls abort() once timeoutMs pass
 * without the lock; the destructor exits only a lock that was gained.
 */
#include "core/BoundedMessageLock.h"

#include <condition_variable>
#include <mutex>
#include <thread>

BoundedMessageLock::BoundedMessageLock (int timeoutMs)
{
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;

    // Aborts the wait when the time is up, unless the lock came first.
    std::thread watchdog ([&]
    {
        std::unique_lock<std::mutex> l (m);
        if (! cv.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return finished; }))
            lock.abort();
    });

    const bool gained = lock.tryEnter();
    {
        const std::lock_guard<std::mutex> l (m);
        finished = true;
    }
    cv.notify_all();
    // The watchdog refers to these locals, so it must be joined before they go.
    watchdog.join();

    locked = gained;
}

BoundedMessageLock::~BoundedMessageLock()
{
    if (locked)
        lock.exit();
}
