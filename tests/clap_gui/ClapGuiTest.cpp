/*
 * Tests a CLAP gui extension, KOV::ClapGui, against three editor shapes: the resize hints it
 * reports, how it adjusts and applies sizes a host proposes, and how a resize started by the
 * editor becomes a request to the host. ClapGuiSizes::open connects to X, makes a host window,
 * builds a ShapedProcessor and the gui, embeds the editor and waits until it is viewable. TearDown
 * undoes this in reverse order, and tests that open more than one shape call it themselves between
 * cases. FakeHost records every request_resize and answers with acceptResize. expectEverywhere
 * checks one size in three places: the gui's getSize, the X server and the editor.
 */
#include "support/JuceTestEnvironment.h"
#include "support/TreeHost.h"

#include "support/X11TestTools.h"

#include "ClapEditorSizing.h"
#include "ClapGui.h"

#include <cstring>
#include <vector>

namespace
{
using X11TestTools::Size;

// Editors with the shapes the extension must handle: the front panel's (2587:510, at least 646 x 127,
// with a resize corner), one of fixed size and one free to take any size.
enum class Shape { frontPanel, fixed, free };

// Sets its size after its constraints; the 1035 x 204 it opens with matches 2587:510 to within
// rounding (1035 * 510 / 2587 = 204.04).
class ShapedEditor : public juce::AudioProcessorEditor
{
public:
    ShapedEditor (juce::AudioProcessor& p, Shape shape) : juce::AudioProcessorEditor (p)
    {
        switch (shape)
        {
            case Shape::frontPanel:
                setResizable (true, true);
                getConstrainer()->setFixedAspectRatio (2587.0 / 510.0);
                getConstrainer()->setMinimumSize (646, 127);
                setSize (1035, 204);
                break;
            case Shape::fixed:
                setSize (500, 200);
                break;
            case Shape::free:
                setResizable (true, false);
                setSize (400, 300);
                break;
        }
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslategrey); }
};

// Creates a new ShapedEditor of the shape given at construction each time the host asks for an
// editor.
class ShapedProcessor : public TreeHost
{
public:
    explicit ShapedProcessor (Shape s) : shape (s) {}

    const juce::String getName() const override { return "shaped"; }
    bool hasEditor() const override { return true; }
    // The processor does nothing for X: the gui extension must make X ready itself.
    juce::AudioProcessorEditor* createEditor() override { return new ShapedEditor (*this, shape); }

private:
    Shape shape;
};

// The host side: a gui extension that records resize requests and accepts or refuses them.
struct FakeHost
{
    // The callbacks are capture-free lambdas, so they reach this object only through host_data. A
    // FakeHost must therefore stay at its address while a gui holds &host.
    FakeHost()
    {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "clap gui test";
        host.vendor = host.url = host.version = "";
        host.get_extension = [] (const clap_host_t* h, const char* id) -> const void*
        {
            // Only the gui extension is offered; any other id yields null.
            return std::strcmp (id, CLAP_EXT_GUI) == 0 ? &static_cast<FakeHost*> (h->host_data)->gui : nullptr;
        };
        host.request_restart = host.request_process = host.request_callback = [] (const clap_host_t*) {};
        gui.resize_hints_changed = [] (const clap_host_t*) {};
        // The request is recorded before the answer, so refused requests show up in requests as
        // well.
        gui.request_resize = [] (const clap_host_t* h, uint32_t w, uint32_t hgt)
        {
            auto& self = *static_cast<FakeHost*> (h->host_data);
            self.requests.push_back ({ (int) w, (int) hgt });
            return self.acceptResize;
        };
        // Showing or hiding on request is always refused.
        gui.request_show = gui.request_hide = [] (const clap_host_t*) { return false; };
        gui.closed = [] (const clap_host_t*, bool) {};
    }

    clap_host_t host {};
    clap_host_gui_t gui {};
    std::vector<Size> requests;
    bool acceptResize = true;
};

class ClapGuiSizes : public ::testing::Test
{
protected:
    void open (Shape shape)
    {
        x11 = std::make_unique<X11TestTools::Connection>();
        ASSERT_TRUE (x11->isOpen()) << "needs an X display (run under xvfb-run)";
        parent = x11->createHostWindow (1400, 400);

        processor = std::make_unique<ShapedProcessor> (shape);
        gui = std::make_unique<KOV::ClapGui> (*processor, &host.host);
        ASSERT_TRUE (gui->create (CLAP_WINDOW_API_X11, false));
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        ASSERT_TRUE (gui->setParent (&window));
        ASSERT_TRUE (gui->show());
        // Waits until the parent has exactly one child window and that child is viewable.
        ASSERT_TRUE (waitFor ([this] { return x11->isViewable (embedded()); }));
    }

