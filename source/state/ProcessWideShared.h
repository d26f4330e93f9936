#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace KOV
{
// The one object of type T that the instances of this process share: made on first use through make(), held
// only weakly here, so it lives exactly as long as some instance holds it. Found under a spin lock.
template <typename T, typename Make>
std::shared_ptr<T> getProcessWideShared (Make&& make)
{
    static juce::SpinLock lock;
    static std::weak_ptr<T> current;

    const juce::SpinLock::ScopedLockType sl (lock);
    if (auto existing = current.lock())
        return existing;

    std::shared_ptr<T> created = make();
    current = created;
    return created;
}
} // namespace KOV
