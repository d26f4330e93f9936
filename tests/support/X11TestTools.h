#pragma once

// The host side of tests that embed a plug-in's editor in an X window and work it with the real pointer
// (XTest), as a user would. Xlib stays inside the library: its macros clash with the test frameworks.
// A Connection belongs to the thread that made it.
#include <functional>
#include <ostream>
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

    std::vector<WindowId> childrenOf (WindowId);
    Size sizeOf (WindowId);
    bool isViewable (WindowId);

    // Presses the first button at (x, y) inside the window, moves by (dx, dy) in steps and releases, running
    // pump between the steps so that the window's owner sees every event. False without XTest or when the
    // point is off the screen.
    bool drag (WindowId, int x, int y, int dx, int dy, const std::function<void()>& pump);

private:
    void* display = nullptr;
};
} // namespace X11TestTools
