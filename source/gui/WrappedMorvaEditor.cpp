#include "gui/WrappedMorvaEditor.h"

#if JucePlugin_Build_Standalone
 #include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

namespace
{
// The standalone program mutes its input until told otherwise; each opening of the editor unmutes it.
void unmuteStandaloneInput()
{
#if JucePlugin_Build_Standalone
    if (auto* window = dynamic_cast<juce::StandaloneFilterWindow*> (juce::TopLevelWindow::getTopLevelWindow (0)))
        if (auto* holder = window->getPluginHolder())
            holder->getMuteInputValue() = false;
#endif
}

#if JucePlugin_Build_Standalone
// Room left on top of the standalone window's own title bar and border: the window takes a wider border once it
// holds a resizable editor, and a window manager may frame it, which is known only once the window is shown.
constexpr int standaloneFrameAllowance = 8;

juce::StandaloneFilterWindow* standaloneWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::StandaloneFilterWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return window;
    return nullptr;
}

// Where the framework puts the standalone window: at the place it was left at, else on the main display.
const juce::Displays::Display* displayOf (juce::StandaloneFilterWindow& window)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (auto* holder = window.getPluginHolder())
        if (auto* stored = holder->settings.get())
            if (stored->containsKey ("windowX") && stored->containsKey ("windowY"))
                return displays.getDisplayForPoint ({ stored->getIntValue ("windowX"), stored->getIntValue ("windowY") });
    return displays.getPrimaryDisplay();
}
#endif
} // namespace

WrappedMorvaEditor::WrappedMorvaEditor (KOV::PluginProcessor& p)
    : juce::AudioProcessorEditor (p),
      editor (p, p.apvts),
      apvts (p.apvts),
      processorRef (p)
{
    JUCE_ASSERT_MESSAGE_THREAD
    addAndMakeVisible (editor);

    // At once: the standalone window is being built around this editor and not shown yet, so it opens without the
    // muted-input bar. Unmuting after it is shown resizes it, and under a window manager a configure event for the
    // size with the bar can arrive after that, handing the editor a stale height that it widens to (fixed aspect
    // ratio). Once more later in case the window was not reachable yet; it holds no pointer to this editor.
    unmuteStandaloneInput();
    juce::MessageManager::callAsync ([] { unmuteStandaloneInput(); });

    settings = EditorSettings::getShared();

    setResizable (true, true);
    if (auto* limits = getConstrainer())
    {
        limits->setFixedAspectRatio (aspectRatio);
        limits->setMinimumSize (EditorSettings::minimumWidth, EditorSettings::minimumHeight);
        const auto largest = sizeForScale (EditorSettings::maximumScale);
        limits->setMaximumSize (largest.x, largest.y);
    }

    const auto stored = settings != nullptr ? settings->getScale() : std::nullopt;
    const auto size = openingSizeFor (stored, stored.has_value() ? std::nullopt : roomOnScreen());
    openingSize = size;
    setSize (size.x, size.y);

    apvts.state.addListener (this);
}

WrappedMorvaEditor::~WrappedMorvaEditor()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopWatchingWindow();
    apvts.state.removeListener (this);
    // The last size is kept when the editor closes, whether or not other editors stay open.
    if (settings != nullptr)
        settings->flush();
}

juce::Point<int> WrappedMorvaEditor::sizeForScale (double scale)
{
    // The product is truncated, but a stored width must come back whole: files of earlier sessions hold the
    // width times the single-precision 1 / 2587, a hair below the quotient, which used to lose one unit at
    // every opening. The height follows the width at the fixed aspect ratio.
    const auto width = (int) (EditorSettings::designWidth * scale + 0.001);
    const auto height = juce::roundToInt (width / aspectRatio);
    return { width, height };
}

