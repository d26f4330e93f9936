#include "support/X11TestTools.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace X11TestTools
{
namespace
{
Display* asDisplay (void* d)
{
    return static_cast<Display*> (d);
}

int exitOnXError (Display* display, XErrorEvent* event)
{
    char text[128] {};
    XGetErrorText (display, event->error_code, text, sizeof (text));
    std::fprintf (stderr, "X error: %s (request %d.%d, value %lu): ending the host\n", text,
                  (int) event->request_code, (int) event->minor_code, event->resourceid);
    std::fflush (stderr);
    std::_Exit (3);
}
} // namespace

void exitOnAnyXError()
{
    XSetErrorHandler (exitOnXError);
}

bool waitFor (const std::function<bool()>& done, const std::function<void()>& pump, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! done())
    {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        pump();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

Connection::Connection() : display (XOpenDisplay (nullptr)) {}

Connection::~Connection()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

WindowId Connection::createHostWindow (int width, int height)
{
    auto* d = asDisplay (display);
    const auto screen = DefaultScreen (d);
    const auto window = XCreateSimpleWindow (d, RootWindow (d, screen), 0, 0, (unsigned) width, (unsigned) height, 0,
                                             BlackPixel (d, screen), BlackPixel (d, screen));
    XStoreName (d, window, "test host");
    // In the top left corner, where a window manager would otherwise put it under the pointer, partly off
    // the screen.
    XSizeHints hints {};
    hints.flags = USPosition | PPosition;
    XSetWMNormalHints (d, window, &hints);
    XMapWindow (d, window);
    XSync (d, False);
    return window;
}

void Connection::destroyWindow (WindowId window)
{
    XDestroyWindow (asDisplay (display), window);
    XSync (asDisplay (display), False);
}

void Connection::resizeWindow (WindowId window, Size size)
{
    XResizeWindow (asDisplay (display), window, (unsigned) size.width, (unsigned) size.height);
    XFlush (asDisplay (display));
}

std::vector<WindowId> Connection::childrenOf (WindowId window)
{
    auto* d = asDisplay (display);
    XSync (d, False);
    ::Window root {}, parent {};
    ::Window* children = nullptr;
    unsigned count = 0;
    std::vector<WindowId> result;
    if (XQueryTree (d, window, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        result.assign (children, children + count);
        XFree (children);
    }
    return result;
}

Size Connection::sizeOf (WindowId window)
{
    XWindowAttributes attributes {};
    if (window == 0 || XGetWindowAttributes (asDisplay (display), window, &attributes) == 0)
        return {};
    return { attributes.width, attributes.height };
}

bool Connection::isViewable (WindowId window)
{
    XWindowAttributes attributes {};
    return window != 0 && XGetWindowAttributes (asDisplay (display), window, &attributes) != 0
        && attributes.map_state == IsViewable;
}

bool Connection::drag (WindowId window, int x, int y, int dx, int dy, const std::function<void()>& pump)
{
    auto* d = asDisplay (display);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (! XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor))
        return false;

    const auto screen = DefaultScreen (d);
    ::Window child {};
    int rootX = 0, rootY = 0;
    XTranslateCoordinates (d, window, RootWindow (d, screen), x, y, &rootX, &rootY, &child);
    if (rootX < 0 || rootY < 0 || rootX >= DisplayWidth (d, screen) || rootY >= DisplayHeight (d, screen))
        return false;

    const auto settle = [&]
    {
        XSync (d, False);
        for (int i = 0; i < 10; ++i)
        {
            pump();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    };

    XTestFakeMotionEvent (d, screen, rootX, rootY, CurrentTime);
    settle();
    XTestFakeButtonEvent (d, 1, True, CurrentTime);
    settle();
    constexpr int steps = 8;
    for (int i = 1; i <= steps; ++i)
    {
        XTestFakeMotionEvent (d, screen, rootX + dx * i / steps, rootY + dy * i / steps, CurrentTime);
        settle();
    }
    XTestFakeButtonEvent (d, 1, False, CurrentTime);
    settle();
    return true;
}
} // namespace X11TestTools
