#pragma once

#include "state/StateIds.h"

#include <juce_data_structures/juce_data_structures.h>

namespace TestSupport
{
// A state tree as the processor leaves it for the networking objects.
inline juce::ValueTree makeTree (int httpPort = 0)
{
    juce::ValueTree tree { "MORVEX" };
    tree.setProperty (StateIds::DEVICE_NAME, "MORVEX", nullptr);
    if (httpPort > 0)
        tree.setProperty (StateIds::HTTP_PORT, httpPort, nullptr);
    tree.setProperty (StateIds::DEVICE_IP, "", nullptr);
    return tree;
}
} // namespace TestSupport