juce::Point<int> WrappedMorvaEditor::openingSizeFor (std::optional<double> storedScale,
                                                    std::optional<juce::Point<int>> room)
{
    if (storedScale.has_value())
        return sizeForScale (*storedScale);

    const auto design = sizeForScale (EditorSettings::defaultScale);
    if (! room.has_value() || (design.x <= room->x && design.y <= room->y))
        return design;

    // Wider than the room, or taller: the widest size whose height fits too.
    auto width = juce::jmin (design.x, room->x, (int) (room->y * aspectRatio));
    while (width > EditorSettings::minimumWidth && juce::roundToInt (width / aspectRatio) > room->y)
        --width;
    return sizeForScale (juce::jmax (width, EditorSettings::minimumWidth) / (double) EditorSettings::designWidth);
}

std::optional<juce::Point<int>> WrappedMorvaEditor::roomOnScreen() const
{
    // The standalone program's window is being built around this editor and placed on its display next; a host
    // gives no hint where its window goes, so the display the pointer is on (the user just asked for the editor).
#if JucePlugin_Build_Standalone
    if (processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        if (auto* window = standaloneWindow())
        {
            const auto* display = displayOf (*window);
            if (display == nullptr)
                return {};
            const auto frame = window->getContentComponentBorder();
            const auto area = display->userArea;
            return juce::Point<int> (area.getWidth() - frame.getLeftAndRight() - 2 * standaloneFrameAllowance,
                                     area.getHeight() - frame.getTopAndBottom() - 2 * standaloneFrameAllowance);
        }
#endif
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (
        juce::Desktop::getMousePosition());
    if (display == nullptr)
        return {};
    return juce::Point<int> (display->userArea.getWidth(), display->userArea.getHeight());
}

void WrappedMorvaEditor::resized()
{
    const auto scale = (double) getWidth() / EditorSettings::designWidth;
    editor.setTransform (juce::AffineTransform::scale ((float) scale));
    editor.setBounds (0, 0, EditorSettings::designWidth, EditorSettings::designHeight);

    if (isSizeImposedWhileOpening())
    {
        if (restoresLeft > 0)
        {
            --restoresLeft;
            juce::MessageManager::callAsync ([self = juce::Component::SafePointer<WrappedMorvaEditor> (this)]
                                             {
                                                 if (self != nullptr)
                                                     self->restoreOpeningSize();
                                             });
        }
        return;
    }

    if (settings != nullptr)
        settings->setScale (juce::jlimit (EditorSettings::minimumScale, EditorSettings::maximumScale, scale));
}

bool WrappedMorvaEditor::isSizeImposedWhileOpening() const
{
    // A window of our own (not a host's) is moved and sized through the window manager while it is mapped; the
    // framework reads the window's geometry back on each configure event, and a read taken before the manager
    // has carried out the latest request hands the window, and so this editor, an older size (even the bare
    // window's first one, which the constrainer turns into the minimum). The user has not resized anything yet.
    return openingSize.has_value() && juce::Point<int> (getWidth(), getHeight()) != *openingSize
        && dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()) != nullptr;
}

void WrappedMorvaEditor::restoreOpeningSize()
{
    // The window follows: it resizes itself to contain the editor.
    if (isSizeImposedWhileOpening())
        setSize (openingSize->x, openingSize->y);
}

void WrappedMorvaEditor::parentHierarchyChanged()
{
    // The press that ends the opening can land anywhere in the window: its title bar, border or this editor.
    auto* window = openingSize.has_value() ? dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()) : nullptr;
    if (window == watchedWindow.getComponent())
        return;
    stopWatchingWindow();
    if (window != nullptr)
    {
        window->addMouseListener (&firstPress, true);
        watchedWindow = window;
    }
}

void WrappedMorvaEditor::stopWatchingWindow()
{
    if (auto* window = watchedWindow.getComponent())
        window->removeMouseListener (&firstPress);
    watchedWindow = nullptr;
}

void WrappedMorvaEditor::FirstPress::mouseDown (const juce::MouseEvent&)
{
    // From then on every size is the user's (a border or corner drag) or follows from one. The listener stays
    // until the editor leaves the window: it costs nothing between presses.
    owner.openingSize.reset();
}
