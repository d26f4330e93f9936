#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace KOV
{
// The plug-in instances of this process, so that an instance knows whether it is alone and can mirror its
// control changes into the other instances that drive the same device. One per process: created by the first
// getShared(), destroyed with the last holder.
class InstanceRegistry
{
public:
    using KnobCallback = std::function<void (const juce::String& ip, int index, float value)>;

    struct Entry
    {
        const void* owner = nullptr; // the instance; only compared, never dereferenced
        KnobCallback onKnob;
    };

    static std::shared_ptr<InstanceRegistry> getShared();

    int size() const;

    // Calls the callback of every other instance, outside the lock and on the calling thread.
    void notifyOthers (const void* sender, const juce::String& ip, int index, float value);

private:
    InstanceRegistry() = default;

    // Instances enter and leave the registry through their membership.
    friend class RegistryMembership;

    juce::CriticalSection lock;
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (InstanceRegistry)
};
} // namespace KOV
