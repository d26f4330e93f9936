// The screen as scripts see it: the mapped top-level windows, the screen's size, and the real pointer.
//   x11_windows list                      one line per mapped top-level window, from the bottom of the stack:
//                                         id x y width height outer-x outer-y outer-width outer-height "title"
//   x11_windows screen                    width height
//   x11_windows drag <id> x y [dx dy]     presses the first button at (x, y) in the window, moves by (dx, dy) and
//                                         releases; fails when the point is off the screen
//   x11_windows photo <file>              writes what the whole screen shows as a binary PPM picture
#include "support/X11TestTools.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    X11TestTools::Connection x11;
    if (! x11.isOpen())
    {
        std::fprintf (stderr, "no X display\n");
        return 77;
    }
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "list")
    {
        for (const auto& w : x11.viewableTopLevelWindows())
            std::printf ("0x%lx %d %d %d %d %d %d %d %d \"%s\"\n", w.id, w.bounds.x, w.bounds.y, w.bounds.width,
                         w.bounds.height, w.outer.x, w.outer.y, w.outer.width, w.outer.height, w.name.c_str());
        return 0;
    }
    if (command == "screen")
    {
        const auto size = x11.screenSize();
        std::printf ("%d %d\n", size.width, size.height);
        return 0;
    }
    if (command == "drag" && (argc == 5 || argc == 7))
    {
        const auto window = std::strtoul (argv[2], nullptr, 0);
        const auto number = [&] (int i) { return argc > i ? std::atoi (argv[i]) : 0; };
        return x11.drag (window, number (3), number (4), number (5), number (6), [] {}) ? 0 : 1;
    }
    if (command == "photo" && argc == 3)
        return x11.writeScreenPicture (argv[2]) ? 0 : 1;
    std::fprintf (stderr, "usage: x11_windows list | screen | drag <window> <x> <y> [<dx> <dy>] | photo <file>\n");
    return 2;
}
