// The plug-in's editor in a plain 2.x host: the host loads the .so itself, gives effEditOpen an X window of
// its own and runs the editor with effEditIdle, as Linux hosts do. No framework window on the host side:
// whatever X requests reach the server for the editor are the plug-in's.
#include <gtest/gtest.h>

#include <pluginterfaces/vst2.x/aeffectx.h>

#include "support/X11TestTools.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <utility>
#include <vector>

namespace
{
using X11TestTools::Size;

// The product's editor: 2587:510, at least 646 x 127.
constexpr int aspectWidth = 2587, aspectHeight = 510;
constexpr Size minimumSize { 646, 127 };

bool onTheAspectRatio (Size s)
{
    // Either side may be the one rounded.
    const auto exactHeight = (double) s.width * aspectHeight / aspectWidth;
    const auto exactWidth = (double) s.height * aspectWidth / aspectHeight;
    return std::abs (s.height - exactHeight) < 1.0 || std::abs (s.width - exactWidth) < 1.0;
}

class PlainHost
{
public:
    PlainHost()
    {
        current = this;
        library = dlopen (MORVEX_VST2_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        using Main = AEffect* (*) (audioMasterCallback);
        if (auto entry = reinterpret_cast<Main> (dlsym (library, "VSTPluginMain")))
            effect = entry (reinterpret_cast<audioMasterCallback> (&PlainHost::audioMaster));
        if (effect != nullptr)
        {
            dispatch (effOpen);
            dispatch (effSetSampleRate, 0, 0, nullptr, 48000.0f);
            dispatch (effSetBlockSize, 0, 512);
        }
    }

    ~PlainHost()
    {
        if (effect != nullptr)
            dispatch (effClose);
        if (library != nullptr)
            dlclose (library);
        current = nullptr;
    }

    bool loaded() const noexcept { return effect != nullptr; }

    VstIntPtr dispatch (int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    Size editorRect()
    {
        ERect* rect = nullptr;
        if (dispatch (effEditGetRect, 0, 0, &rect) == 0 || rect == nullptr)
            return {};
        return { rect->right - rect->left, rect->bottom - rect->top };
    }

    void idle() { dispatch (effEditIdle); }

    // What the plug-in asked of its host window, in order.
    std::vector<Size> sizeRequests;
    X11TestTools::WindowId hostWindow = 0;
    X11TestTools::Connection* x11 = nullptr;

private:
    static VstIntPtr audioMaster (AEffect*, int opcode, int index, VstIntPtr value, void* ptr, float)
    {
        switch (opcode)
        {
            case audioMasterVersion: return 2400;
            case audioMasterCanDo: return ptr != nullptr && std::strcmp ((const char*) ptr, "sizeWindow") == 0 ? 1 : 0;
            case audioMasterSizeWindow:
                if (current == nullptr)
                    return 0;
                current->sizeRequests.push_back ({ index, (int) value });
                if (current->x11 != nullptr && current->hostWindow != 0)
                    current->x11->resizeWindow (current->hostWindow, { index, (int) value });
                return 1;
            case audioMasterGetSampleRate: return 48000;
            case audioMasterGetBlockSize: return 512;
            default: return 0;
        }
    }

    static inline PlainHost* current = nullptr;
    void* library = nullptr;
    AEffect* effect = nullptr;
};

// The editor opens at the scale stored in the user's settings (in the XDG configuration folder): one that fits on
// the test screen, whatever an earlier run left there.
void storeEditorScale (const char* scale)
{
    const char* config = std::getenv ("XDG_CONFIG_HOME");
    const char* home = std::getenv ("HOME");
    ASSERT_TRUE (config != nullptr || home != nullptr);
    const auto folder = (config != nullptr ? std::filesystem::path (config) : std::filesystem::path (home) / ".config")
                        / "MORVEX";
    std::filesystem::create_directories (folder);
    std::ofstream (folder / "MORVEX.settings", std::ios::trunc)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"scaleFactor\" val=\""
        << scale << "\"/>\n</PROPERTIES>\n";
}

class Vst2Editor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        storeEditorScale ("0.4");
        if (! x11.isOpen())
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        ASSERT_TRUE (host.loaded());
        host.x11 = &x11;
        host.hostWindow = x11.createHostWindow (700, 300);
        ASSERT_TRUE (X11TestTools::waitFor ([this] { return x11.isViewable (host.hostWindow); }, [] {}, 10000));
    }

    void TearDown() override
    {
        if (host.hostWindow != 0)
            x11.destroyWindow (host.hostWindow);
    }

    // The plug-in's own window inside the host window, once there is exactly one.
    X11TestTools::WindowId editorWindow()
    {
        const auto children = x11.childrenOf (host.hostWindow);
        return children.size() == 1 ? children.front() : 0;
    }

    bool idleUntil (const std::function<bool()>& done, int timeoutMs = 20000)
    {
        return X11TestTools::waitFor (done, [this] { host.idle(); }, timeoutMs);
    }

