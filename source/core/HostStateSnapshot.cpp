#include "core/HostStateSnapshot.h"

#include "state/StateIds.h"

#include <algorithm>

namespace KOV
{
HostStateSnapshot::HostStateSnapshot (juce::AudioProcessorValueTreeState& apvts, const HeldDevice& h)
    : root (apvts.state), held (h)
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (auto* p : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            parameters.emplace_back (ranged->paramID, ranged);

    refresh();
    root.addListener (this);
}

HostStateSnapshot::~HostStateSnapshot()
{
    root.removeListener (this);
}

void HostStateSnapshot::save (juce::MemoryBlock& dest) const
{
    std::shared_ptr<const Copy> copy;
    {
        const std::lock_guard<std::mutex> l (lock);
        copy = current;
    }

    // The values as the parameter state itself writes them into its tree.
    auto state = copy->state.createCopy();
    for (auto node : state)
    {
        if (! node.hasType (paramType))
            continue;
        const auto id = node[idProperty].toString();
        const auto it = std::find_if (parameters.begin(), parameters.end(), [&] (const auto& p) { return p.first == id; });
        if (it != parameters.end())
            node.setProperty (valueProperty, it->second->convertFrom0to1 (it->second->getValue()), nullptr);
    }

    // The tree names the device being talked to, which is not the held one until it has been found and accepted
    // (after a restore, or while the user is asked about another unit): the block names the held device, as the
    // restore of this block will.
    if (const auto device = held.get(); device.serial.isNotEmpty())
    {
        state.setProperty (StateIds::SERIAL, device.serial, nullptr);
        state.setProperty (StateIds::DEVICE_IP, device.ip, nullptr);
    }

    HostStateCodec::encode (state, dest);
    if (copy->file)
        HostStateCodec::write (*copy->file);
}

// Where the tree is written (the message thread), so that the copy is current before any later save on any thread.
void HostStateSnapshot::refresh()
{
    auto next = std::make_shared<Copy>();
    next->state = root.createCopy();
    HostStateCodec::stripForSaving (next->state);
    next->file = HostStateCodec::readDeviceSettings (root);

    std::shared_ptr<const Copy> previous (std::move (next));
    {
        const std::lock_guard<std::mutex> l (lock);
        std::swap (current, previous);
    }
    // The old copy, unless a save still holds it, goes here, outside the lock.
}

bool HostStateSnapshot::isSaved (const juce::ValueTree& tree, const juce::Identifier& property) const
{
    // The meter and the stream texts change many times a second and are not saved; the parameters' values are
    // taken at each save.
    if (tree == root)
        return ! HostStateCodec::getTransientPropertyIds().contains (property);
    return ! (property == valueProperty && tree.hasType (paramType));
}

void HostStateSnapshot::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (isSaved (tree, property))
        refresh();
}
} // namespace KOV
