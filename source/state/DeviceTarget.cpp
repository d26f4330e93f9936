#include "state/DeviceTarget.h"

#include "state/StateIds.h"

namespace KOV
{
DeviceTargetSource::DeviceTargetSource (juce::ValueTree& rootToFollow)
    : root (rootToFollow)
{
    JUCE_ASSERT_MESSAGE_THREAD
    refresh();
    root.addListener (this);
}

DeviceTargetSource::~DeviceTargetSource()
{
    root.removeListener (this);
}

std::shared_ptr<const DeviceTarget> DeviceTargetSource::get() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return current;
}

// Runs where the tree is written, so the snapshot is current before any later read on any thread.
void DeviceTargetSource::refresh()
{
    auto next = std::make_shared<DeviceTarget>();
    next->address = root[StateIds::DEVICE_IP].toString();
    next->serial = root[StateIds::SERIAL].toString();
    next->port = (int) root.getProperty (StateIds::DEVICE_PORT, 0);
    next->httpPort = (int) root.getProperty (StateIds::HTTP_PORT, 80);
    next->name = root[StateIds::DEVICE_NAME].toString();

    std::shared_ptr<const DeviceTarget> previous (std::move (next));
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        std::swap (current, previous);
    }
    // The old snapshot, if no reader holds it any more, is freed here, outside the lock.
}

void DeviceTargetSource::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != root)
        return;
    if (property == StateIds::DEVICE_IP || property == StateIds::SERIAL || property == StateIds::DEVICE_PORT
        || property == StateIds::HTTP_PORT || property == StateIds::DEVICE_NAME)
        refresh();
}

void DeviceTargetSource::valueTreeRedirected (juce::ValueTree&)
{
    refresh();
}
} // namespace KOV
