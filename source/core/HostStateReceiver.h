#pragma once

#include <JuceHeader.h>

namespace KOV
{
// A processor that can say whether it took a host's saved state. The framework's setStateInformation has no
// result, so a shell that must answer its host (the CLAP state extension) restores through this and reads
// nothing of the block itself: the processor's screening reader stays the only one.
class HostStateReceiver
{
public:
    virtual ~HostStateReceiver() = default;

    // True when the block was a saved state of this processor and was taken in; a refused block changes nothing.
    // The threads and blocking of setStateInformation.
    virtual bool restoreHostState (const void* data, int sizeInBytes) = 0;
};
} // namespace KOV
