// The wrapper's scaling and the editor settings file it keeps the scale in.
#include "EditorTestSupport.h"

#include "gui/EditorSettings.h"
#include "gui/EditorSizeLimits.h"
#include "gui/WrappedMorvaEditor.h"

using namespace EditorTest;

namespace
{
struct OpenEditor
{
    explicit OpenEditor (KOV::PluginProcessor& p)
        : editor (dynamic_cast<WrappedMorvaEditor*> (p.createEditorIfNeeded()))
    {
    }

    juce::Point<int> size() const { return { editor->getWidth(), editor->getHeight() }; }

    std::unique_ptr<WrappedMorvaEditor> editor;
};

// Either side within a unit of its exact value for the other.
bool hasFrontPanelShape (juce::Point<int> s)
{
    return std::abs (s.y - s.x * 510.0 / 2587.0) < 1.0 || std::abs (s.x - s.y * 2587.0 / 510.0) < 1.0;
}

juce::Point<int> openAndClose (KOV::PluginProcessor& p)
{
    OpenEditor open (p);
    return open.size();
}

// With no scale stored a plug-in's editor opens as large as fits on the screen, up to the design size. The test
// screen (1920 x 1080) is narrower than the front panel: the editor takes its width.
juce::Point<int> firstOpeningOnTheTestScreen()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
        return { 2587, 510 };
    const auto width = juce::jmin (2587, display->userArea.getWidth());
    return { width, juce::roundToInt (width * 510.0 / 2587.0) };
}
} // namespace

TEST (EditorScale, FirstOpeningFillsTheScreensWidthAndKeepsItInTheXdgConfigFolder)
{
    ScopedConfigFolder config;
    auto p = makeProcessor();
    const auto first = firstOpeningOnTheTestScreen();
    ASSERT_LT (first.x, 2587) << "the test screen is meant to be narrower than the front panel";
    {
        OpenEditor open (*p);
        ASSERT_NE (open.editor, nullptr);
        EXPECT_EQ (open.size(), first);
        EXPECT_TRUE (open.editor->isResizable());
        EXPECT_EQ (open.editor->getFrontPanel().getBounds(), juce::Rectangle<int> (0, 0, 2587, 510));
        EXPECT_FALSE (config.settingsFile().exists()); // saved later, or when the editor closes
    }
    ASSERT_TRUE (config.settingsFile().existsAsFile());
    EXPECT_NEAR (config.stored().getDoubleValue() * 2587.0, first.x, 1e-6);
    EXPECT_EQ (EditorSettings::getDefaultFile(), config.settingsFile());
    // From then on that scale is stored, and used.
    EXPECT_EQ (openAndClose (*p), first);
}

