#pragma once

#include <juce_core/juce_core.h>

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

    // Runs the news of a restore's parameter values to the processor's listeners (apply), on the restoring thread
    // before the restore returns. A shell puts around it what it must know of those changes (that they are its
    // host's own). Called at most once per restore: not for a restore that a later one has overtaken.
    using AroundApply = std::function<void (const std::function<void()>& apply)>;

    // True when the block was a saved state of this processor and was taken in; a refused block changes nothing.
    // From the return on the parameters hold the block's values, for a save and for a host that reads them, and
    // their listeners have heard of them; what the restore writes into the state tree may follow later, on the
    // message thread, and sets no parameter. The threads and blocking of setStateInformation.
    virtual bool restoreHostState (const void* data, int sizeInBytes, const AroundApply& around = {}) = 0;
};
} // namespace KOV
