/*
 * Drives and inspects an X server for GUI tests through Xlib and the XTest extension. A Connection
 * opens the default display and creates, moves and resizes windows. It lists viewable top-level
 * windows by finding the client window inside any window-manager frame, reads screen pixels and
 * can write them out as a binary PPM. It also fakes pointer drags and key presses, following each
 * fake event with settle, which syncs with the server and then calls the caller's pump so the
 * window's owner handles the event before the next one.
 */
#include "support/X11TestTools.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace X11TestTools
{
namespace
{
// Connection keeps the display untyped, and each method turns it back into a Display* here.
Display* asDisplay (void* d)
{
    return static_cast<Display*> (d);
}

// Prints the error text, the major and minor request codes and the resource id, then ends the
// process with status 3 through _Exit, which skips atexit handlers and static destructors.
int exitOnXError (Display* display, XErrorEvent* event)
{
    char text[128] {};
    XGetErrorText (display, event->error_code, text, sizeof (text));
    std::fprintf (stderr, "X error: %s (request %d.%d, value %lu): ending the host\n", text,
                  (int) event->request_code, (int) event->minor_code, event->resourceid);
    std::fflush (stderr);
    std::_Exit (3);
}

// WM_NAME in whatever encoding the application chose.
std::string titleOf (Display* d, ::Window w)
{
    XTextProperty property {};
    if (XGetWMName (d, w, &property) == 0 || property.value == nullptr)
        return {};
    std::string title;
    char** list = nullptr;
    int count = 0;
    // A negative result is a failure. Success or a positive count of unconvertible characters
    // still yields a list, of which only the first string is kept.
    if (Xutf8TextPropertyToTextList (d, &property, &list, &count) >= Success && list != nullptr)
    {
        if (count > 0)
            title = list[0];
        XFreeStringList (list);
    }
    XFree (property.value);
    return title;
}

// The window of the application in a root's child: the child itself, or, when a window manager framed it, the
// window below it that carries WM_STATE (set by the manager on every window it manages) or else a title.
::Window clientWindowIn (Display* d, ::Window topLevel)
{
    const auto wmState = XInternAtom (d, "WM_STATE", False);
    // Asking for zero length of the property still reports its type, which is None exactly when
    // the window lacks WM_STATE.
    const auto hasState = [&] (::Window w)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const auto ok = XGetWindowProperty (d, w, wmState, 0, 0, False, AnyPropertyType, &type, &format, &count,
                                            &after, &data) == Success;
        if (data != nullptr)
            XFree (data);
        return ok && type != None;
    };
    const auto hasName = [&] (::Window w) { return ! titleOf (d, w).empty(); };
    // The lambda passes itself in order to recurse. With depth 3, the top level and up to three
    // levels of descendants are tested, and the first match in child order wins.
    const auto search = [&] (auto& self, ::Window w, int depth, const auto& test) -> ::Window
    {
        if (test (w))
            return w;
        if (depth == 0)
            return 0;
        ::Window root {}, parent {};
        ::Window* children = nullptr;
        unsigned count = 0;
        ::Window found = 0;
        if (XQueryTree (d, w, &root, &parent, &children, &count) != 0 && children != nullptr)
        {
            for (unsigned i = 0; i < count && found == 0; ++i)
                found = self (self, children[i], depth - 1, test);
            XFree (children);
        }
        return found;
    };
    // A window with WM_STATE anywhere in reach wins over any titled window. When neither is found,
    // the top level itself is taken.
    if (const auto managed = search (search, topLevel, 3, hasState))
        return managed;
    if (const auto titled = search (search, topLevel, 3, hasName))
        return titled;
    return topLevel;
}

// The window's inside on the root; withBorder widens it by its X border (the frame some managers draw).
Rect rectOnRoot (Display* d, ::Window w, const XWindowAttributes& a, bool withBorder)
{
    int x = 0, y = 0;
    ::Window child {};
    XTranslateCoordinates (d, w, a.root, 0, 0, &x, &y, &child);
    // The border lies outside the translated origin, so widening moves the corner out by b and
    // grows each side by 2b. For example, 100x50 at (10,20) with border 2 becomes 104x54 at
    // (8,18).
    const auto b = withBorder ? a.border_width : 0;
    return { x - b, y - b, a.width + 2 * b, a.height + 2 * b };
}
// The screen's pixels in area, row by row from its top left, each 0xRRGGBB, read after the server has handled every
// request made so far; empty when they cannot be read.
std::vector<std::uint32_t> readScreen (Display* d, Rect area)
{
    XSync (d, False);
    std::vector<std::uint32_t> pixels;
    auto* image = XGetImage (d, DefaultRootWindow (d), area.x, area.y, (unsigned) area.width, (unsigned) area.height,
                             AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;

    // Each channel's mask gives its place in the pixel; scaled to 8 bits.
    const auto channel = [] (unsigned long pixel, unsigned long mask) -> std::uint32_t
    {
        if (mask == 0)
            return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        // For mask 0xff00 the shift is 8 and max is 0xff, so values pass unchanged. For a 5-bit
        // field max is 31, so 31 maps to 255 and 16 to 131.
        const auto max = mask >> shift;
        return (std::uint32_t) (((pixel & mask) >> shift) * 255 / max);
    };
    pixels.reserve ((size_t) area.width * (size_t) area.height);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
        {
            const auto p = XGetPixel (image, x, y);
            // Red goes into bits 16 to 23, green into 8 to 15 and blue into 0 to 7, whatever the
            // server's own pixel layout.
            pixels.push_back ((channel (p, image->red_mask) << 16) | (channel (p, image->green_mask) << 8)
                              | channel (p, image->blue_mask));
        }
    XDestroyImage (image);
    return pixels;
}

bool hasXTest (Display* d)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Every fake input needs this extension; without it the callers send nothing and return false.
    return XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor) != 0;
}

