#include "gui/SettingsWindow.h"

// Kept off the desktop: a window that is never shown needs no native window, and on Linux the framework maps a
// desktop window whose title bar or resizability changes (it brings the recreated window to the front), so one
// built on the desktop would appear, empty, over the editor.
SettingsWindow::SettingsWindow()
    : juce::DocumentWindow ("Settings", juce::Colour (0xff2f4f4f), juce::DocumentWindow::allButtons, false)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    setSize (400, 300);
    tabs = std::make_unique<juce::TabbedComponent> (juce::TabbedButtonBar::TabsAtTop);
    setContentNonOwned (tabs.get(), true);
}

SettingsWindow::~SettingsWindow()
{
    clearContentComponent();
    tabs.reset();
}

void SettingsWindow::closeButtonPressed()
{
    setVisible (false);
}