TEST (EditorScale, OpeningSizeIsTheStoredScalesOrTheDesignSizeOrTheLargestThatFits)
{
    using Size = juce::Point<int>;
    struct Case
    {
        const char* name;
        std::optional<double> stored;
        std::optional<Size> room;
        Size size;
    };
    // Rooms: a screen's user area, for the standalone program less its window's title bar, borders and the
    // allowance for a window manager's frame (24 across, 50 down).
    const Case cases[] = {
        { "nothing known", {}, {}, { 2587, 510 } },
        { "room to spare", {}, Size { 2984, 1150 }, { 2587, 510 } },
        { "room exactly", {}, Size { 2587, 510 }, { 2587, 510 } },
        { "a 1600 x 900 screen", {}, Size { 1574, 850 }, { 1574, 310 } },
        { "a 1280 x 1024 screen", {}, Size { 1254, 974 }, { 1254, 247 } },
        { "too low", {}, Size { 2000, 300 }, { 1521, 300 } },
        { "a unit too low", {}, Size { 2587, 509 }, { 2581, 509 } },
        { "smaller than the minimum", {}, Size { 500, 100 }, { 646, 127 } },
        { "a stored scale with nothing known", 3.0, {}, { 7761, 1530 } },
        { "a stored 1.0 on a 3000 x 1200 screen", 1.0, Size { 2976, 1150 }, { 2587, 510 } },
        { "a stored 1.0 on a 1600 x 900 screen", 1.0, Size { 1574, 850 }, { 1574, 310 } },
        { "a stored half that fits", 0.5, Size { 1574, 850 }, { 1293, 255 } },
        { "a stored half in less room", 0.5, Size { 1000, 200 }, { 1000, 197 } },
        { "a stored 3.0 on a 1920 x 1080 screen", 3.0, Size { 1896, 1030 }, { 1896, 374 } },
        { "a stored 3.0 on a 1280 x 1024 screen", 3.0, Size { 1256, 974 }, { 1256, 248 } },
        { "a stored 3.0 on a screen taller than wide", 3.0, Size { 1000, 4000 }, { 1000, 197 } },
        { "a stored 3.0 on a very wide screen", 3.0, Size { 10000, 1000 }, { 5072, 1000 } },
        { "a stored 3.0 on a huge screen", 3.0, Size { 8000, 2000 }, { 7761, 1530 } },
        { "a stored minimum in too little room", EditorSettings::minimumScale, Size { 500, 100 }, { 646, 127 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto size = EditorSizeLimits::openingSizeFor (c.stored, c.room);
        EXPECT_EQ (size, c.size);
        // Every opening size is one the editor comes back to when its scale is stored.
        EXPECT_EQ (EditorSizeLimits::sizeForScale (size.x / 2587.0), size);
    }
}

// Puts the framework's list of displays in place of the X server's for one test (message thread).
struct ScopedDisplays
{
    explicit ScopedDisplays (const std::vector<juce::Rectangle<int>>& areas)
        : displays (const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays())),
          before (displays.displays)
    {
        displays.displays.clear();
        for (const auto& area : areas)
        {
            juce::Displays::Display d;
            d.totalArea = d.userArea = area;
            d.isMain = displays.displays.isEmpty();
            d.scale = 1.0;
            d.dpi = 96.0;
            displays.displays.add (d);
        }
    }
    ~ScopedDisplays() { displays.displays = before; }

    juce::Displays& displays;
    juce::Array<juce::Displays::Display> before;
};

TEST (EditorScale, TheStandaloneWindowOpensWhollyOnTheDisplayTheFrameworkPutsItOn)
{
    using Rect = juce::Rectangle<int>;
    using Place = juce::Point<int>;
    // What the framework's standalone window draws around the editor: a title bar of 26 and borders of 4.
    const juce::BorderSize<int> drawn (30, 4, 4, 4);
    const Rect wide (0, 0, 2560, 1440), right (2560, 0, 1920, 1080), left (-1920, 0, 1920, 1080),
        above (0, -1080, 1920, 1080), tall (0, 0, 1000, 2000), flat (1000, 0, 3000, 500);
    struct Case
    {
        const char* name;
        std::vector<Rect> displays;
        std::optional<Place> place;
        std::optional<double> stored;
        Rect expectedDisplay;
        juce::Point<int> size;
    };
    const Case cases[] = {
        { "left at x = 2000: mostly on the smaller display on the right",
          { wide, right }, Place (2000, 100), {}, right, { 1896, 374 } },
        { "left well inside the wide display", { wide, right }, Place (100, 100), {}, wide, { 2536, 500 } },
        { "left on the right display", { wide, right }, Place (3000, 300), {}, right, { 1896, 374 } },
        { "nothing kept: the middle of the main display", { wide, right }, {}, {}, wide, { 2536, 500 } },
        { "a kept half, which fits either", { wide, right }, Place (2000, 100), 0.5, right, { 1293, 255 } },
        { "a kept 3.0 left near the border", { wide, right }, Place (2400, 0), 3.0, right, { 1896, 374 } },
        { "each fitted size lands on the other display", { wide, right }, Place (1560, 100), {}, wide, { 1896, 374 } },
        { "the smaller display on the left", { wide, left }, Place (-1500, 100), {}, left, { 1896, 374 } },
        { "the smaller display above", { wide, above }, Place (100, -900), {}, above, { 1896, 374 } },
        { "off every display: the framework takes the last",
          { wide, right }, Place (-9000, -9000), {}, right, { 1896, 374 } },
        { "a tall and a flat display", { tall, flat }, Place (500, 0), {}, flat, { 2282, 450 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedDisplays layout (c.displays);
        const auto size = EditorSizeLimits::openingSizeInWindowAt (c.stored, c.place, drawn);
        EXPECT_EQ (size, c.size);

        // Placed as the framework's standalone window places itself: on the display holding its largest part,
        // moved wholly onto it; without a place, in the middle of the main display.
        const auto window = drawn.addedTo (Rect (size.x, size.y));
        const auto* display = c.place.has_value()
                                  ? layout.displays.getDisplayForRect (window.withPosition (*c.place))
                                  : layout.displays.getPrimaryDisplay();
        ASSERT_NE (display, nullptr);
        EXPECT_EQ (display->userArea, c.expectedDisplay);
        const auto area = display->userArea;
        const auto from = c.place.value_or (area.getCentre() - Place (window.getWidth() / 2, window.getHeight() / 2));
        const auto clamp = [] (int low, int high, int v) { return juce::jlimit (low, juce::jmax (low, high), v); };
        const Rect placed (clamp (area.getX(), area.getRight() - window.getWidth(), from.x),
                           clamp (area.getY(), area.getBottom() - window.getHeight(), from.y),
                           window.getWidth(), window.getHeight());
        EXPECT_TRUE (area.contains (placed)) << placed.toString() << " on " << area.toString();
    }
}

TEST (EditorScale, AResizeMayGrowTheEditorOnlyUpToTheEdgeOfItsRoom)
{
    using Size = juce::Point<int>;
    using Rect = juce::Rectangle<int>;
    using Moving = EditorSizeLimits::Moving;
    struct Case
    {
        const char* name;
        Rect area, now;
        Moving moving;
        Size largest;
    };
    // A plug-in's editor in a host's window: the room is the display's user area. The standalone program's is the
    // user area less its window's frame (here 1920 x 1080 less 4 + 8 on the sides and below, 30 + 8 above).
    const Rect screen (0, 0, 1920, 1080), standalone (12, 38, 1896, 1030);
    const Moving corner { false, false, true, true }, border { true, true, false, false }, asAWhole {};
    const Case cases[] = {
        { "corner, editor in the top left", screen, { 0, 0, 1034, 204 }, corner, { 1920, 379 } },
        { "corner, editor in the middle", screen, { 300, 200, 1034, 204 }, corner, { 1620, 319 } },
        { "corner, editor near the bottom", screen, { 300, 900, 776, 153 }, corner, { 913, 180 } },
        { "corner, editor sticking out on the right", screen, { 1500, 0, 1034, 204 }, corner, { 1034, 204 } },
        { "corner, editor wider than the screen", screen, { 0, 0, 3602, 710 }, corner, { 1920, 379 } },
        { "corner, no room left", screen, { 1800, 1000, 776, 153 }, corner, { 776, 153 } },
        { "top-left border", screen, { 300, 200, 1034, 204 }, border, { 1334, 263 } },
        { "a size as a whole", screen, { 300, 200, 1034, 204 }, asAWhole, { 1920, 379 } },
        { "on a second display", { 1920, 0, 1280, 1024 }, { 2000, 100, 776, 153 }, corner, { 1200, 237 } },
        { "standalone, in the middle", standalone, { 322, 270, 776, 153 }, corner, { 1586, 313 } },
        { "standalone, at the top left", standalone, { 12, 38, 1293, 255 }, corner, { 1896, 374 } },
        { "tiny screen", { 0, 0, 500, 100 }, { 0, 0, 646, 127 }, corner, { 646, 127 } },
        { "huge screen", { 0, 0, 20000, 5000 }, { 0, 0, 2587, 510 }, corner, { 10348, 2040 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto largest = EditorSizeLimits::largestWithin (c.area, c.now, c.moving);
        EXPECT_EQ (largest, c.largest);
        EXPECT_TRUE (hasFrontPanelShape (largest)) << largest.toString();
    }
}

TEST (EditorScale, TheConstrainerKeepsTheAspectAndTheMinimum)
{
    ScopedConfigFolder config;
    auto p = makeProcessor();
    OpenEditor open (*p);
    auto* constrainer = open.editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 2587.0 / 510.0);
    EXPECT_EQ (constrainer->getMinimumWidth(), 646);
    EXPECT_EQ (constrainer->getMinimumHeight(), 127);

    // Whatever is proposed, the result keeps the aspect ratio within a unit and stays within the limits.
    for (const auto proposed : { juce::Rectangle<int> (0, 0, 1293, 600), juce::Rectangle<int> (0, 0, 1500, 100),
                                 juce::Rectangle<int> (0, 0, 100, 20), juce::Rectangle<int> (0, 0, 40000, 9000),
                                 juce::Rectangle<int> (0, 0, 1293, 255) })
    {
        SCOPED_TRACE (proposed.toString());
        open.editor->setBoundsConstrained (proposed);
        const auto w = open.editor->getWidth(), h = open.editor->getHeight();
        EXPECT_NEAR (w / (2587.0 / 510.0), h, 1.0);
        EXPECT_GE (w, 646);
        EXPECT_GE (h, 127);
        EXPECT_LE (w, 10348);
        EXPECT_LE (h, 2040);
    }
    open.editor->setBoundsConstrained ({ 0, 0, 100, 20 });
    EXPECT_NEAR (open.editor->getWidth(), 646, 1);
    open.editor->setBoundsConstrained ({ 0, 0, 1293, 255 });
    EXPECT_NEAR (open.editor->getWidth(), 1293, 1);
    EXPECT_EQ (open.editor->getHeight(), 255);
}

// An editor opened at a kept 0.3 (776 x 153), to be put on the test screen at (300, 200) from its top left.
class SmallEditorOnTheScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        config.store ("0.3");
        open = std::make_unique<OpenEditor> (*p);
        ASSERT_NE (open->editor, nullptr);
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        ASSERT_NE (display, nullptr);
        area = display->userArea;
        place = area.getTopLeft() + juce::Point<int> (300, 200);
    }

    ScopedConfigFolder config;
    std::unique_ptr<KOV::PluginProcessor> p = makeProcessor();
    std::unique_ptr<OpenEditor> open;
    juce::Rectangle<int> area;
    juce::Point<int> place;
};

TEST_F (SmallEditorOnTheScreen, GrowsOnlyUpToTheEdgeOfTheDisplay)
{
    // A plug-in's editor in a window of its own, resized as its corner does it, as a host does it (it reads the
    // maximum first) and as its window hands it a size.
    auto& editor = *open->editor;
    editor.setTopLeftPosition (place);
    editor.addToDesktop (0);
    editor.setVisible (true);
    auto* limits = editor.getConstrainer();
    ASSERT_NE (limits, nullptr);

    limits->setBoundsForComponent (&editor, editor.getBounds().withSize (5000, 1200), false, false, true, true);
    EXPECT_TRUE (area.contains (editor.getScreenBounds())) << editor.getScreenBounds().toString();
    EXPECT_EQ (editor.getRight(), area.getRight()) << "the corner stops at the display's right edge";
    EXPECT_TRUE (hasFrontPanelShape ({ editor.getWidth(), editor.getHeight() }));

    editor.setSize (776, 153);
    EXPECT_LE (editor.getX() + limits->getMaximumWidth(), area.getRight());
    EXPECT_LE (editor.getY() + limits->getMaximumHeight(), area.getBottom());

    // As the standalone window's content hands its editor a size when a window manager resized the window.
    editor.setBoundsConstrained (editor.getBounds().withSize (40000, 9000));
    EXPECT_EQ (editor.getRight(), area.getRight());
    editor.removeFromDesktop();
}

TEST_F (SmallEditorOnTheScreen, InAWindowOfItsOwnTakesTheSizesTheWindowGetsUpToTheDisplaysEdge)
{
    // As the standalone program holds it: the window's content hands the editor its whole area through the
    // editor's constrainer. A window manager's late configure events hand the window sizes the editor does not
    // have yet, or no longer has.
    struct Content : juce::Component
    {
        explicit Content (juce::AudioProcessorEditor& e) : editor (e) { addAndMakeVisible (editor); }
        void resized() override { editor.setBoundsConstrained (getLocalBounds()); }
        void childBoundsChanged (juce::Component*) override { setSize (editor.getWidth(), editor.getHeight()); }
        juce::AudioProcessorEditor& editor;
    };
    auto& editor = *open->editor;
    Content content (editor);
    content.setSize (editor.getWidth(), editor.getHeight());
    juce::ResizableWindow window ("Morvexv2", juce::Colours::black, false);
    window.setResizable (true, false);
    window.setContentNonOwned (&content, true);
    window.setTopLeftPosition (place);
    window.addToDesktop();
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr);
    const auto border = window.getContentComponentBorder();
    // The user's first press in the window ends the opening: from then on its sizes are the user's.
    for (const auto buttons : { juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
        window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 1.0f, 50.0f },
                                            buttons, juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());

    window.setSize (1336 + border.getLeftAndRight(), 263 + border.getTopAndBottom());
    EXPECT_EQ (editor.getBounds().getWidth(), 1336) << "the editor follows its window";
    EXPECT_EQ (editor.getBounds().getHeight(), 263);

    window.setSize (5000, 1200);
    EXPECT_LE (window.getScreenBounds().getRight(), area.getRight()) << window.getScreenBounds().toString();
    EXPECT_GE (window.getScreenBounds().getRight(), area.getRight() - 40) << window.getScreenBounds().toString();
    EXPECT_EQ (editor.getScreenBounds().getRight() + border.getRight(), window.getScreenBounds().getRight())
        << "the window follows its editor";
    window.removeFromDesktop();
}

TEST (EditorScale, AHostResizeScalesThePanelAsAWholeAndIsKeptForTheNextOpening)
{
    ScopedConfigFolder config;
    auto p = makeProcessor();
    {
        OpenEditor open (*p);
        open.editor->setSize (1293, 255);
        auto& panel = open.editor->getFrontPanel();
        EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 2587, 510));
        EXPECT_EQ (panel.getBoundsInParent(), juce::Rectangle<int> (0, 0, 1293, 255));
        const auto knob = open.editor->getLocalArea (&panel, panel.getKnobs()[0]->getBounds());
        EXPECT_NEAR (knob.getX(), 424 * 1293.0 / 2587.0, 1.0);
    }
    EXPECT_EQ (openAndClose (*p), juce::Point<int> (1293, 255));
}