    X11TestTools::Connection x11;
    PlainHost host;
};

TEST_F (Vst2Editor, OpensInThePlainHostWindowAtItsReportedSizeAndReopens)
{
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        const auto rect = host.editorRect();
        ASSERT_GT (rect.width, 0);
        ASSERT_GT (rect.height, 0);

        x11.resizeWindow (host.hostWindow, rect);
        ASSERT_EQ (host.dispatch (effEditOpen, 0, 0, reinterpret_cast<void*> (host.hostWindow)), 1);
        ASSERT_TRUE (idleUntil ([this] { return x11.isViewable (editorWindow()); }));
        EXPECT_EQ (x11.sizeOf (editorWindow()), rect);
        EXPECT_EQ (host.editorRect(), rect);

        host.dispatch (effEditClose);
        EXPECT_TRUE (idleUntil ([this] { return x11.childrenOf (host.hostWindow).empty(); }));
    }
}

TEST_F (Vst2Editor, ShowsNoWindowButTheHosts)
{
    x11.resizeWindow (host.hostWindow, host.editorRect());
    ASSERT_EQ (host.dispatch (effEditOpen, 0, 0, reinterpret_cast<void*> (host.hostWindow)), 1);
    ASSERT_TRUE (idleUntil ([this] { return x11.isViewable (editorWindow()); }));
    // Whatever the opening posted has run, and a window manager has handled what was asked of it.
    idleUntil ([] { return false; }, 1000);

    // The editor lives inside the host's window; nothing of the plug-in's own is on the screen.
    const auto windows = x11.viewableTopLevelWindows();
    std::ostringstream seen;
    for (const auto& w : windows)
        seen << "\n  " << w;
    EXPECT_EQ (windows.size(), 1u) << seen.str();
    EXPECT_TRUE (! windows.empty() && windows.front().id == host.hostWindow) << seen.str();
    host.dispatch (effEditClose);
}

TEST_F (Vst2Editor, ResizesByItsCornerWithinTheEditorsConstraints)
{
    // As hosts do: the window takes the editor's size first.
    x11.resizeWindow (host.hostWindow, host.editorRect());
    ASSERT_EQ (host.dispatch (effEditOpen, 0, 0, reinterpret_cast<void*> (host.hostWindow)), 1);
    ASSERT_TRUE (idleUntil ([this] { return x11.isViewable (editorWindow()); }));
    const auto window = editorWindow();
    const auto opened = x11.sizeOf (window);

    enum class Expect { wider, minimum, taller, onScreen };
    struct Drag
    {
        const char* name;
        int dx, dy;
        Expect expect;
    };
    // The height follows a wider editor, the width a taller one; nothing goes below the minimum, nor past the
    // screen's edge (the pointer stops at the screen's bottom-right corner).
    const Drag drags[] = { { "wider", 150, 0, Expect::wider },
                           { "far too small", -3000, -1000, Expect::minimum },
                           { "taller", 0, 60, Expect::taller },
                           { "to the screen's corner", 5000, 5000, Expect::onScreen } };

    for (const auto& drag : drags)
    {
        SCOPED_TRACE (drag.name);
        const auto before = x11.sizeOf (window);
        host.sizeRequests.clear();
        ASSERT_TRUE (x11.drag (window, before.width - 4, before.height - 4, drag.dx, drag.dy,
                                         [this] { host.idle(); }))
            << "no XTest extension, or the corner is off the screen";

        ASSERT_FALSE (host.sizeRequests.empty())
            << "the editor (" << opened.width << " x " << opened.height << ") did not ask to be resized";

        const auto asked = host.sizeRequests.back();
        EXPECT_TRUE (onTheAspectRatio (asked)) << asked.width << " x " << asked.height;
        EXPECT_GE (asked.width, minimumSize.width);
        EXPECT_GE (asked.height, minimumSize.height);
        switch (drag.expect)
        {
            case Expect::wider: EXPECT_GT (asked.width, before.width); EXPECT_GT (asked.height, before.height); break;
            case Expect::minimum: EXPECT_EQ (asked, minimumSize); break;
            case Expect::taller: EXPECT_GT (asked.height, before.height); EXPECT_GT (asked.width, before.width); break;
            case Expect::onScreen:
            {
                EXPECT_GT (asked.width, before.width);
                const auto place = x11.boundsOnRoot (window);
                const auto screen = x11.screenSize();
                EXPECT_LE (place.x + asked.width, screen.width) << "at " << place.x << ", " << place.y << ": " << asked;
                EXPECT_LE (place.y + asked.height, screen.height) << "at " << place.x << ", " << place.y << ": " << asked;
                break;
            }
        }
        EXPECT_TRUE (idleUntil ([&] { return x11.sizeOf (window) == asked; }, 5000));
        EXPECT_EQ (host.editorRect(), asked);
    }
    host.dispatch (effEditClose);
}
} // namespace
