#pragma once

#include <juce_events/juce_events.h>

// Takes the message thread's lock from another thread, but gives up after a while instead of waiting forever:
// a host may call us on its own thread while its message thread waits for that very thread.
class BoundedMessageLock
{
public:
    // Tries for up to timeoutMs. isLocked() tells whether it worked; the lock is released with this object.
    explicit BoundedMessageLock (int timeoutMs);
    ~BoundedMessageLock();

    bool isLocked() const noexcept { return locked; }

private:
    juce::MessageManager::Lock lock;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE (BoundedMessageLock)
};