TEST (EditorScale, ReopeningWithoutAResizeKeepsTheSize)
{
    // Sizes the test screen has room for (1920 x 1080); larger ones open as large as fits.
    for (const int width : { 1920, 1919, 1777, 1293, 1000, 646 })
    {
        SCOPED_TRACE (width);
        ScopedConfigFolder config;
        auto p = makeProcessor();
        {
            OpenEditor open (*p);
            open.editor->setSize (width, juce::roundToInt (width * 510.0 / 2587.0));
        }
        const auto expected = juce::Point<int> (width, juce::roundToInt (width * 510.0 / 2587.0));
        for (int round = 0; round < 6; ++round)
            EXPECT_EQ (openAndClose (*p), expected) << "opening " << round;
    }
}

TEST (EditorScale, ASizeItsOwnWindowIsHandedWhileOpeningIsUndoneAndNotKept)
{
    // The standalone program's window, read back at its first 128 x 128 while a window manager maps it.
    ScopedConfigFolder config;
    config.store ("0.5");
    const juce::Point<int> half (1293, 255);
    auto p = makeProcessor();
    {
        OpenEditor open (*p);
        juce::ResizableWindow window ("Morvexv2", false);
        window.setContentNonOwned (open.editor.get(), true);
        window.setSize (128, 128);
        EXPECT_NE (open.size(), half);
        EXPECT_TRUE (TestSupport::runMessageLoopUntil ([&] { return open.size() == half; }, 2000));
        EXPECT_EQ (window.getContentComponent()->getBounds().getWidth(), half.x); // the window follows
    }
    EXPECT_NEAR (config.stored().getDoubleValue() * 2587.0, half.x, 1.0);
    EXPECT_EQ (openAndClose (*p), half);
}

