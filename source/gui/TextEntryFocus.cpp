#include "gui/TextEntryFocus.h"

namespace Gui
{
void takeWindowFocusInTextBox (juce::Component& window, juce::TextEditor& box)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (window.isParentOf (&box));

    // A window that does not want the focus passes it to the first of its children in focus order: explicit places
    // come first (the alert window's buttons have one), equal ones top to bottom (the box stands above them).
    window.setWantsKeyboardFocus (false);
    box.setExplicitFocusOrder (1);
    box.setSelectAllWhenFocused (true);
    if (window.isShowing())
        box.grabKeyboardFocus();
}
} // namespace Gui
