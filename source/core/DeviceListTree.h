#pragma once

#include "core/StateIds.h"

namespace KOV
{
// Rebuilds the root's first DEVICE_IP_LIST (made when missing) from (ip, serial) pairs, in their order.
// Returns the list node. Call on the thread that owns the tree (the message thread).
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
} // namespace KOV
