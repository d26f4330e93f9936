#pragma once

#include <juce_events/juce_events.h>

namespace KOV
{
class ClapMessageThread;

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
    // One pause for all the loops alive at a time: the thread comes back when the last one goes.
    struct Pause
    {
        Pause();
        ~Pause();
        juce::SharedResourcePointer<ClapMessageThread> messageThread;
    };
    juce::SharedResourcePointer<Pause> pause;

    JUCE_DECLARE_NON_COPYABLE (ClapHostDrivenLoop)
};
} // namespace KOV
