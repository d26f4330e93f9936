#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{
// Makes a dialog's text box the place its keyboard focus goes, with the text selected, so that a user who types as
// soon as the dialog shows replaces the text. The framework's dialogs hand the focus they get to the window itself
// or to their first button; a window manager that maps the window first gives it the focus only later, and then
// the window hands it on again, so a one-off grab is not enough. Message thread; call it once the window is up.
void takeWindowFocusInTextBox (juce::Component& window, juce::TextEditor& box);
} // namespace Gui
