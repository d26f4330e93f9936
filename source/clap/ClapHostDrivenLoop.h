#pragma once

#include <JuceHeader.h>

namespace juce
{
class HostDrivenEventLoop;
}

namespace KOV
{
/** While alive, the calling (host main) thread is the framework's message thread and the background
    message thread is paused; pump() dispatches what is pending. Shared by all instances, like the
    framework's VST 2 wrapper does it on Linux. */
class ClapHostDrivenLoop
{
public:
    ClapHostDrivenLoop();
    ~ClapHostDrivenLoop();

    void pump();

private:
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> loop;

    JUCE_DECLARE_NON_COPYABLE (ClapHostDrivenLoop)
};
} // namespace KOV
