#include "core/InstanceRegistry.h"

namespace KOV
{
std::shared_ptr<InstanceRegistry> InstanceRegistry::getShared()
{
    // Holds the registry only weakly: it lives exactly as long as some instance holds it.
    struct Holder
    {
        juce::SpinLock lock;
        std::weak_ptr<InstanceRegistry> registry;
    };
    static Holder holder;

    const juce::SpinLock::ScopedLockType sl (holder.lock);
    if (auto existing = holder.registry.lock())
        return existing;

    std::shared_ptr<InstanceRegistry> created (new InstanceRegistry());
    holder.registry = created;
    return created;
}

int InstanceRegistry::size() const
{
    const juce::ScopedLock sl (lock);
    return (int) entries.size();
}

void InstanceRegistry::notifyOthers (PluginProcessor* sender, const juce::String& ip, int index, float value)
{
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
