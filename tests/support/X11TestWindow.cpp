/*
 * Creates a top-level X window for an editor to embed in, with libX11 opened through dlopen and
 * every function looked up by name, so the test host does not link against X. The constructor
 * resolves what it needs, installs a process-wide error handler that ends the process, opens the
 * display, then creates, maps and flushes the window. If a symbol or the display is missing it
 * returns early and leaves window at 0. childCount and the destructor look their functions up
 * again from the same library handle, which stays loaded until the display is closed.
 */
#include "support/X11TestWindow.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace ClapTest
{
namespace
{
using OpenDisplay = void* (*) (const char*);
using CloseDisplay = int (*) (void*);
using DefaultRootWindow = unsigned long (*) (void*);
using CreateSimpleWindow = unsigned long (*) (void*, unsigned long, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long);
using WindowFn = int (*) (void*, unsigned long);
using DisplayFn = int (*) (void*);
using QueryTree = int (*) (void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned*);
using Free = int (*) (void*);
using Sync = int (*) (void*, int);
// Xlib's XErrorEvent, laid out as in <X11/Xlib.h>.
struct ErrorEvent
{
    int type;
    void* display;
    unsigned long resourceId;
    unsigned long serial;
    unsigned char errorCode, requestCode, minorCode;
};
using ErrorHandler = int (*) (void*, ErrorEvent*);
using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

// Like many hosts, this one ends on any X error: a plug-in must cause none, also on an X server without a
// window manager (bare Xvfb).
int exitOnXError (void*, ErrorEvent* event)
{
    std::fprintf (stderr, "X error %d (request %d.%d, value %lu): ending the host\n", (int) event->errorCode,
                  (int) event->requestCode, (int) event->minorCode, event->resourceId);
    std::fflush (stderr);
    // std::_Exit ends the process at once with status 3, running no destructors or atexit
    // handlers.
    std::_Exit (3);
}

template <typename Fn>
Fn symbol (void* library, const char* name)
{
    // A null library gives a null pointer for every name, so the callers' null checks also cover a
    // libX11 that could not be loaded.
    return library != nullptr ? reinterpret_cast<Fn> (dlsym (library, name)) : nullptr;
}
} // namespace

X11TestWindow::X11TestWindow (int width, int height)
{
    library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    auto open = symbol<OpenDisplay> (library, "XOpenDisplay");
    auto root = symbol<DefaultRootWindow> (library, "XDefaultRootWindow");
    auto create = symbol<CreateSimpleWindow> (library, "XCreateSimpleWindow");
    auto map = symbol<WindowFn> (library, "XMapWindow");
    auto sync = symbol<DisplayFn> (library, "XFlush");
    auto setErrorHandler = symbol<SetErrorHandler> (library, "XSetErrorHandler");
    // Each needed function must resolve; otherwise display and window stay unset and isValid()
    // reports false.
    if (open == nullptr || root == nullptr || create == nullptr || map == nullptr || sync == nullptr || setErrorHandler == nullptr)
        return;

    // Installed before the display is opened, so any X error on this connection, including one
    // from a request made here, ends the process.
    setErrorHandler (exitOnXError);

    display = open (nullptr);
    if (display == nullptr)
        return;

    // Border width, border pixel and background pixel are all 0; the window's top left is at (0,
    // 0) on the root.
    window = create (display, root (display), 0, 0, (unsigned) width, (unsigned) height, 0, 0, 0);
    map (display, window);
    // The looked-up function is XFlush: it sends the create and map requests to the server without
    // waiting for them to be handled.
    sync (display);
}

X11TestWindow::~X11TestWindow()
{
    if (display != nullptr)
    {
        // The window is destroyed before its display is closed, and both happen before dlclose,
        // while the Xlib code they call is still loaded.
        if (window != 0)
            if (auto destroy = symbol<WindowFn> (library, "XDestroyWindow"))
                destroy (display, window);
        if (auto close = symbol<CloseDisplay> (library, "XCloseDisplay"))
            close (display);
    }
    if (library != nullptr)
        dlclose (library);
}

int X11TestWindow::childCount() const
{
    auto query = symbol<QueryTree> (library, "XQueryTree");
    auto release = symbol<Free> (library, "XFree");
    auto sync = symbol<Sync> (library, "XSync");
    if (query == nullptr || release == nullptr || display == nullptr || window == 0)
        return -1;

    // XSync with discard 0 waits until the server has handled every request sent so far on this
    // connection, keeping queued events.
    if (sync != nullptr)
        sync (display, 0);

    unsigned long rootReturn = 0, parentReturn = 0;
    unsigned long* children = nullptr;
    unsigned count = 0;
    // XQueryTree returns 0 on failure, which becomes -1; otherwise count holds the number of
    // direct children.
    if (query (display, window, &rootReturn, &parentReturn, &children, &count) == 0)
        return -1;
    // The child list belongs to Xlib and is freed with XFree; only its length is kept.
    if (children != nullptr)
        release (children);
    return (int) count;
}
} // namespace ClapTest
