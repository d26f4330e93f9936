#pragma once

namespace ClapTest
{
// A plain top-level X11 window for the plug-in to embed its editor in, as a host's window would be.
// libX11 is loaded at run time so the test host needs no X development files; isValid() is false
// when there is no display.
class X11TestWindow
{
public:
    X11TestWindow (int width, int height);
    ~X11TestWindow();

    X11TestWindow (const X11TestWindow&) = delete;
    X11TestWindow& operator= (const X11TestWindow&) = delete;

    bool isValid() const noexcept { return window != 0; }
    unsigned long id() const noexcept { return window; }

    // Number of direct children of the window (the embedded editor shows up as one).
    int childCount() const;

private:
    void* library = nullptr;
    void* display = nullptr;
    unsigned long window = 0;
};
} // namespace ClapTest
