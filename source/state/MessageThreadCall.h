#pragma once

#include <juce_events/juce_events.h>

#include <utility>

namespace KOV
{
// Runs call (Owner&) on the message thread: at once when the caller is on it, else posted to it, in call
// order. A posted call runs only if owner still exists when the message thread gets to it.
//
// With no MessageManager at all (none made yet, or already deleted) there is no message thread to hand the
// call to: it runs at once on the calling thread.
//
// Any thread; never blocks. Owner must be JUCE_DECLARE_WEAK_REFERENCEABLE and must have made its weak-reference
// master on one thread before others call this (masterReference.getSharedPointer (this) in its constructor),
// and must outlive the calls made on other threads (not the posted ones).
template <typename Owner, typename Call>
void callOnMessageThread (Owner& owner, Call&& call)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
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
