// Reaching the framework's X11 connection needs its X11 declarations, only in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/WindowSystem.h"

#include <poll.h>

namespace Platform
{
bool prepareWindowSystem()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem->getDisplay();
    if (display == nullptr)
        return false;

    using Atoms = juce::XWindowSystemUtilities::Atoms;
    // The framework reads these once, when it opens its display (long before any editor), and names them in
    // every new window's WM_PROTOCOLS property and in its WM_STATE query: None there is the BadAtom.
    // The object is the framework's own mutable singleton; only its view through getAtoms() is const.
    auto& atoms = const_cast<Atoms&> (windowSystem->getAtoms());
    struct Needed
    {
        ::Atom& slot;
        const char* name;
    };
    const Needed needed[] = { { atoms.protocols, "WM_PROTOCOLS" },
                              { atoms.protocolList[Atoms::TAKE_FOCUS], "WM_TAKE_FOCUS" },
                              { atoms.protocolList[Atoms::DELETE_WINDOW], "WM_DELETE_WINDOW" },
                              { atoms.state, "WM_STATE" } };

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    for (const auto& atom : needed)
        if (atom.slot == None)
            atom.slot = Atoms::getCreating (display, atom.name);
#endif
    return true;
}

QueuedEventsWatch::QueuedEventsWatch (juce::Component& c)
    : component (c), frames (&c, [this] { check(); })
{
    JUCE_ASSERT_MESSAGE_THREAD
}

void QueuedEventsWatch::check()
{
#if JUCE_LINUX || JUCE_BSD
    auto* peer = component.getPeer();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (peer == nullptr || display == nullptr)
        return;

    // The framework loads Xlib at run time: its calls go through the framework's table of Xlib's functions.
    auto* x = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    if (x->xEventsQueued (display, QueuedAlready) == 0)
        return;

    // Bytes to read: the framework's reader runs next anyway.
    pollfd connection { x->xConnectionNumber (display), POLLIN, 0 };
    if (::poll (&connection, 1, 0) != 0)
        return;

    // A client message of a type no window of the framework's knows: its reader passes over it.
    static const auto wake = juce::XWindowSystemUtilities::Atoms::getCreating (display, "_MORVEX_READ_QUEUED_EVENTS");
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (::Window) peer->getNativeHandle();
    event.xclient.message_type = wake;
    event.xclient.format = 32;
    x->xSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    x->xFlush (display);
#endif
}
} // namespace Platform
