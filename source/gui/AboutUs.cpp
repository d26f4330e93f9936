#include "gui/AboutUs.h"

#include "gui/AboutUsContent.h"
#include "platform/WindowSystem.h"

AboutUs::AboutUs (juce::String title, juce::Colour backgroundColour, juce::String serial, juce::String version,
                  juce::String serialLabel)
    : juce::DocumentWindow (title, backgroundColour, juce::DocumentWindow::closeButton,
                            Platform::prepareWindowSystem() /* on the desktop once X is ready for it */)
{
    setContentOwned (new AboutUsContent (std::move (serial), std::move (version), std::move (serialLabel)), false);
    setUsingNativeTitleBar (true);
    centreWithSize (300, 300);
    setVisible (true);
}

AboutUs::~AboutUs()
{
    clearContentComponent();
}

void AboutUs::closeButtonPressed()
{
    delete this;
}
