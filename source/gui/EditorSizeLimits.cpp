#include "gui/EditorSizeLimits.h"

#if JucePlugin_Build_Standalone
 // The standalone window's header names the audio device classes without including their modules.
 #include <juce_audio_utils/juce_audio_utils.h>
 #include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

namespace
{
// Room left on each side of a window of our own (the standalone program's) for a window manager's frame, which is
// not known before the window is shown and not always told afterwards.
constexpr int frameAllowance = 8;

// The frame of a window of our own around the editor: what the window draws around it (title bar, border), and
// the window manager's frame or the allowance for one, whichever is larger.
juce::BorderSize<int> ownWindowFrame (juce::BorderSize<int> drawn, juce::BorderSize<int> manager)
{
    return { drawn.getTop() + juce::jmax (manager.getTop(), frameAllowance),
             drawn.getLeft() + juce::jmax (manager.getLeft(), frameAllowance),
             drawn.getBottom() + juce::jmax (manager.getBottom(), frameAllowance),
             drawn.getRight() + juce::jmax (manager.getRight(), frameAllowance) };
}

#if JucePlugin_Build_Standalone
// Where the framework's standalone window puts itself: at the top left it was left at, read as the framework
// reads it (its default stands for nothing kept), else nothing.
std::optional<juce::Point<int>> keptPlaceOf (juce::DocumentWindow& window)
{
    constexpr int nothingKept = -100;
    if (auto* standalone = dynamic_cast<juce::StandaloneFilterWindow*> (&window))
        if (auto* holder = standalone->getPluginHolder())
            if (auto* stored = holder->settings.get())
            {
                const juce::Point<int> place (stored->getIntValue ("windowX", nothingKept),
                                              stored->getIntValue ("windowY", nothingKept));
                if (place.x != nothingKept && place.y != nothingKept)
                    return place;
            }
    return std::nullopt;
}
#endif

juce::Point<int> roomOn (const juce::Displays::Display& display, juce::BorderSize<int> frame)
{
    const auto area = frame.subtractedFrom (display.userArea);
    return { area.getWidth(), area.getHeight() };
}
} // namespace

EditorSizeLimits::EditorSizeLimits (juce::AudioProcessorEditor& editorToLimit) : editor (editorToLimit)
{
    setFixedAspectRatio (aspectRatio);
    setMinimumSize (EditorSettings::minimumWidth, EditorSettings::minimumHeight);
    limitTo (sizeForScale (EditorSettings::maximumScale));
}

juce::Point<int> EditorSizeLimits::openingSize (std::optional<double> storedScale, juce::DocumentWindow* ownWindow)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (ownWindow != nullptr)
    {
        std::optional<juce::Point<int>> place;
#if JucePlugin_Build_Standalone
        place = keptPlaceOf (*ownWindow);
#endif
        return openingSizeInWindowAt (storedScale, place, ownWindow->getContentComponentBorder());
    }

    // A host gives no hint where its window goes: the display the pointer is on (the user just asked for the editor).
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getDisplayForPoint (juce::Desktop::getMousePosition());
    return openingSizeFor (storedScale, display != nullptr ? std::optional (roomOn (*display, {})) : std::nullopt);
}

juce::Point<int> EditorSizeLimits::openingSizeInWindowAt (std::optional<double> storedScale,
                                                          std::optional<juce::Point<int>> place,
                                                          juce::BorderSize<int> drawn)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto frame = ownWindowFrame (drawn, {});
    if (! place.has_value())
    {
        const auto* main = displays.getPrimaryDisplay();
        return openingSizeFor (storedScale, main != nullptr ? std::optional (roomOn (*main, frame)) : std::nullopt);
    }

    // The framework's own rule, asked of the framework: the display that holds the largest part of the window.
    const auto landsOn = [&] (juce::Point<int> size)
    {
        return displays.getDisplayForRect ({ place->x, place->y, size.x + drawn.getLeftAndRight(),
                                             size.y + drawn.getTopAndBottom() });
    };
    auto size = openingSizeFor (storedScale, std::nullopt);
    const auto* display = landsOn (size);
    for (int tries = 0; display != nullptr && tries <= displays.displays.size(); ++tries)
    {
        size = openingSizeFor (storedScale, roomOn (*display, frame));
        const auto* landed = landsOn (size);
        if (landed == display)
            return size;
        display = landed;
    }

    // Each size sends the window to another display: one that fits on every display fits wherever it goes.
    std::optional<juce::Point<int>> everywhere;
    for (const auto& each : displays.displays)
    {
        const auto room = roomOn (each, frame);
        everywhere = everywhere.has_value()
                         ? juce::Point<int> (juce::jmin (everywhere->x, room.x), juce::jmin (everywhere->y, room.y))
                         : room;
    }
    return openingSizeFor (storedScale, everywhere);
}