    // The gui is destroyed before the processor it refers to, and the X window goes last. Each
    // pointer is reset and parent is set to 0, so a second call, such as gtest's after a test that
    // already tore down, finds nothing left to do.
    void TearDown() override
    {
        if (gui != nullptr)
            gui->destroy();
        gui.reset();
        processor.reset();
        if (x11 != nullptr && parent != 0)
            x11->destroyWindow (parent);
        x11.reset();
        parent = 0;
    }

    // Polls done while pumping JUCE messages 5 ms at a time, giving up after timeoutMs (10 s by
    // default).
    bool waitFor (const std::function<bool()>& done, int timeoutMs = 10000)
    {
        return X11TestTools::waitFor (done, [] { TestSupport::pumpMessages (5); }, timeoutMs);
    }

    X11TestTools::WindowId embedded() const
    {
        const auto children = x11->childrenOf (parent);
        // Yields 0 unless exactly one child exists, so a missing or extra window makes every check
        // on it fail.
        return children.size() == 1 ? children.front() : 0;
    }

    Size guiSize()
    {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE (gui->getSize (w, h));
        return { (int) w, (int) h };
    }

    Size adjusted (Size proposal)
    {
        auto w = (uint32_t) proposal.width, h = (uint32_t) proposal.height;
        EXPECT_TRUE (gui->adjustSize (w, h));
        return { (int) w, (int) h };
    }

    // Valid only between open and TearDown, while the processor has an active editor.
    juce::AudioProcessorEditor& editor() { return *processor->getActiveEditor(); }

    // Size as the host sees it, as the X server has it and as the editor has it.
    void expectEverywhere (Size size)
    {
        EXPECT_EQ (guiSize(), size);
        // The X size is polled because the server applies a resize after the call returns; on a
        // timeout the last size seen is printed.
        EXPECT_TRUE (waitFor ([&] { return x11->sizeOf (embedded()) == size; }))
            << x11->sizeOf (embedded());
        EXPECT_EQ ((Size { editor().getWidth(), editor().getHeight() }), size);
    }

    FakeHost host;
    std::unique_ptr<X11TestTools::Connection> x11;
    X11TestTools::WindowId parent = 0;
    std::unique_ptr<ShapedProcessor> processor;
    std::unique_ptr<KOV::ClapGui> gui;
};

TEST_F (ClapGuiSizes, HintsFollowTheEditorsResizabilityAndAspectRatio)
{
    struct Case
    {
        Shape shape;
        bool canResize, horizontally, vertically, preserve;
        uint32_t ratioWidth, ratioHeight;
    };
    // The fixed and free editors have no aspect ratio, so 1:1 is expected for both; only the front
    // panel preserves one.
    const Case cases[] = { { Shape::frontPanel, true, true, true, true, 2587, 510 },
                           { Shape::fixed, false, false, false, false, 1, 1 },
                           { Shape::free, true, true, true, false, 1, 1 } };

    for (const auto& c : cases)
    {
        // Traces the enum's value: 0 front panel, 1 fixed, 2 free.
        SCOPED_TRACE ((int) c.shape);
        open (c.shape);
        EXPECT_EQ (gui->canResize(), c.canResize);
        clap_gui_resize_hints_t hints {};
        ASSERT_TRUE (gui->getResizeHints (hints));
        EXPECT_EQ (hints.can_resize_horizontally, c.horizontally);
        EXPECT_EQ (hints.can_resize_vertically, c.vertically);
        EXPECT_EQ (hints.preserve_aspect_ratio, c.preserve);
        EXPECT_EQ (hints.aspect_ratio_width, c.ratioWidth);
        EXPECT_EQ (hints.aspect_ratio_height, c.ratioHeight);
        TearDown();
    }
}

