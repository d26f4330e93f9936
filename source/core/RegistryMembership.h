#pragma once

#include "core/InstanceRegistry.h"

#include <memory>

namespace KOV
{
// An instance's place in the process's InstanceRegistry. The constructor joins, leave() (or the destructor) leaves
// and waits for the peer calls already running in the instance: once it returns none runs and none starts. An
// instance leaves first thing in its destructor, before any of its parts goes.
class RegistryMembership
{
public:
    using KnobCallback = InstanceRegistry::KnobCallback;

    // Any thread. From here on a peer's change reaches onKnob, always on the message thread: a change made on
    // another thread is posted there (calling into this instance from a host thread while this instance does the
    // same towards the caller would take the two instances' parameter locks in opposite orders).
    RegistryMembership (const void* owner, KnobCallback onKnob);
    ~RegistryMembership();

    // Any thread but inside onKnob (it would wait for itself); blocks while a peer call runs in this instance.
    void leave();

    // Offers this instance's change to the other members. Any thread; runs their calls on the calling thread.
    void notifyOthers (const juce::String& ip, int index, float value);

    // Any thread.
    int instanceCount() const { return registry->size(); }
    InstanceRegistry& getRegistry() const noexcept { return *registry; }

private:
    struct Gate;
    static void callIfMember (const std::shared_ptr<Gate>& gate, const juce::String& ip, int index, float value);

    const std::shared_ptr<InstanceRegistry> registry { InstanceRegistry::getShared() };
    const void* const owner;
    std::shared_ptr<Gate> gate;

    JUCE_DECLARE_NON_COPYABLE (RegistryMembership)
};
} // namespace KOV
