#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace KOV
{
// The framework's message thread of a VST 2 plug-in on Linux looks for work every millisecond whenever no host
// call drives events. While the instances hold this, it sleeps instead until a message, a display event or another
// of the framework's event sources is ready: a descriptor of ours, always ready while armed, makes the thread's
// look call us, and we wait there, handing each ready source to the framework's own callback for it, until the
// thread is asked to stop (the wrapper stops it for host calls that make the host's thread the message thread).
// When another thread dispatches events (the host's, while an editor is open), the descriptor is disarmed so that
// its loop ends; rearm(), called on the framework's thread again, arms it.
//
//     shared = Vst2MessageThreadSleep::getShared();    // each instance, in the VST 2 wrapper only
class Vst2MessageThreadSleep
{
public:
    // Message thread (or a host thread holding it). The process's one, made when none is alive; null when the
    // plug-in does not run in the framework's VST 2 wrapper on Linux.
    static std::shared_ptr<Vst2MessageThreadSleep> getShared();
    // Message thread (or a host thread holding it).
    ~Vst2MessageThreadSleep();

    // Message thread, now and then. On the framework's own message thread (the host has stopped driving events,
    // its editors closed), that thread sleeps in our wait again from its next look on; elsewhere nothing.
    void rearm();

private:
    struct Waiter;

    Vst2MessageThreadSleep();

    std::shared_ptr<Waiter> waiter;

    JUCE_DECLARE_NON_COPYABLE (Vst2MessageThreadSleep)
};
} // namespace KOV
