#include "core/RegistryMembership.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace KOV
{
struct RegistryMembership::Gate
{
    explicit Gate (KnobCallback cb) : onKnob (std::move (cb)) {}

    juce::ReadWriteLock lock;
    bool open = true; // cleared under the write lock, once no peer call is running
    const KnobCallback onKnob;
};

RegistryMembership::RegistryMembership (const void* ownerToUse, KnobCallback onKnob)
    : owner (ownerToUse), gate (std::make_shared<Gate> (std::move (onKnob)))
{
    const juce::ScopedLock sl (registry->lock);
    // The caller holds its own parameter's listener locks: applying here would take this instance's while holding
    // the caller's, and the caller's while holding ours when a change goes the other way (a lock-order inversion,
    // a deadlock once two threads do it). So a peer's change is always applied from a message of its own, on the
    // message thread, with no other instance's lock held.
    registry->entries.push_back ({ owner, [g = gate] (const juce::String& ip, int index, float value)
    {
        juce::MessageManager::callAsync ([g, ip, index, value] { callIfMember (g, ip, index, value); });
    } });
}

RegistryMembership::~RegistryMembership()
{
    leave();
}

void RegistryMembership::callIfMember (const std::shared_ptr<Gate>& g, const juce::String& ip, int index, float value)
{
    const juce::ScopedReadLock rl (g->lock);
    if (g->open)
        g->onKnob (ip, index, value);
}

void RegistryMembership::leave()
{
    {
        const juce::ScopedLock sl (registry->lock);
        auto& entries = registry->entries;
        const auto it = std::find_if (entries.begin(), entries.end(), [this] (const auto& e) { return e.owner == owner; });
        if (it != entries.end())
            entries.erase (it);
    }

    // Waits for peer calls that were copied before the entry went, and turns away those posted earlier.
    const juce::ScopedWriteLock wl (gate->lock);
    gate->open = false;
}

void RegistryMembership::notifyOthers (const juce::String& ip, int index, float value)
{
    registry->notifyOthers (owner, ip, index, value);
}
} // namespace KOV
