#pragma once

#include <juce_events/juce_events.h>

namespace KOV
{
/** The CLAP's message thread for the times the host's thread is not driving events (see ClapHostDrivenLoop).
    Unlike the framework's plug-in message thread, which looks for messages every millisecond, it sleeps in the
    framework's own poll on its descriptors (the message queue, the display connection) until one is ready.
    Shared through juce::SharedResourcePointer; made and stopped on the host's main thread. */
class ClapMessageThread : private juce::Thread
{
public:
    ClapMessageThread();
    ~ClapMessageThread() override;

    // Host main thread. start() returns once this thread has become the message thread; stop() once it has
    // ended (it blocks for the message being dispatched).
    void start();
    void stop();

private:
    void run() override;

    juce::WaitableEvent threadInitialised;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapMessageThread)
};
} // namespace KOV