TEST_F (ClapGuiSizes, HostResizesTheFrontPanelToUsableSizesOnly)
{
    open (Shape::frontPanel);
    expectEverywhere ({ 1035, 204 });

    struct Case
    {
        const char* name;
        Size proposal, expected;
    };
    // Worked sizes at 2587:510: width 1000 gives height 1000 * 510 / 2587 = 197.1, so 197; height
    // 300 gives width 1521.8, so 1522. Height 127 alone would give width 644.2, but the minimum
    // width 646 wins. Width 32767, the most X can show, gives height 6459.6, so 6460. For width
    // 2000 the exact height is 394.28, and both 394 and 395 are kept as they stand.
    const Case cases[] = {
        { "already the editor's shape", { 1294, 255 }, { 1294, 255 } },
        { "again, as it opened", { 1035, 204 }, { 1035, 204 } },
        { "height a host truncated", { 2000, 394 }, { 2000, 394 } },
        { "height a host rounded up", { 2000, 395 }, { 2000, 395 } },
        { "too tall: height follows width", { 1000, 1000 }, { 1000, 197 } },
        { "too wide: width follows height", { 5000, 300 }, { 1522, 300 } },
        { "below the minimum", { 100, 100 }, { 646, 127 } },
        { "nothing", { 0, 0 }, { 646, 127 } },
        { "minimum height, too wide", { 700, 127 }, { 646, 127 } },
        { "beyond what X can show", { 4000000, 4000000 }, { 32767, 6460 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto size = adjusted (c.proposal);
        EXPECT_EQ (size, c.expected);
        // Adjusting a size that was already adjusted must return it unchanged.
        EXPECT_EQ (adjusted (size), size) << "adjusting again";
        EXPECT_TRUE (KOV::ClapEditorSizing::hasAspectRatio (size.width, size.height, 2587.0 / 510.0));
        // Sizes this large are only adjusted, never applied.
        if (size.width > 4000)
            continue; // no window that large on the test's screen

        ASSERT_TRUE (gui->setSize ((uint32_t) size.width, (uint32_t) size.height));
        expectEverywhere (size);
    }

    // A size off the editor's shape is refused and changes nothing.
    const auto before = guiSize();
    // The first is off the shape; the second is also below the minimum height.
    EXPECT_FALSE (gui->setSize (1000, 1000));
    EXPECT_FALSE (gui->setSize (600, 100));
    expectEverywhere (before);
    // Sizes the host set itself must never come back to it as requests.
    EXPECT_TRUE (host.requests.empty()) << "the host's own sizes are not asked back";
}

TEST_F (ClapGuiSizes, FixedEditorKeepsItsSizeAndFreeEditorTakesAny)
{
    open (Shape::fixed);
    // A fixed editor adjusts any proposal to its own size and refuses to be set to anything else.
    EXPECT_EQ (adjusted ({ 900, 900 }), (Size { 500, 200 }));
    EXPECT_FALSE (gui->setSize (900, 900));
    EXPECT_TRUE (gui->setSize (500, 200));
    expectEverywhere ({ 500, 200 });
    TearDown();

    open (Shape::free);
    EXPECT_EQ (adjusted ({ 900, 250 }), (Size { 900, 250 }));
    ASSERT_TRUE (gui->setSize (900, 250));
    expectEverywhere ({ 900, 250 });
}

TEST_F (ClapGuiSizes, EditorResizingItselfAsksTheHostAndGoesBackWhenRefused)
{
    open (Shape::frontPanel);
    const Size start { 1035, 204 };

    // The user drags the editor's resize corner with the real pointer.
    const auto dragCorner = [this] (int dx, int dy)
    {
        const auto size = x11->sizeOf (embedded());
        ASSERT_TRUE (x11->drag (embedded(), size.width - 4, size.height - 4, dx, dy,
                                         [] { TestSupport::pumpMessages (5); }))
            << "no XTest extension, or the corner is off the screen";
    };

    // A drag that shrinks the panel must ask for a smaller size that keeps the ratio; the exact
    // size depends on where the pointer ends.
    dragCorner (-300, -60);
    ASSERT_FALSE (host.requests.empty());
    const auto asked = host.requests.back();
    EXPECT_LT (asked.width, start.width);
    EXPECT_TRUE (KOV::ClapEditorSizing::hasAspectRatio (asked.width, asked.height, 2587.0 / 510.0)) << asked;
    expectEverywhere (asked);

    // A drag far past the minimum is clamped to 646 x 127.
    dragCorner (-3000, -1000);
    EXPECT_EQ (host.requests.back(), (Size { 646, 127 }));
    expectEverywhere ({ 646, 127 });

    // A host that says no: the editor goes back to the size the host has.
    host.acceptResize = false;
    const auto requestsBefore = host.requests.size();
    // The refused request is still recorded, but the size stays where the host has it.
    dragCorner (500, 100);
    EXPECT_GT (host.requests.size(), requestsBefore);
    expectEverywhere ({ 646, 127 });

    // The editor changing its size by itself (not by the pointer) asks the same way.
    host.acceptResize = true;
    // 1100 * 510 / 2587 = 216.85, so 1100 x 217 keeps the ratio and is asked for as it is.
    editor().setSize (1100, 217);
    EXPECT_EQ (host.requests.back(), (Size { 1100, 217 }));
    expectEverywhere ({ 1100, 217 });
}
} // namespace
