// What a closed window uncovers on the editor is drawn again, however the editor's X connection learns of it.
#include "EditorTestSupport.h"

#include "gui/WrappedMorvaEditor.h"
#include "support/X11TestTools.h"

using namespace EditorTest;

// The framework asks the X server things and waits for the reply all the time (isShowing() asks for the window's
// state). The exposure of an area that a closing window uncovers may arrive meanwhile: it is read with the reply,
// the connection then has nothing more to read, and on a panel at rest the closed window's picture stayed until
// the user moved something.
TEST (EditorWindow, AreaUncoveredWhileTheMessageThreadWaitsOnTheServerIsDrawnAgain)
{
    X11TestTools::Connection x;
    ASSERT_TRUE (x.isOpen());
    ScopedConfigFolder config;
    auto p = makeProcessor();
    p->stopTimer();
    std::unique_ptr<WrappedMorvaEditor> editor (dynamic_cast<WrappedMorvaEditor*> (p->createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    // A panel at rest, as in a session whose unit's meter holds still: nothing on it is drawn again by itself.
    auto& needle = editor->getFrontPanel().getNeedle();
    needle.targetValue = needle.getCurrentValue();

    const auto local = editor->getLocalBounds().getCentre();
    const auto onScreen = editor->localPointToGlobal (local);
    const auto pixel = [&] { return x.pixelOnScreen (onScreen.x, onScreen.y); };
    std::optional<unsigned> panel;
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&]
    {
        const auto before = pixel();
        TestSupport::pumpMessages (200);
        if (before.has_value() && pixel() == before && *before != 0)
            panel = before;
        return panel.has_value();
    }, 10000)) << "the panel never showed at " << onScreen.toString();

    const unsigned closedWindow = *panel == 0xffffffu ? 0x000000u : 0xffffffu;
    // Seen while this call holds the message thread, before the editor can draw again: once the loop runs, a
    // busy machine may let the editor's next frame come before the test's next look.
    std::optional<bool> pictureShown;
    juce::MessageManager::callAsync ([&]
    {
        x.leaveClosedWindowsPicture ((X11TestTools::WindowId) editor->getWindowHandle(),
                                     { local.x - 50, local.y - 50, 100, 100 }, closedWindow);
        pictureShown = pixel() == closedWindow;
        (void) editor->isShowing();
    });
    ASSERT_TRUE (TestSupport::runMessageLoopUntil ([&] { return pictureShown.has_value(); }, 5000));
    ASSERT_TRUE (*pictureShown) << "the closed window's picture was never on the screen";

    // Drawn within a frame or two; unmended, never (nothing else happens on this panel).
    EXPECT_TRUE (TestSupport::runMessageLoopUntil ([&] { return pixel() == panel; }, 3000))
        << "the closed window's picture is still on the panel";
}
