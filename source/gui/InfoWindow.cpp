#include "gui/InfoWindow.h"

#include "gui/DialogKeys.h"
#include "gui/InfoWindowContent.h"
#include "platform/WindowSystem.h"

namespace
{
constexpr int width = 340;

// Room kept around the window for a window manager's frame and title bar, which are not known before the window is
// shown and not always told afterwards.
const juce::BorderSize<int> frameAllowance { 40, 8, 8, 8 };

// Where the window goes: centred on the main display as the framework centres a window, as tall as the message
// needs but no taller than the display it lands on has room for with a frame around it, and moved into that room
// where its frame would stick out of the display.
juce::Rectangle<int> placeOnDisplay (int height)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* main = displays.getPrimaryDisplay();
    if (main == nullptr)
        return { width, height };
    const auto centred = [&] (int h)
    {
        return juce::Rectangle<int> (width, h).withCentre (main->userArea.getCentre());
    };
    const auto* display = displays.getDisplayForRect (centred (height));
    const auto room = frameAllowance.subtractedFrom ((display != nullptr ? display : main)->userArea);
    return centred (juce::jmin (height, room.getHeight())).constrainedWithin (room);
}
} // namespace

InfoWindow::InfoWindow (juce::String title, juce::String message, juce::String okText, juce::String abortText,
                        std::function<void (bool)> callback)
    : juce::DocumentWindow (title, juce::Colour (0xff30514c), juce::DocumentWindow::closeButton,
                            Platform::prepareWindowSystem() /* on the desktop once X is ready for it */),
      onResult (std::move (callback))
{
    auto* content = new InfoWindowContent (std::move (message), std::move (okText), std::move (abortText),
                                           [this] (bool answer) { deliverAnswer (answer); });
    setContentOwned (content, false);
    setUsingNativeTitleBar (true);
    // 340 x 200, taller for a message that needs more lines, but never taller than its display has room for: the
    // message then scrolls.
    setBounds (placeOnDisplay (content->getHeightToShowMessage (width)));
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