TEST (EditorScale, StoredValuesAreReadIntoAUsableSizeAndLeftAsTheyAre)
{
    // No size: as large as fits on the test screen, as the first opening (also for what is not a number, which
    // counts as nothing stored).
    struct Case { const char* stored; juce::Point<int> size; bool usable; };
    const Case cases[] = {
        { "0.5", { 1293, 255 }, true },                 // the product truncated, as it always was
        { "0.4998067021369934", { 1293, 255 }, true },  // 1293 / 2587 in single precision, from an older session
        { "0.9999999403953552", {}, true },             // 2587 * (1 / 2587) in single precision
        { "1", {}, true },
        { "2", {}, true },                              // wider than the screen
        { "3.0", {}, true },
        { "0", { 646, 127 }, true },                    // invisible otherwise
        { "-3", { 646, 127 }, true },
        { "0.1", { 646, 127 }, true },
        { "1e308", {}, true },                          // would overflow the size
        { "123456789", {}, true },
        { "nan", {}, false },
        { "inf", {}, false },
        { "abc", {}, false },
        { "", {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        ScopedConfigFolder config;
        config.store (c.stored);
        auto p = makeProcessor();
        const auto size = c.size == juce::Point<int>() ? firstOpeningOnTheTestScreen() : c.size;
        EXPECT_EQ (openAndClose (*p), size);
        // Opening writes nothing over a stored scale, and what it opened at comes back.
        if (c.usable)
        {
            EXPECT_EQ (config.stored(), c.stored);
        }
        EXPECT_EQ (openAndClose (*p), size);
    }
}

TEST (EditorScale, AKeptScaleTheScreenHasNoRoomForStaysUntilTheUserResizes)
{
    ScopedConfigFolder config;
    config.store ("3.0");
    auto p = makeProcessor();
    const auto fitted = firstOpeningOnTheTestScreen();
    {
        // Also when its own window hands it other sizes while it opens, which it undoes.
        OpenEditor open (*p);
        EXPECT_EQ (open.size(), fitted);
        juce::ResizableWindow window ("Morvexv2", false);
        window.setContentNonOwned (open.editor.get(), true);
        window.setSize (128, 128);
        EXPECT_TRUE (TestSupport::runMessageLoopUntil ([&] { return open.size() == fitted; }, 2000));
    }
    EXPECT_EQ (config.stored(), "3.0");

    // The user's resizes are kept, the last one also when it comes back to the size the editor opened at.
    {
        OpenEditor open (*p);
        open.editor->setSize (1000, 197);
        open.editor->setSize (fitted.x, fitted.y);
    }
    EXPECT_NEAR (config.stored().getDoubleValue() * 2587.0, fitted.x, 1e-3);
    EXPECT_EQ (openAndClose (*p), fitted);
}

TEST (EditorScale, TwoEditorsShareTheFileAndTheLastResizeWins)
{
    for (const bool closeLastResizedFirst : { false, true })
    {
        SCOPED_TRACE (closeLastResizedFirst);
        ScopedConfigFolder config;
        auto a = makeProcessor();
        auto b = makeProcessor();
        auto editorA = std::make_unique<OpenEditor> (*a);
        auto editorB = std::make_unique<OpenEditor> (*b);
        editorA->editor->setSize (1000, 197);
        editorB->editor->setSize (1500, 296);

        // Another editor opened meanwhile takes the last size, saved or not.
        auto c = makeProcessor();
        EXPECT_EQ (openAndClose (*c).x, 1500);

        if (closeLastResizedFirst)
            editorB.reset();
        else
            editorA.reset();
        editorA.reset();
        editorB.reset();
        EXPECT_NEAR (config.stored().getDoubleValue() * 2587.0, 1500.0, 1e-6);
        EXPECT_EQ (openAndClose (*a), juce::Point<int> (1500, 296));
    }
}

TEST (EditorScale, AFileThatCannotBeWrittenLeavesTheEditorAtItsSize)
{
    ScopedConfigFolder config;
    // A file where the folder should be: nothing can be saved.
    config.folder.getChildFile ("MORVEX").replaceWithText ("not a folder");
    auto p = makeProcessor();
    {
        OpenEditor open (*p);
        EXPECT_EQ (open.size(), firstOpeningOnTheTestScreen());
        open.editor->setSize (1293, 255);
    }
    EXPECT_EQ (openAndClose (*p), firstOpeningOnTheTestScreen());
}
