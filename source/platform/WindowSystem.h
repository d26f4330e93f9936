#pragma once

#include <JuceHeader.h>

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
} // namespace Platform
