#include "gui/DialogKeys.h"

namespace Gui
{
namespace
{
void takeNoFocus (juce::Component& c)
{
    if (auto* button = dynamic_cast<juce::Button*> (&c))
        button->setWantsKeyboardFocus (false);
    for (auto* child : c.getChildren())
        takeNoFocus (*child);
}
} // namespace

DialogKeys::DialogKeys (juce::DocumentWindow& w, juce::Button& button) : window (w), defaultButton (&button)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (window.isParentOf (&button));

    // A focused button would take Return for itself (the framework presses the focused button), and nothing shows
    // which one that is.
    if (auto* content = window.getContentComponent())
        takeNoFocus (*content);
    window.setWantsKeyboardFocus (true);
    window.addKeyListener (this);

    // Where a window manager maps the window later, it hands the focus over itself once it has.
    if (window.isShowing())
        window.grabKeyboardFocus();
}

DialogKeys::~DialogKeys()
{
    window.removeKeyListener (this);
}

bool DialogKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (key == juce::KeyPress (juce::KeyPress::escapeKey))
    {
        // May delete the window, and this with it.
        window.closeButtonPressed();
        return true;
    }
    if (key == juce::KeyPress (juce::KeyPress::returnKey))
    {
        // As a click does: the button is seen going down, and answers once, later.
        if (defaultButton != nullptr && defaultButton->isEnabled())
            defaultButton->triggerClick();
        return true;
    }
    return false;
}
} // namespace Gui