void EditorSizeLimits::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                    const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                                    bool isStretchingBottom, bool isStretchingRight)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The sides that move come with each check (a corner drag moves the right and bottom ones, the standalone
    // window's border any of them); without any, the editor is given a size as a whole (by a host or a window
    // manager) and may take the whole room.
    if (const auto area = areaWhereItIs())
        limitTo (largestWithin (*area, editor.getScreenBounds(),
                                { isStretchingLeft, isStretchingTop, isStretchingRight, isStretchingBottom }));
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);
}

void EditorSizeLimits::followWindow()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A host reads the maximum before it proposes a size: as for a drag of the window's bottom-right corner.
    if (const auto area = areaWhereItIs())
        limitTo (largestWithin (*area, editor.getScreenBounds(), { false, false, true, true }));
}

void EditorSizeLimits::limitTo (juce::Point<int> largest)
{
    setMaximumSize (largest.x, largest.y);
}

juce::Point<int> EditorSizeLimits::sizeForScale (double scale)
{
    // The product is truncated, but a stored width must come back whole: files of earlier sessions hold the
    // width times the single-precision 1 / 2587, a hair below the quotient, which used to lose one unit at
    // every opening. The height follows the width at the fixed aspect ratio.
    const auto width = (int) (EditorSettings::designWidth * scale + 0.001);
    const auto height = juce::roundToInt (width / aspectRatio);
    return { width, height };
}

juce::Point<int> EditorSizeLimits::openingSizeFor (std::optional<double> storedScale,
                                                   std::optional<juce::Point<int>> room)
{
    const auto wanted = sizeForScale (storedScale.value_or (EditorSettings::defaultScale));
    if (! room.has_value() || (wanted.x <= room->x && wanted.y <= room->y))
        return wanted;
    return largestFitting (*room);
}

juce::Point<int> EditorSizeLimits::largestFitting (juce::Point<int> room)
{
    const auto largest = sizeForScale (EditorSettings::maximumScale);
    const auto roomHeight = juce::jmin (room.y, largest.y);
    // The widest size whose height fits too.
    auto width = juce::jmin (room.x, largest.x, (int) (roomHeight * aspectRatio));
    while (width > EditorSettings::minimumWidth && juce::roundToInt (width / aspectRatio) > roomHeight)
        --width;
    return sizeForScale (juce::jmax (width, EditorSettings::minimumWidth) / (double) EditorSettings::designWidth);
}

juce::Point<int> EditorSizeLimits::largestWithin (juce::Rectangle<int> area, juce::Rectangle<int> now, Moving moving)
{
    // Up to the area's far edge from the side that stays; the whole area when both sides move or neither does.
    const auto room = [] (int whole, int towardsEnd, int towardsStart, bool start, bool end, int current)
    {
        const auto free = start == end ? whole : (end ? towardsEnd : towardsStart);
        return juce::jmax (free, juce::jmin (current, whole));
    };
    return largestFitting ({ room (area.getWidth(), area.getRight() - now.getX(), now.getRight() - area.getX(),
                                   moving.left, moving.right, now.getWidth()),
                             room (area.getHeight(), area.getBottom() - now.getY(), now.getBottom() - area.getY(),
                                   moving.top, moving.bottom, now.getHeight()) });
}

std::optional<juce::Rectangle<int>> EditorSizeLimits::areaWhereItIs() const
{
    auto* peer = editor.getPeer();
    if (peer == nullptr)
        return {};
    const auto editorOnScreen = editor.getScreenBounds();

    // A host's window is the host's: its frame, toolbars and place are its own, and the editor may take the room
    // the display leaves from where it is.
    auto* window = dynamic_cast<juce::ResizableWindow*> (editor.getTopLevelComponent());
    if (window == nullptr)
    {
        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (editorOnScreen);
        return display != nullptr ? std::optional (display->userArea) : std::nullopt;
    }

    const auto windowOnScreen = window->getScreenBounds();
    const auto told = peer->getFrameSizeIfPresent();
    const auto manager = told ? *told : juce::BorderSize<int>();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (manager.addedTo (windowOnScreen));
    if (display == nullptr)
        return {};
    // What the window draws around the editor: its title bar and border, and above and left of the editor what its
    // content shows there (the muted-input bar). Not the window's size less the editor's: while either is being
    // resized they differ by more than that, and the editor would be held to the size it has.
    auto drawn = window->getContentComponentBorder();
    drawn.setTop (editorOnScreen.getY() - windowOnScreen.getY());
    drawn.setLeft (editorOnScreen.getX() - windowOnScreen.getX());
    return ownWindowFrame (drawn, manager).subtractedFrom (display->userArea);
}
