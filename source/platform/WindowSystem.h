#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Our own layer over the X server for the framework's windows.
namespace Platform
{
/** Makes the X server ready for the framework's windows, with or without a window manager.

    Without a window manager the server lacks a few window-manager atoms; the framework looks them up once
    (only if they exist) and then names the missing ones in requests, which the server rejects with BadAtom;
    a host whose X error handler exits then ends. This creates those atoms on the framework's display and
    hands them to the framework. Call it before the framework creates a window or embeds one in a host's
    window (editor creation, our own top-level windows). Cheap once done.

    Message thread, or a thread holding the message manager's lock; makes a few round trips to the X server
    the first time. Returns false when there is no X display to put windows on. */
bool prepareWindowSystem();

/** Keeps X events from waiting unread in the framework's queue while a window of ours is on the screen.

    The framework reads the server's events only when its connection has bytes to read. Its own requests that
    wait for a reply (the pointer's position, a sync after a window closes, the check for finished paints) read
    whatever events came before that reply into its queue, where they stay until more bytes arrive: an exposure
    among them leaves the picture of a window that closed over ours on the screen until the user moves
    something. At each frame of the component's window (the framework's own frame timer, which runs anyway),
    this looks at the queue; when events wait there with nothing left to read, it has the server send that
    window one event that means nothing, and the framework's reader then takes them all.

    Build, use and destroy it on the message thread; the component must outlive it. */
class QueuedEventsWatch
{
public:
    explicit QueuedEventsWatch (juce::Component& component);

private:
    void check();

    juce::Component& component;
    juce::VBlankAttachment frames;

    JUCE_DECLARE_NON_COPYABLE (QueuedEventsWatch)
};
} // namespace Platform
