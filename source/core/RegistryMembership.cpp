#include "core/RegistryMembership.h"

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
    registry->entries.push_back ({ owner, [g = gate] (const juce::String& ip, int index, float value)
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
        {
            juce::MessageManager::callAsync ([g, ip, index, value] { callIfMember (g, ip, index, value); });
            return;
        }
        callIfMember (g, ip, index, value);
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
