#pragma once

// The host side of tests that embed a plug-in's editor in an X window and work it with the real pointer
// (XTest), as a user would. Xlib stays inside the library: its macros clash with the test frameworks.
// A Connection belongs to the thread that made it.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace X11TestTools
{
using WindowId = unsigned long;

struct Size
{
    int width = 0, height = 0;
    bool operator== (const Size& o) const { return width == o.width && height == o.height; }
    bool operator!= (const Size& o) const { return ! operator== (o); }
    friend std::ostream& operator<< (std::ostream& out, const Size& s) { return out << s.width << " x " << s.height; }
};

struct Rect
{
    int x = 0, y = 0, width = 0, height = 0;
    bool contains (const Rect& o) const
    {
        return o.x >= x && o.y >= y && o.x + o.width <= x + width && o.y + o.height <= y + height;
    }
    friend std::ostream& operator<< (std::ostream& out, const Rect& r)
    {
        return out << r.width << " x " << r.height << " at " << r.x << ", " << r.y;
    }
};

// A window a user sees on the screen: a mapped child of the root, or, where a window manager frames windows,
// the application's window inside that frame.
struct TopLevelWindow
{
    WindowId id = 0;     // the application's window
    std::string name;    // its title (WM_NAME), empty when it has none
    Rect bounds;         // the application's window, on the root
    Rect outer;          // the root's child: the frame, or the window itself where nothing frames it
    friend std::ostream& operator<< (std::ostream& out, const TopLevelWindow& w)
    {
        return out << "\"" << w.name << "\" " << w.bounds << " (outer " << w.outer << ")";
    }
};

// Makes any X error end the process, as many hosts do (for the whole process: Xlib has one handler).
void exitOnAnyXError();

// Repeats pump until done() holds or the time runs out; true when it held.
bool waitFor (const std::function<bool()>& done, const std::function<void()>& pump, int timeoutMs);

// The test's own connection to the X server of $DISPLAY.
class Connection
{
public:
    Connection();
    ~Connection();
    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }

    // A plain top-level window of the host, mapped (placed by the window manager, if one runs).
    WindowId createHostWindow (int width, int height);
    void destroyWindow (WindowId);
    void resizeWindow (WindowId, Size);
    // Asks for the window's top left at (x, y) on the root, as a host moving its window does (a window manager
    // may put it a little off that, by its frame).
    void moveWindow (WindowId, int x, int y);

    std::vector<WindowId> childrenOf (WindowId);
    Size sizeOf (WindowId);
    // Where the window's inside is on the screen, and its size.
    Rect boundsOnRoot (WindowId);
    bool isViewable (WindowId);

    // Every top-level window that is mapped now (every client's, the window manager's and override-redirect
    // ones such as menus), in stacking order from the bottom, read after the server has handled every request
    // made so far on this connection.
    std::vector<TopLevelWindow> viewableTopLevelWindows();
    Size screenSize();
    // What the screen shows now, row by row from the top left, each pixel 0xRRGGBB (empty when it cannot be read).
    std::vector<std::uint32_t> screenPixels();
    // Writes what the screen shows now as a binary PPM picture; false when it cannot be read or written.
    bool writeScreenPicture (const std::string& file);
    // The colour the screen shows at (x, y) on the root, as 0xRRGGBB, read after the server has handled every
    // request made so far on this connection; nothing when the point is off the screen.
    std::optional<unsigned> pixelOnScreen (int x, int y);
    // What the screen keeps of a window that covered this one and has gone: its picture (a fill of colour,
    // 0xRRGGBB, over the area) and the server's exposure event telling the window's owner to draw the area
    // again. Returns once the server has passed both on.
    void leaveClosedWindowsPicture (WindowId, Rect area, unsigned colour);

    // Presses the first button at (x, y) inside the window, moves by (dx, dy) in steps and releases, running
    // pump between the steps so that the window's owner sees every event. False without XTest or when the
    // point is off the screen.
    bool drag (WindowId, int x, int y, int dx, int dy, const std::function<void()>& pump);
    // Moves the pointer to (x, y) inside the window, as the mouse does (XTest). False without XTest or off the screen.
    bool movePointer (WindowId, int x, int y, const std::function<void()>& pump);

    // Types through the X server's keyboard (XTest), as a user's keys do: they go to the window that has the
    // input focus. typeText presses each character (ASCII, shifted where the keymap needs it); pressKey one key
    // by its keysym name ("Return", "Escape"). pump runs between the events. False without XTest or for a
    // character the keymap lacks (nothing is sent then).
    bool typeText (const std::string& text, const std::function<void()>& pump);
    bool pressKey (const std::string& keysymName, const std::function<void()>& pump);
    // Whether the keyboard focus is the window or one inside it.
    bool hasFocusWithin (WindowId);
    // The window that has the keyboard focus now (0: none, 1: whichever window is under the pointer), read after
    // the server has handled every request made so far on this connection. Names no window, so it never fails
    // for one that is going away.
    WindowId focusWindow();
    WindowId rootWindow();

private:
    void* display = nullptr;
};
} // namespace X11TestTools
