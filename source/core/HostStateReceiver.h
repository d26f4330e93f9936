#pragma once

#include <JuceHeader.h>

#include <functional>

namespace KOV
{
// A processor that can say whether it took a host's saved state. The framework's setStateInformation has no
// result, so a shell that must answer its host (the CLAP state extension) restores through this and reads
// nothing of the block itself: the processor's screening reader stays the only one.
class HostStateReceiver
{
public:
    virtual ~HostStateReceiver() = default;

    // Runs a restore's writes (apply) where and when they run: at once on the restoring thread, or later on the
    // message thread when that cannot be had in time. A shell puts around them what it must know of them (that
    // the parameter changes are its host's own). Called at most once per restore.
    using AroundApply = std::function<void (const std::function<void()>& apply)>;

    // True when the block was a saved state of this processor and was taken in; a refused block changes nothing.
    // From the return on the parameters hold the block's values, for a save and for a host that reads them, though
    // their listeners may hear of them later, when the writes run. The threads and blocking of setStateInformation.
    virtual bool restoreHostState (const void* data, int sizeInBytes, const AroundApply& around = {}) = 0;
};
} // namespace KOV
