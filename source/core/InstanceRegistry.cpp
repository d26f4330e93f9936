/*
 * Keeps one registry per process behind a shared holder; instances count it and fan a control
 * change out to every other registered instance's callback.
 */
#include "core/InstanceRegistry.h"
#include "platform/ProcessWideShared.h"

namespace KOV
{
namespace
{
ProcessWideShared<InstanceRegistry> sharedRegistry;
} // namespace

std::shared_ptr<InstanceRegistry> InstanceRegistry::getShared()
{
    // The constructor is private, so the pointer is built with new rather than make_shared.
    return sharedRegistry.get ([] { return std::shared_ptr<InstanceRegistry> (new InstanceRegistry()); });
}

int InstanceRegistry::size() const
{
    const juce::ScopedLock sl (lock);
    return (int) entries.size();
}

void InstanceRegistry::notifyOthers (const void* sender, const juce::String& ip, int index, float value)
{
    // A change with an empty address is mirrored to nobody.
    if (ip.isEmpty())
        return;

    std::vector<KnobCallback> callbacks;
    {
        const juce::ScopedLock sl (lock);
        for (const auto& entry : entries)
            if (entry.owner != sender && entry.onKnob)
                callbacks.push_back (entry.onKnob);
    }

    // Outside the lock, so that a callback may use the registry again.
    for (const auto& callback : callbacks)
        callback (ip, index, value);
}
} // namespace KOV
