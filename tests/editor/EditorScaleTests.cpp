// The wrapper's scaling and the editor settings file it keeps the scale in.
#include "EditorTestSupport.h"

#include "gui/EditorSettings.h"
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

TEST (EditorScale, OpeningSizeIsTheStoredScalesOrTheLargestThatFitsUpToTheDesignSize)
{
    using Size = juce::Point<int>;
    struct Case
    {
        const char* name;
        std::optional<double> stored;
        std::optional<Size> room;
        Size size;
    };
    const Case cases[] = {
        { "nothing known", {}, {}, { 2587, 510 } },
        { "room to spare", {}, Size { 2984, 1150 }, { 2587, 510 } },
        { "room exactly", {}, Size { 2587, 510 }, { 2587, 510 } },
        { "a 1600 x 900 screen", {}, Size { 1574, 850 }, { 1574, 310 } },
        { "a 1280 x 1024 screen", {}, Size { 1254, 974 }, { 1254, 247 } },
        { "too low", {}, Size { 2000, 300 }, { 1521, 300 } },
        { "a unit too low", {}, Size { 2587, 509 }, { 2581, 509 } },
        { "smaller than the minimum", {}, Size { 500, 100 }, { 646, 127 } },
        { "a stored scale is used as it is", 1.0, Size { 1574, 850 }, { 2587, 510 } },
        { "a stored half", 0.5, Size { 1000, 200 }, { 1293, 255 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto size = WrappedMorvaEditor::openingSizeFor (c.stored, c.room);
        EXPECT_EQ (size, c.size);
        // Every opening size is one the editor comes back to when its scale is stored.
        EXPECT_EQ (WrappedMorvaEditor::sizeForScale (size.x / 2587.0), size);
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
    for (const int width : { 2587, 2000, 1293, 1000, 646, 5174 })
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

TEST (EditorScale, StoredValuesAreReadIntoAUsableSize)
{
    struct Case { const char* stored; juce::Point<int> size; }; // no size: the first opening's
    const Case cases[] = {
        { "0.5", { 1293, 255 } },                   // the product truncated, as it always was
        { "0.4998067021369934", { 1293, 255 } },    // 1293 / 2587 in single precision, from an older session
        { "0.9999999403953552", { 2587, 510 } },    // 2587 * (1 / 2587) in single precision
        { "1", { 2587, 510 } },
        { "2", { 5174, 1020 } },
        { "0", { 646, 127 } },                      // invisible otherwise
        { "-3", { 646, 127 } },
        { "0.1", { 646, 127 } },
        { "1e308", { 10348, 2040 } },               // would overflow the size
        { "123456789", { 10348, 2040 } },
        { "nan", {} },                              // not a number: as if none were stored
        { "inf", {} },
        { "abc", {} },
        { "", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        ScopedConfigFolder config;
        config.store (c.stored);
        auto p = makeProcessor();
        const auto size = c.size == juce::Point<int>() ? firstOpeningOnTheTestScreen() : c.size;
        EXPECT_EQ (openAndClose (*p), size);
        // What it opened at is what is kept.
        EXPECT_EQ (openAndClose (*p), size);
    }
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
