#pragma once

#include "state/StateIds.h"

#include <juce_data_structures/juce_data_structures.h>

// Small writes of the state tree that several places make the same way. Call them on the thread that owns
// the tree (the message thread).
namespace KOV
{
// Rebuilds the root's first DEVICE_IP_LIST (made when missing) from (ip, serial) pairs, in their order.
// Returns the list node.
template <typename Pairs>
juce::ValueTree writeDeviceList (juce::ValueTree root, const Pairs& pairs)
{
    auto node = root.getChildWithName (StateIds::DEVICE_IP_LIST);
    if (! node.isValid())
    {
        node = juce::ValueTree (StateIds::DEVICE_IP_LIST);
        root.appendChild (node, nullptr);
    }

    node.removeAllChildren (nullptr);
    for (const auto& [ip, serial] : pairs)
    {
        juce::ValueTree entry (StateIds::DEVICE_IP);
        entry.setProperty (StateIds::DEVICE_IP, ip, nullptr);
        entry.setProperty (StateIds::SERIAL, serial, nullptr);
        node.appendChild (entry, nullptr);
    }
    return node;
}

// Whether a search for a device follows the clearing.
enum class SearchAfterClear
{
    no,  // the search flag goes down after the target is cleared
    yes  // the search flag goes up before the target is cleared, so listeners see the search first
};

// Forgets the device: DEVICE_IP empty, DEVICE_PORT 0, CONNECTION false, and DEVICE_FINDER_SEARCHING set as
// given, in the order listeners have always seen these writes.
inline void clearDeviceTarget (juce::ValueTree root, SearchAfterClear search)
{
    if (search == SearchAfterClear::yes)
        root.setProperty (StateIds::DEVICE_FINDER_SEARCHING, true, nullptr);
    root.setProperty (StateIds::DEVICE_IP, "", nullptr);
    root.setProperty (StateIds::DEVICE_PORT, 0, nullptr);
    root.setProperty (StateIds::CONNECTION, false, nullptr);
    if (search == SearchAfterClear::no)
        root.setProperty (StateIds::DEVICE_FINDER_SEARCHING, false, nullptr);
}
} // namespace KOV
