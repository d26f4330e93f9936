#include "gui/InfoWindow.h"

#include "gui/DialogKeys.h"
#include "gui/InfoWindowContent.h"
#include "platform/WindowSystem.h"

namespace
{
constexpr int width = 340;
}

InfoWindow::InfoWindow (juce::String title, juce::String message, juce::String okText, juce::String abortText,
                        std::function<void (bool)> callback)
    : juce::DocumentWindow (title, juce::Colour (0xff30514c), juce::DocumentWindow::closeButton,
                            Platform::prepareWindowSystem() /* on the desktop once X is ready for it */),
      onResult (std::move (callback))
{
    auto* content = new InfoWindowContent (std::move (message), std::move (okText), std::move (abortText),
                                           [this] (bool answer) { deliverAnswer (answer); });
    // 340 x 200, taller for a message that needs more lines, but never taller than the screen's free area.
    auto height = content->getHeightToShowMessage (width);
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        height = juce::jmin (height, juce::jmax (200, display->userArea.getHeight()));
    setContentOwned (content, false);
    setUsingNativeTitleBar (true);
    centreWithSize (width, height);
    setAlwaysOnTop (true);
    setVisible (true);
    toFront (true);
    keys = std::make_unique<Gui::DialogKeys> (*this, content->getDefaultButton());
}

InfoWindow::InfoWindow (juce::String title, juce::String message)
    : InfoWindow (std::move (title), std::move (message), "OK", {}, {})
{
}

InfoWindow::~InfoWindow()
{
    clearContentComponent();
}

void InfoWindow::closeButtonPressed()
{
    deliverAnswer (false);
}

void InfoWindow::deliverAnswer (bool answer)
{
    // An answer given from inside the callback is the same window going away: the outer call deletes it.
    if (answered)
        return;
    answered = true;

    juce::Component::SafePointer<InfoWindow> self (this);
    if (auto callback = onResult)
        callback (answer);

    // The callback may have deleted the window itself.
    if (self != nullptr)
        delete this;
}
