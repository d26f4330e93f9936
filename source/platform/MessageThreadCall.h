#pragma once

#include <juce_events/juce_events.h>

#include <utility>

namespace KOV
{
// Work for the message thread, from any thread: run at once where the caller may do the message thread's work,
// else posted to it. Never waits for the message thread, which may itself be waiting for the caller.

// Any thread. True on the message thread, on a thread that holds its lock (the message thread waits meanwhile),
// and when there is no MessageManager at all (none made yet, or already deleted): then no other thread could
// run the work, and a posted call would be dropped.
inline bool mayActAsMessageThread() noexcept
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->currentThreadHasLockedMessageManager();
}

// Any thread; never blocks. Runs call() at once when mayActAsMessageThread(), else posts it to the message thread;
// posted calls run in the order they were posted. What a posted call refers to may be gone by then: capture a
// weak handle (a juce::Component::SafePointer) and check it, or use the form below.
template <typename Call>
void callOnMessageThread (Call&& call)
{
    if (mayActAsMessageThread())
    {
        call();
        return;
    }
    juce::MessageManager::callAsync (std::forward<Call> (call));
}

// Any thread; never blocks. The same for call (Owner&); a posted call runs only if owner still exists when the
// message thread gets to it.
//
// Owner must be JUCE_DECLARE_WEAK_REFERENCEABLE and must have made its weak-reference master on one thread before
// others call this (masterReference.getSharedPointer (this) in its constructor), and must outlive the calls made
// on other threads (not the posted ones).
template <typename Owner, typename Call>
void callOnMessageThread (Owner& owner, Call&& call)
{
    if (mayActAsMessageThread())
    {
        call (owner);
        return;
    }
    juce::MessageManager::callAsync ([weak = juce::WeakReference<Owner> (&owner), call = std::forward<Call> (call)]() mutable
    {
        if (auto* o = weak.get())
            call (*o);
    });
}
} // namespace KOV
