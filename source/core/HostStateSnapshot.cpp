#include "core/HostStateSnapshot.h"

#include "platform/MessageThreadCall.h"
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
    cancelPendingUpdate();
}

void HostStateSnapshot::save (juce::MemoryBlock& dest)
{
    if (mayActAsMessageThread())
        refreshIfPending();

    Saved saved;
    {
        const std::lock_guard<std::mutex> l (lock);
        saved = frozen ? *frozen : takeNow();
    }

    // The values as the parameter state itself writes them into its tree.
    auto state = saved.copy->state.createCopy();
    for (auto node : state)
    {
        if (! node.hasType (paramType))
            continue;
        const auto id = node[idProperty].toString();
        const auto it = std::find_if (parameters.begin(), parameters.end(), [&] (const auto& p) { return p.first == id; });
        if (it != parameters.end())
            node.setProperty (valueProperty, it->second->convertFrom0to1 (saved.values[(size_t) (it - parameters.begin())]), nullptr);
    }

    // The tree names the device being talked to, which is not the held one until it has been found and accepted
    // (after a restore, or while the user is asked about another unit): the block names the held device, as the
    // restore of this block will.
    if (saved.device.serial.isNotEmpty())
    {
        state.setProperty (StateIds::SERIAL, saved.device.serial, nullptr);
        state.setProperty (StateIds::DEVICE_IP, saved.device.ip, nullptr);
    }

    HostStateCodec::encode (state, dest);
    if (saved.copy->file)
        HostStateCodec::write (*saved.copy->file);
}

HostStateSnapshot::Saved HostStateSnapshot::takeNow() const
{
    Saved saved { current, {}, held.get() };
    saved.values.reserve (parameters.size());
    for (const auto& p : parameters)
        saved.values.push_back (p.second->getValue());
    return saved;
}

void HostStateSnapshot::beginChange()
{
    // The copy is current before it is frozen, where the tree can be read.
    if (mayActAsMessageThread())
        refreshIfPending();

    const std::lock_guard<std::mutex> l (lock);
    if (changesUnderWay++ == 0)
        frozen = takeNow();
}

void HostStateSnapshot::endChange()
{
    // The change's writes to the tree are in the copy before saves take the values of the moment again.
    if (mayActAsMessageThread())
        refreshIfPending();

    const std::lock_guard<std::mutex> l (lock);
    if (--changesUnderWay == 0)
        frozen.reset();
}

HostStateSnapshot::ScopedChange::ScopedChange (HostStateSnapshot* s) : snapshot (s)
{
    if (snapshot != nullptr)
        snapshot->beginChange();
}

HostStateSnapshot::ScopedChange::~ScopedChange()
{
    if (snapshot != nullptr)
        snapshot->endChange();
}

void HostStateSnapshot::refreshIfPending()
{
    if (isUpdatePending())
        refresh();
}

// Where the tree is read: the message thread, or a thread holding it.
void HostStateSnapshot::refresh (bool keepFile)
{
    if (! keepFile)
        cancelPendingUpdate();

    auto next = std::make_shared<Copy>();
    next->state = root.createCopy();
    HostStateCodec::stripForSaving (next->state);
    if (! keepFile)
        next->file = HostStateCodec::readDeviceSettings (root);

    std::shared_ptr<const Copy> previous;
    {
        const std::lock_guard<std::mutex> l (lock);
        if (keepFile)
            next->file = current->file;
        previous = std::move (current);
        current = std::move (next);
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

// Where the tree is written (the message thread), so that the copy is current before any later save on any thread.
void HostStateSnapshot::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (isSaved (tree, property))
        refresh (isUpdatePending());
}

void HostStateSnapshot::childrenChanged (const juce::ValueTree& parent)
{
    // The device list is rewritten whole, every entry removed and then each appended: the file follows once the
    // message thread is done with the rewrite.
    if (parent.hasType (StateIds::DEVICE_IP_LIST))
        triggerAsyncUpdate();
    refresh (isUpdatePending());
}
} // namespace KOV