// Lets the window's owner see what was sent before the next event.
void settle (Display* d, const std::function<void()>& pump)
{
    XSync (d, False);
    // Ten rounds of pump with 5 ms sleeps give the owner about 50 ms after the sync to react.
    for (int i = 0; i < 10; ++i)
    {
        pump();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

// The point inside the window on the root, if it is on the screen.
bool pointOnRoot (Display* d, ::Window window, int x, int y, int& rootX, int& rootY)
{
    const auto screen = DefaultScreen (d);
    ::Window child {};
    XTranslateCoordinates (d, window, RootWindow (d, screen), x, y, &rootX, &rootY, &child);
    // Only the default screen's bounds are checked, so a point in a part of the window that lies
    // off screen is refused.
    return rootX >= 0 && rootY >= 0 && rootX < DisplayWidth (d, screen) && rootY < DisplayHeight (d, screen);
}

// Moves the pointer to (x, y) on the root as the mouse does (XTest). Where that stops short of the point (Xephyr
// keeps XTest's pointer on its first screen when Xinerama joins several), the pointer is warped there, which the
// server reports to the windows as the same motion.
void movePointerTo (Display* d, int x, int y)
{
    XTestFakeMotionEvent (d, DefaultScreen (d), x, y, CurrentTime);
    ::Window root {}, child {};
    int atX = 0, atY = 0, inX = 0, inY = 0;
    unsigned buttons = 0;
    XQueryPointer (d, DefaultRootWindow (d), &root, &child, &atX, &atY, &inX, &inY, &buttons);
    if (atX != x || atY != y)
        XWarpPointer (d, None, DefaultRootWindow (d), 0, 0, 0, 0, x, y);
}

struct Key
{
    KeyCode code = 0;
    bool shifted = false;
};

Key keyFor (Display* d, KeySym symbol)
{
    Key key { XKeysymToKeycode (d, symbol), false };
    if (key.code != 0)
        key.shifted = XkbKeycodeToKeysym (d, key.code, 0, 0) != symbol && XkbKeycodeToKeysym (d, key.code, 0, 1) == symbol;
    return key;
}

void press (Display* d, Key key, const std::function<void()>& pump)
{
    const auto shift = XKeysymToKeycode (d, XK_Shift_L);
    if (key.shifted)
        XTestFakeKeyEvent (d, shift, True, CurrentTime);
    XTestFakeKeyEvent (d, key.code, True, CurrentTime);
    // Settling between press and release, and again after release, lets the owner see each as its
    // own event before the next key.
    settle (d, pump);
    XTestFakeKeyEvent (d, key.code, False, CurrentTime);
    if (key.shifted)
        XTestFakeKeyEvent (d, shift, False, CurrentTime);
    settle (d, pump);
}
} // namespace

void exitOnAnyXError()
{
    // The handler is global to Xlib in this process, so any X error on any display from now on
    // ends the program.
    XSetErrorHandler (exitOnXError);
}

bool waitFor (const std::function<bool()>& done, const std::function<void()>& pump, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    // Unlike TestSupport::waitFor, this runs pump between checks. After the deadline it checks
    // once more, so a condition that became true during the last pump still counts.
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
    // Flushing sends the request without waiting for the server, so a caller that needs the new
    // size must wait for it, for instance with waitFor.
    XFlush (asDisplay (display));
}

void Connection::moveWindow (WindowId window, int x, int y)
{
    XMoveWindow (asDisplay (display), window, x, y);
    XFlush (asDisplay (display));
}

std::vector<WindowId> Connection::childrenOf (WindowId window)
{
    auto* d = asDisplay (display);
    // Syncing first makes windows created or destroyed by requests already sent on this connection
    // show up in the list.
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
    // Window 0 gets an empty size without asking the server, and a failed query also gives one.
    if (window == 0 || XGetWindowAttributes (asDisplay (display), window, &attributes) == 0)
        return {};
    return { attributes.width, attributes.height };
}

Rect Connection::boundsOnRoot (WindowId window)
{
    XWindowAttributes attributes {};
    if (window == 0 || XGetWindowAttributes (asDisplay (display), window, &attributes) == 0)
        return {};
    return rectOnRoot (asDisplay (display), window, attributes, false);
}

bool Connection::isViewable (WindowId window)
{
    XWindowAttributes attributes {};
    return window != 0 && XGetWindowAttributes (asDisplay (display), window, &attributes) != 0
        && attributes.map_state == IsViewable;
}

std::vector<TopLevelWindow> Connection::viewableTopLevelWindows()
{
    auto* d = asDisplay (display);
    XSync (d, False);
    std::vector<TopLevelWindow> result;
    for (const auto topLevel : childrenOf (DefaultRootWindow (d)))
    {
        XWindowAttributes outer {};
        if (XGetWindowAttributes (d, topLevel, &outer) == 0 || outer.map_state != IsViewable)
            continue;
        TopLevelWindow window;
        // outer includes the X border of the root's child, which may be a manager's frame, while
        // bounds is the inside of the client window found in it.
        window.outer = rectOnRoot (d, topLevel, outer, true);
        window.id = clientWindowIn (d, topLevel);
        XWindowAttributes inner {};
        if (XGetWindowAttributes (d, window.id, &inner) == 0)
            continue; // gone meanwhile
        window.bounds = rectOnRoot (d, window.id, inner, false);
        window.name = titleOf (d, window.id);
        result.push_back (window);
    }
    return result;
}

Size Connection::screenSize()
{
    auto* d = asDisplay (display);
    const auto screen = DefaultScreen (d);
    return { DisplayWidth (d, screen), DisplayHeight (d, screen) };
}

std::vector<std::uint32_t> Connection::screenPixels()
{
    const auto size = screenSize();
    return readScreen (asDisplay (display), { 0, 0, size.width, size.height });
}

bool Connection::writeScreenPicture (const std::string& file)
{
    const auto size = screenSize();
    const auto pixels = screenPixels();
    // A failed read gives an empty vector, which fails this size check, so no file is opened.
    if (pixels.size() != (size_t) size.width * (size_t) size.height)
        return false;
    auto* out = std::fopen (file.c_str(), "wb");
    if (out == nullptr)
        return false;
    // Binary PPM: a header with width, height and maximum 255, then three bytes per pixel (red,
    // green, blue), row by row.
    std::fprintf (out, "P6\n%d %d\n255\n", size.width, size.height);
    std::vector<unsigned char> row;
    for (int y = 0; y < size.height; ++y)
    {
        row.clear();
        for (int x = 0; x < size.width; ++x)
        {
            const auto p = pixels[(size_t) y * (size_t) size.width + (size_t) x];
            row.insert (row.end(), { (unsigned char) (p >> 16), (unsigned char) (p >> 8), (unsigned char) p });
        }
        std::fwrite (row.data(), 1, row.size(), out);
    }
    // fclose reports buffered write errors, so its result decides success.
    return std::fclose (out) == 0;
}

std::optional<unsigned> Connection::pixelOnScreen (int x, int y)
{
    const auto size = screenSize();
    if (x < 0 || y < 0 || x >= size.width || y >= size.height)
        return std::nullopt;
    const auto pixels = readScreen (asDisplay (display), { x, y, 1, 1 });
    if (pixels.empty())
        return std::nullopt;
    return pixels.front();
}

void Connection::leaveClosedWindowsPicture (WindowId window, Rect area, unsigned colour)
{
    auto* d = asDisplay (display);
    // After painting, a synthetic Expose for the same area is sent, so that an owner that still
    // handles exposure redraws over the colour.
    auto* gc = XCreateGC (d, window, 0, nullptr);
    XSetForeground (d, gc, colour);
    XFillRectangle (d, window, gc, area.x, area.y, (unsigned) area.width, (unsigned) area.height);
    XFreeGC (d, gc);

    XEvent event {};
    event.xexpose.type = Expose;
    event.xexpose.display = d;
    event.xexpose.window = window;
    event.xexpose.x = area.x;
    event.xexpose.y = area.y;
    event.xexpose.width = area.width;
    event.xexpose.height = area.height;
    XSendEvent (d, window, False, ExposureMask, &event);
    XSync (d, False);
}

bool Connection::drag (WindowId window, int x, int y, int dx, int dy, const std::function<void()>& pump)
{
    auto* d = asDisplay (display);
    int rootX = 0, rootY = 0;
    if (! hasXTest (d) || ! pointOnRoot (d, window, x, y, rootX, rootY))
        return false;

    movePointerTo (d, rootX, rootY);
    settle (d, pump);
    // Button 1 goes down only after the pointer has settled on the start, so the press lands where
    // the drag begins.
    XTestFakeButtonEvent (d, 1, True, CurrentTime);
    settle (d, pump);
    // Each step moves to dx*i/8 and dy*i/8 past the start, with integer division toward zero. With
    // dx 80 the pointer passes 10, 20 and so on up to 80, and the last step always lands exactly
    // on the end.
    constexpr int steps = 8;
    for (int i = 1; i <= steps; ++i)
    {
        movePointerTo (d, rootX + dx * i / steps, rootY + dy * i / steps);
        settle (d, pump);
    }
    XTestFakeButtonEvent (d, 1, False, CurrentTime);
    settle (d, pump);
    return true;
}

bool Connection::movePointer (WindowId window, int x, int y, const std::function<void()>& pump)
{
    auto* d = asDisplay (display);
    int rootX = 0, rootY = 0;
    if (! hasXTest (d) || ! pointOnRoot (d, window, x, y, rootX, rootY))
        return false;
    movePointerTo (d, rootX, rootY);
    settle (d, pump);
    return true;
}

bool Connection::typeText (const std::string& text, const std::function<void()>& pump)
{
    auto* d = asDisplay (display);
    if (! hasXTest (d))
        return false;
    // All keys are looked up before any is pressed. Text with a character outside printable ASCII,
    // or with no key on the keyboard, therefore sends nothing and returns false.
    std::vector<Key> keys;
    for (const auto c : text)
    {
        // The keysyms of printable ASCII are the characters themselves.
        const auto key = keyFor (d, (KeySym) (unsigned char) c);
        if (key.code == 0 || c < 0x20 || c > 0x7e)
            return false;
        keys.push_back (key);
    }
    for (const auto& key : keys)
        press (d, key, pump);
    return true;
}

bool Connection::pressKey (const std::string& keysymName, const std::function<void()>& pump)
{
    auto* d = asDisplay (display);
    // keysymName is an X keysym name such as "Return". An unknown name gives NoSymbol and
    // therefore no key.
    const auto symbol = XStringToKeysym (keysymName.c_str());
    const auto key = symbol != NoSymbol ? keyFor (d, symbol) : Key {};
    if (! hasXTest (d) || key.code == 0)
        return false;
    press (d, key, pump);
    return true;
}

WindowId Connection::focusWindow()
{
    auto* d = asDisplay (display);
    XSync (d, False);
    ::Window focus {};
    int revert = 0;
    XGetInputFocus (d, &focus, &revert);
    return focus;
}

WindowId Connection::rootWindow()
{
    return DefaultRootWindow (asDisplay (display));
}

bool Connection::hasFocusWithin (WindowId window)
{
    // Down from the window, never up from the focus: the focus may rest on a window that is going away (a window
    // manager's frame of a window that has closed), and a query naming it is an X error, which ends this program.
    const auto focus = focusWindow();
    const auto contains = [this, focus] (auto& self, WindowId w) -> bool
    {
        if (w == focus)
            return true;
        for (const auto child : childrenOf (w))
            if (self (self, child))
                return true;
        return false;
    };
    // None and PointerRoot are special focus values, not windows, and count as outside any window.
    return focus != None && focus != PointerRoot && contains (contains, window);
}
} // namespace X11TestTools
