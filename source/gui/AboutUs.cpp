/*
 * Builds the about window around an AboutUsContent it owns, shows it centred at 300 x 300 with the
 * native title bar, and binds DialogKeys to the content's close button.
 */
#include "gui/AboutUs.h"

#include "gui/AboutUsContent.h"
#include "gui/DialogKeys.h"
#include "platform/WindowSystem.h"

AboutUs::AboutUs (juce::String title, juce::Colour backgroundColour, juce::String serial, juce::String version,
                  juce::String serialLabel)
    : juce::DocumentWindow (title, backgroundColour, juce::DocumentWindow::closeButton,
                            Platform::prepareWindowSystem() /* on the desktop once X is ready for it */)
{
    auto* content = new AboutUsContent (std::move (serial), std::move (version), std::move (serialLabel));
    setContentOwned (content, false);
    setUsingNativeTitleBar (true);
    centreWithSize (300, 300);
    setVisible (true);
    keys = std::make_unique<Gui::DialogKeys> (*this, content->getCloseButton());
}

AboutUs::~AboutUs()
{
    clearContentComponent();
}

void AboutUs::closeButtonPressed()
{
    // The window owns itself, so closing deletes it; nothing may use it after this returns.
    delete this;
}
